// The sanitizer runtimes' defaults for every test binary of the sanitizer build
// (SARVENS_SANITIZE=ON): stack use after return is looked for too, undefined
// behaviour is reported with its stack, and the leaks of tests/support/lsan.supp
// are not reported. ASAN_OPTIONS, LSAN_OPTIONS and UBSAN_OPTIONS still apply
// on top of these.
extern "C" {

const char* __asan_default_options() { return "detect_stack_use_after_return=1"; }

const char* __lsan_default_options() { return "suppressions=" SARVENS_LSAN_SUPPRESSIONS ":print_suppressions=0"; }

const char* __ubsan_default_options() { return "print_stacktrace=1"; }

}
