/*
 * Runs each multimedia timer on its own thread, which sleeps on a condition variable until its
 * next deadline or a stop. Timers live in a global map keyed by id under gTimersMutex. The map and
 * the thread each hold a shared_ptr, so a killed timer's record outlives its removal from the map
 * until its thread ends.
 */
#include "platform/mmtimer/MMSystem.h"

#include <chrono>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;

struct Timer {
  UINT id = 0;
  std::chrono::milliseconds delay{0};
  bool periodic = false;
  LPTIMECALLBACK callback = nullptr;
  DWORD_PTR user = 0;
  std::mutex mutex;
  std::condition_variable wake;
  bool stopping = false;
  std::thread thread;
};

std::mutex gTimersMutex;
std::map<UINT, std::shared_ptr<Timer>> gTimers;
// Ids count up and wrap around. The loop in timeSetEvent skips 0 and any id still in use.
UINT gLastId = 0;

// Waits until the deadline or a stop; true when stopped.
bool waitUntil(Timer& timer, Clock::time_point deadline) {
  std::unique_lock lock(timer.mutex);
  return timer.wake.wait_until(lock, deadline, [&] { return timer.stopping; });
}

void runTimer(std::shared_ptr<Timer> timer) {
  Clock::time_point next = Clock::now() + timer->delay;
  for (;;) {
    if (waitUntil(*timer, next)) return;
    timer->callback(timer->id, 0, timer->user, 0, 0);
    if (!timer->periodic) return;
    // The schedule follows the first deadline, not the callback's end. With delay 10 ms and a
    // callback taking 25 ms from t+10, next becomes t+20; now is t+35, so next moves on to t+40.
    next += timer->delay;
    const Clock::time_point now = Clock::now();
    while (next <= now) next += timer->delay;  // drop the calls already missed
  }
}

}  // namespace

MMRESULT timeBeginPeriod(UINT period) { return period == 0 ? TIMERR_NOCANDO : TIMERR_NOERROR; }
MMRESULT timeEndPeriod(UINT period) { return period == 0 ? TIMERR_NOCANDO : TIMERR_NOERROR; }

MMRESULT timeSetEvent(UINT delay, UINT, LPTIMECALLBACK callback, DWORD_PTR user, UINT event) {
  if (delay == 0 || callback == nullptr) return 0;
  auto timer = std::make_shared<Timer>();
  timer->delay = std::chrono::milliseconds(delay);
  timer->periodic = (event & TIME_PERIODIC) != 0;
  timer->callback = callback;
  timer->user = user;
  std::lock_guard lock(gTimersMutex);
  do {
    ++gLastId;
  } while (gLastId == 0 || gTimers.contains(gLastId));
  timer->id = gLastId;
  gTimers[timer->id] = timer;
  // The thread starts while gTimersMutex is held, and timeKillEvent takes that mutex first. So
  // timeKillEvent sees thread already assigned, even when the first callback calls it.
  timer->thread = std::thread(runTimer, timer);
  return timer->id;
}

MMRESULT timeKillEvent(UINT id) {
  std::shared_ptr<Timer> timer;
  {
    std::lock_guard lock(gTimersMutex);
    const auto found = gTimers.find(id);
    if (found == gTimers.end()) return MMSYSERR_INVALPARAM;
    timer = found->second;
    gTimers.erase(found);
  }
  {
    std::lock_guard lock(timer->mutex);
    timer->stopping = true;
  }
  timer->wake.notify_all();
  // A callback that kills its own timer cannot join its own thread. The thread is therefore
  // detached, and it sees stopping at its next wait and ends.
  if (timer->thread.get_id() == std::this_thread::get_id()) timer->thread.detach();
  else timer->thread.join();
  return TIMERR_NOERROR;
}

DWORD timeGetTime() {
  // steady_clock's epoch is unspecified, so only differences between values carry meaning.
  const auto since = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now().time_since_epoch());
  return static_cast<DWORD>(since.count());
}
