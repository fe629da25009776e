#pragma once
// Independent items of the map export spread over the machine's cores: the
// visibility table's directions, its cells as they are written, the colour
// tracks as they are sampled. Each item's result depends only on the item,
// so the outcome is the same whatever thread runs it and in what order.
#include <algorithm>
#include <atomic>
#include <cstddef>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

// The number of workers OnAllCores uses for count items: one per core, at
// least one, at most one per item.
inline size_t AllCoresWorkers(size_t count) {
  return std::clamp<size_t>(std::thread::hardware_concurrency(), 1, std::max<size_t>(count, 1));
}

// Runs body(worker, i) for every i in 0 .. count - 1 and returns when all
// are done; worker (below AllCoresWorkers(count)) names the thread that runs
// it, so a caller can give each thread state of its own. The calling thread
// works too. The first exception stops the items not yet begun and is
// raised again here.
template <class Body>
void OnAllCores(size_t count, Body body) {
  const size_t workers = AllCoresWorkers(count);
  std::atomic<size_t> next{0};
  std::atomic<bool> failed{false};
  std::exception_ptr failure;
  std::mutex failureLock;
  auto work = [&](size_t worker) {
    try {
      for (size_t i = next++; i < count && !failed; i = next++) body(worker, i);
    } catch (...) {
      std::lock_guard<std::mutex> lock(failureLock);
      if (!failure) failure = std::current_exception();
      failed = true;
    }
  };
  std::vector<std::thread> threads;
  threads.reserve(workers - 1);
  try {
    for (size_t w = 1; w < workers; ++w) threads.emplace_back(work, w);
  } catch (...) {
    // Fewer threads than hoped: those running and this one do the rest.
  }
  work(0);
  for (std::thread& thread : threads) thread.join();
  if (failure) std::rethrow_exception(failure);
}
