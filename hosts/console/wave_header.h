// The start of a console input: a RIFF/WAVE header with its chunks up to
// the "data" chunk, or raw PCM.  The header bytes are kept so that they can
// be written to the output unchanged; the "fmt " chunk is read so that a
// format the program cannot process is refused and the file's rate known.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/framework/block_params.h"
#include "hosts/console/sample_io.h"

namespace brevant {

// The lowest rate processed, and the highest: the chain runs at a quarter of
// the host rate at most, and below kMaxChainRate.
constexpr uint32_t kLowestSampleRate = 200;
constexpr uint32_t kHighestSampleRate = static_cast<uint32_t>(4.0f * kMaxChainRate) - 1;

struct StreamHeader {
    enum class Kind {
        kRaw,             // no RIFF/WAVE header: every word is audio
        kWave,            // header through the "data" chunk's size
        kEndsBeforeData,  // RIFF/WAVE that ends before a "data" chunk
        kTooLarge,        // chunks before "data" larger than kMaxHeaderBytes
        kOtherWave,       // RF64, BW64 or big-endian RIFX: a WAV this program does not read
        kNotWave,         // RIFF of another form type (AVI, RMI, ...): not audio this program reads
    };
    static constexpr size_t kMaxHeaderBytes = size_t{64} << 20;

    Kind kind = Kind::kRaw;
    // kNotWave: the RIFF form type, other bytes than printable ASCII as '?'.
    std::string formType;
    // Every byte before the audio (RIFF header, chunks, "data" header).
    std::vector<uint8_t> bytes;
    uint32_t dataSize = 0;
    // A data size of 0xFFFFFFFF (a streaming writer's "unknown").
    bool dataSizeUnknown() const { return dataSize == 0xFFFFFFFFu; }
    // Offset of the data chunk's size field in `bytes`.
    size_t dataSizeAt = 0;

    // "fmt " chunk, when one came before "data".
    bool hasFormat = false;
    uint16_t formatTag = 0;  // 1 PCM, 3 float, 0xFFFE extensible (sub-format below)
    uint16_t subFormat = 0;
    uint32_t formatSize = 0;  // the chunk's body size
    uint16_t channels = 0;
    uint32_t sampleRate = 0;
    uint16_t bitsPerSample = 0;
    uint16_t blockAlign = 0;

    // True for 16-bit stereo integer PCM, the one format processed; else
    // `why` names what does not fit.  `rateRead`: the header's rate is the
    // audio's (no rate given otherwise), so it must be one processed.
    bool processable(std::string& why, bool rateRead = true) const;
};

// Reads six words and, for RIFF/WAVE, the chunks up to "data".  For raw
// PCM the reader is left so that its next read with rewind delivers the
// first word again.  `log`: the "Encountered RIFF/WAVE header" lines
// (standard error).
StreamHeader readStreamHeader(SampleReader& reader, bool log);

}  // namespace brevant
