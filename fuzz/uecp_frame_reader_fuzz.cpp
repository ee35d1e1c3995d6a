// UECP frames from outside: any bytes, in chunks of any size and under any
// address filter, must be read without a crash or a read outside the frame.
#include <cstddef>
#include <cstdint>

#include "fuzz/uecp_sink.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    brevant::CheckingSink sink;
    brevant::UecpFrameReader reader(sink);
    if (size < 3) return 0;
    reader.setFilter(brevant::UecpFilter{data[1] & 3, data[2] & 3, data[1] >> 6, data[2] >> 6});
    const size_t chunk = data[0] % 64 + 1;
    for (size_t at = 3; at < size; at += chunk)
        reader.feed(data + at, at + chunk <= size ? chunk : size - at);
    return 0;
}
