#pragma once
// How far the process's memory went over a stretch of a test, for the tests
// of readers that must not take memory a file only claims.
#include <fstream>
#include <string>

// The growth of the process's resident memory, at its peak, since the object
// was made. The kernel's peak mark is first set back to what the process has
// then (/proc/self/clear_refs), so that a higher peak an earlier case of the
// same process reached hides nothing: the bound holds whatever ran before.
class PeakMemoryGrowth {
public:
  PeakMemoryGrowth() {
    std::ofstream clear("/proc/self/clear_refs");
    clear << "5";  // resets the peak resident size
    clear.close();
    mBaseKiB = StatusKiB("VmHWM");
    mMeasuring = !clear.fail() && mBaseKiB >= 0;
  }

  // False when the peak mark could not be set back: then nothing is measured.
  bool measuring() const { return mMeasuring; }
  long KiB() const { return StatusKiB("VmHWM") - mBaseKiB; }

  // A field of /proc/self/status in KiB ("VmHWM", "VmRSS"); -1 where there is none.
  static long StatusKiB(const std::string& field) {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
      if (line.rfind(field + ":", 0) == 0) return std::stol(line.substr(field.size() + 1));
    return -1;
  }

private:
  long mBaseKiB = -1;
  bool mMeasuring = false;
};
