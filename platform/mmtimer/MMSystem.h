#pragma once
// The multimedia timer of winmm: periodic callbacks on a thread of their own
// and a millisecond clock. No Qt here. All functions may be called from any
// thread.
#include <cstdint>

#include "platform/win32/Win32.h"

using MMRESULT = UINT;
using DWORD_PTR = uintptr_t;
// id: the timer's identifier; msg is 0; user: timeSetEvent's user value.
using LPTIMECALLBACK = void (*)(UINT id, UINT msg, DWORD_PTR user, DWORD_PTR dw1, DWORD_PTR dw2);

constexpr UINT TIME_ONESHOT = 0x0;
constexpr UINT TIME_PERIODIC = 0x1;
constexpr MMRESULT TIMERR_NOERROR = 0;
constexpr MMRESULT TIMERR_NOCANDO = 97;
constexpr MMRESULT MMSYSERR_INVALPARAM = 11;

// The timer period is always fine enough here; both return TIMERR_NOERROR for a
// period of at least 1 ms and TIMERR_NOCANDO for 0.
MMRESULT timeBeginPeriod(UINT period);
MMRESULT timeEndPeriod(UINT period);

// Starts a timer that calls callback(id, 0, user, 0, 0) on its own thread after
// delay ms and, with TIME_PERIODIC, every delay ms after that (on a fixed
// schedule; a late call does not make the next ones late, missed ones are
// dropped). Returns the timer's identifier (never 0), or 0 when delay is 0 or
// callback is null. resolution is accepted and ignored.
MMRESULT timeSetEvent(UINT delay, UINT resolution, LPTIMECALLBACK callback, DWORD_PTR user,
                      UINT event);
// Stops the timer and waits for a running callback to return, so no callback
// runs once it returns (called from the callback itself it only stops the
// timer). MMSYSERR_INVALPARAM for an unknown identifier.
MMRESULT timeKillEvent(UINT id);

// Milliseconds of a monotonic clock, wrapping at 2^32.
DWORD timeGetTime();
