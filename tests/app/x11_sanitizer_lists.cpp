// What ThreadSanitizer leaves out in the window tests: libX11 frees its
// global lock in its exit-time teardown (XFreeThreads) without ordering it
// after a display thread that a test left running and that closed its own
// connection before the exit.
extern "C" const char* __tsan_default_suppressions();
extern "C" const char* __tsan_default_suppressions() {
    return "race:XFreeThreads\n";
}
