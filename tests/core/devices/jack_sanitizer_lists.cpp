// What the sanitizers leave out in the JACK tests: code of libjack and of
// alsa-plugins' JACK PCM, not ours.
//  - The JACK PCM drains its wake pipe into one static byte shared by every
//    JACK PCM of the process; two PCMs polled by two threads race on it
//    (the byte is never read).
//  - libjack keeps a few objects per server connection for the process's
//    life.
// The JACK tests keep the PCM plug-in loaded so that its frames (and
// libjack's) can be named.
extern "C" const char* __tsan_default_suppressions();
extern "C" const char* __tsan_default_suppressions() {
    return "race:libasound_module_pcm_jack.so\n";
}
extern "C" const char* __lsan_default_suppressions();
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libjack.so\nleak:libasound_module_pcm_jack.so\n";
}
