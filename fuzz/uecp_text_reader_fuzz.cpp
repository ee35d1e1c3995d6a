// UECP text commands from outside: any bytes, in chunks of any size, must be
// read without a crash, and what is handed on stays within its bounds.
#include <cstddef>
#include <cstdint>

#include "fuzz/uecp_sink.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    brevant::CheckingSink sink;
    brevant::UecpTextReader reader(sink);
    // The first byte picks the chunk size, as TCP splits a stream anywhere
    // (up to the server's whole read of 512 bytes); the second the chunks
    // after which the client pauses (bit k: chunk k, k + 8, ...), where the
    // server runs a part line.
    const size_t chunk = size > 0 ? (data[0] < 192 ? data[0] % 64 + 1 : 512) : 1;
    const uint8_t pauses = size > 1 ? data[1] : 0;
    for (size_t at = 2, k = 0; at < size; at += chunk, ++k) {
        reader.feed(data + at, at + chunk <= size ? chunk : size - at);
        if (((pauses >> (k % 8)) & 1) != 0 && reader.waiting()) reader.flush();
    }
    reader.flush();
    return 0;
}
