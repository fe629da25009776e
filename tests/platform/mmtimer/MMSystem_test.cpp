/*
 * Tests the multimedia-timer layer. timeSetEvent starts a periodic or one-shot timer whose
 * callback runs on a timer thread with the timer id and a user value, and timeKillEvent stops it
 * and frees the id. Each callback appends to a Record passed as the user value, under its mutex,
 * while the test thread waits on the condition variable for at most 10 seconds. After a kill the
 * tests require that no further callback starts, that a callback can kill its own timer, and that
 * timeGetTime never runs backwards.
 */
#include "platform/mmtimer/MMSystem.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <vector>

namespace {

// What the callbacks of one timer saw, filled on the timer's thread.
struct Record {
  // Guards ids and users, which the timer thread appends to while the test thread reads them.
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<UINT> ids;
  std::vector<DWORD_PTR> users;
  // Set by the test right after timeKillEvent returns, so any callback that starts afterwards is
  // counted in afterKill.
  std::atomic<bool> killed{false};
  std::atomic<int> afterKill{0};
};

void recordTick(UINT id, UINT msg, DWORD_PTR user, DWORD_PTR dw1, DWORD_PTR dw2) {
  auto* record = reinterpret_cast<Record*>(user);
  if (record->killed) ++record->afterKill;
  // The timer passes zero for msg, dw1 and dw2; only id and user carry data.
  EXPECT_EQ(msg, 0u);
  EXPECT_EQ(dw1, 0u);
  EXPECT_EQ(dw2, 0u);
  std::lock_guard lock(record->mutex);
  record->ids.push_back(id);
  record->users.push_back(user);
  record->changed.notify_all();
}

bool waitForTicks(Record& record, size_t count) {
  std::unique_lock lock(record.mutex);
  // Gives false if fewer than count ticks arrive within 10 seconds, so a stalled timer fails the
  // test rather than blocking it.
  return record.changed.wait_for(lock, std::chrono::seconds(10), [&] { return record.ids.size() >= count; });
}

TEST(MMSystem, PeriodicTimerTicksUntilKilled) {
  EXPECT_EQ(timeBeginPeriod(1), TIMERR_NOERROR);
  Record record;
  // A 2 ms period at 1 ms resolution; the Record's address travels as the DWORD_PTR user value and
  // comes back in every tick.
  const MMRESULT id = timeSetEvent(2, 1, recordTick, reinterpret_cast<DWORD_PTR>(&record), TIME_PERIODIC);
  ASSERT_NE(id, 0u);
  ASSERT_TRUE(waitForTicks(record, 3));
  EXPECT_EQ(timeKillEvent(id), TIMERR_NOERROR);
  record.killed = true;
  size_t seen;
  {
    std::lock_guard lock(record.mutex);
    seen = record.ids.size();
    for (UINT tickId : record.ids) EXPECT_EQ(tickId, id);
    for (DWORD_PTR user : record.users) EXPECT_EQ(user, reinterpret_cast<DWORD_PTR>(&record));
  }
  // Since killed was set only after timeKillEvent returned, any count here means a callback still
  // began after the kill.
  EXPECT_EQ(record.afterKill, 0);
  {
    std::lock_guard lock(record.mutex);
    EXPECT_EQ(record.ids.size(), seen);
  }
  // The first kill frees the id, so killing it again gives MMSYSERR_INVALPARAM.
  EXPECT_EQ(timeKillEvent(id), MMSYSERR_INVALPARAM);
  EXPECT_EQ(timeEndPeriod(1), TIMERR_NOERROR);
}

TEST(MMSystem, OneShotTimerTicksOnce) {
  Record record;
  const MMRESULT id = timeSetEvent(1, 1, recordTick, reinterpret_cast<DWORD_PTR>(&record), TIME_ONESHOT);
  ASSERT_NE(id, 0u);
  ASSERT_TRUE(waitForTicks(record, 1));
  // Killing a one-shot timer that has already fired still succeeds.
  EXPECT_EQ(timeKillEvent(id), TIMERR_NOERROR);
  std::lock_guard lock(record.mutex);
  EXPECT_EQ(record.ids.size(), 1u);
}

TEST(MMSystem, TimersHaveDistinctIdsAndBadRequestsFail) {
  Record a;
  Record b;
  const MMRESULT idA = timeSetEvent(1000, 1, recordTick, reinterpret_cast<DWORD_PTR>(&a), TIME_PERIODIC);
  const MMRESULT idB = timeSetEvent(1000, 1, recordTick, reinterpret_cast<DWORD_PTR>(&b), TIME_PERIODIC);
  EXPECT_NE(idA, 0u);
  EXPECT_NE(idB, 0u);
  EXPECT_NE(idA, idB);
  EXPECT_EQ(timeKillEvent(idA), TIMERR_NOERROR);  // returns at once, not after the period
  EXPECT_EQ(timeKillEvent(idB), TIMERR_NOERROR);
  // A zero delay and a null callback are each refused with id 0; 0 is never a timer id, so killing
  // it fails too.
  EXPECT_EQ(timeSetEvent(0, 1, recordTick, 0, TIME_PERIODIC), 0u);
  EXPECT_EQ(timeSetEvent(20, 1, nullptr, 0, TIME_PERIODIC), 0u);
  EXPECT_EQ(timeKillEvent(0), MMSYSERR_INVALPARAM);
  EXPECT_EQ(timeBeginPeriod(0), TIMERR_NOCANDO);
}

// A callback that kills its own timer must not deadlock.
std::atomic<UINT> gSelfId{0};
// Counts calls to killSelf so the test can require exactly one tick despite the 1 ms period.
std::atomic<int> gSelfTicks{0};
void killSelf(UINT id, UINT, DWORD_PTR, DWORD_PTR, DWORD_PTR) {
  ++gSelfTicks;
  // timeKillEvent called from inside its own callback must return; waiting here for running
  // callbacks to end would mean waiting on itself.
  EXPECT_EQ(timeKillEvent(id), TIMERR_NOERROR);
  // Stored after the kill, so once the test sees the id the kill has already returned.
  gSelfId = id;
}

TEST(MMSystem, CallbackMayKillItsOwnTimer) {
  const MMRESULT id = timeSetEvent(1, 1, killSelf, 0, TIME_PERIODIC);
  ASSERT_NE(id, 0u);
  // Spins briefly with yield, then falls back to 1 ms sleeps until the callback has stored its id.
  for (int i = 0; i < 10000 && gSelfId == 0u; ++i) std::this_thread::yield();
  while (gSelfId == 0u) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  EXPECT_EQ(gSelfId, id);
  EXPECT_EQ(timeKillEvent(id), MMSYSERR_INVALPARAM);
  // Only one tick: the kill inside the first callback stopped the periodic timer before a second
  // one.
  EXPECT_EQ(gSelfTicks, 1);
}

TEST(MMSystem, TimeGetTimeIsMonotonic) {
  const DWORD first = timeGetTime();
  DWORD last = first;
  while (last == first) {
    const DWORD now = timeGetTime();
    // Differences from first are taken in unsigned DWORD arithmetic, so a wrap of the 32-bit
    // millisecond count during the loop still compares as moving forward.
    EXPECT_GE(static_cast<DWORD>(now - first), static_cast<DWORD>(last - first));
    last = now;
  }
  EXPECT_GE(static_cast<DWORD>(last - first), 1u);
}

}  // namespace
