#pragma once
// How far the process's memory went, for the tests of readers that must not
// take memory a file only claims.
#include <sys/resource.h>

// The most resident memory the process has had so far, in KiB. It never goes
// down, so the growth over a stretch of a test bounds what that stretch took
// beyond the earlier peak.
inline long PeakResidentKiB() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}
