// What the sanitizers leave out in the driver's JACK tests: libjack's
// objects kept per server connection, and the probe client's reads of the
// ports the driver wrote.  Two clients' process threads are ordered by
// libjack's futexes in shared memory, which ThreadSanitizer does not see.
extern "C" const char* __tsan_default_suppressions();
extern "C" const char* __tsan_default_suppressions() {
    return "race:libasound_module_pcm_jack.so\nrace:brevant::testing::Probe::process\n";
}
extern "C" const char* __lsan_default_suppressions();
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libjack.so\nleak:libasound_module_pcm_jack.so\n";
}
