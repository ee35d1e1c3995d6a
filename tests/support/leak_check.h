// Leak checking held off around objects a test leaves behind on purpose
// (what a thread that did not end in its bound still reads).
#pragma once

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#define LEAK_CHECK_OFF() __lsan_disable()
#define LEAK_CHECK_ON() __lsan_enable()
#else
#define LEAK_CHECK_OFF()
#define LEAK_CHECK_ON()
#endif
