// The sanitizer defaults built into every libFuzzer binary, so that a plain run stops at the first
// finding and leaves out the known reports of third-party headers listed in ubsan.supp. Only the
// pointer-overflow check is recoverable in the fuzz build (see the top-level CMakeLists.txt), which
// is what lets a suppression apply; halt_on_error makes every other report of it a crash again.
// UBSAN_OPTIONS in the environment still takes precedence.

extern "C" const char* __ubsan_default_options() {
    return "print_stacktrace=1:halt_on_error=1:suppressions=" QVX_UBSAN_SUPPRESSIONS;
}
