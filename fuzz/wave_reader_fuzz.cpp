// Console input from outside: any bytes read as a RIFF/WAVE or raw PCM
// stream must give a header and words without a crash, and the words read
// must account for the whole stream: header bytes + audio + the rest = the
// input's whole words, and an odd last byte is kept.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

#include "hosts/console/sample_io.h"
#include "hosts/console/wave_header.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;  // fmemopen takes no empty buffer
    FILE* f = fmemopen(const_cast<uint8_t*>(data), size, "rb");
    if (f == nullptr) return 0;
    auto reader = std::make_unique<brevant::SampleReader>();
    auto writer = std::make_unique<brevant::OutputWriter>();
    reader->reset(f);
    writer->reset(nullptr);
    const brevant::StreamHeader h = brevant::readStreamHeader(*reader, false);
    std::string why;
    (void)h.processable(why);
    int64_t words = static_cast<int64_t>(h.bytes.size() / 2);
    int16_t w = 0;
    bool first = h.kind == brevant::StreamHeader::Kind::kRaw;
    if (h.kind == brevant::StreamHeader::Kind::kWave || first) {
        const int64_t limit = first || h.dataSizeUnknown() ? INT64_MAX : h.dataSize / 2;
        for (int64_t n = 0; n < limit && reader->readSample(&w, first && n == 0); ++n) {
            writer->put(w);
            ++words;
        }
        while (reader->readSample(&w)) {
            writer->put(w);
            ++words;
        }
        if (words != static_cast<int64_t>(size / 2)) __builtin_trap();
        if (writer->written() != 2 * (words - static_cast<int64_t>(h.bytes.size() / 2))) __builtin_trap();
        // An odd last byte is kept for the output, as it is.
        uint8_t last = 0;
        if (reader->trailingByte(last) != (size % 2 != 0)) __builtin_trap();
        if (size % 2 != 0 && last != data[size - 1]) __builtin_trap();
    }
    writer->flushOutput();
    std::fclose(f);
    return 0;
}
