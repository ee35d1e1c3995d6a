// alsa-plugins' JACK PCM drains its wake pipe into one static byte shared by
// every JACK PCM of the process; two PCMs polled by two threads race on it
// (the byte is never read).  ThreadSanitizer takes this list at start-up.
extern "C" const char* __tsan_default_suppressions();
extern "C" const char* __tsan_default_suppressions() {
    return "race:libasound_module_pcm_jack.so\n";
}
