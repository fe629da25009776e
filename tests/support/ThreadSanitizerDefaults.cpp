// ThreadSanitizer's defaults for every test binary of the thread-sanitizer
// build (SARVENS_TSAN=ON): the first report stops the binary with exit code
// 66, so no test passes over a data race, and both stacks of a suspected
// deadlock are shown. Qt and the system libraries are not built with the
// sanitizer, so it cannot see their own locks: what their code does in the
// calls it intercepts (allocation, copies) is not checked, while every access
// of the code built here still is. TSAN_OPTIONS still applies on top of these.
extern "C" const char* __tsan_default_options() {
  return "halt_on_error=1:exitcode=66:second_deadlock_stack=1:ignore_noninstrumented_modules=1";
}
