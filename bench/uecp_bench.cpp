// The UECP readers in MB/s on valid input and on noise, beside the CRC-16
// alone over the same bytes; the upkeep's per-block hand-over in ns per
// sample of a 512-frame stereo block, beside an empty hook.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/host/host_hooks.h"
#include "core/uecp/uecp_readers.h"
#include "core/uecp/uecp_upkeep.h"
#include "dsp/mpx/rds_data.h"
#include "tests/core/uecp/uecp_test_support.h"

namespace brevant {
namespace {

// Measures how fast two stream readers digest prepared bytes and what a per-block hand-over costs
// the audio path. The byte buffers are built once and shared, so a reader and the checksum
// reference work on identical input. Readers get them in small chunks and report to a sink that
// folds each call into one number. The hand-over runs call updateServers once per pass and convert
// the time to nanoseconds per sample, with an empty hook as the floor.
constexpr size_t kBytes = 1 << 20;
// Both channels count: a block of 512 stereo frames is 1,024 samples.
constexpr int kBlockSamples = 512 * 2;

// Counts what the readers hand on, so that nothing is optimised away.
class CountingSink : public UecpSink {
public:
    // Reads the first character, so the text must not be null; an empty text adds 0.
    void setPs(const char* t, bool, bool) override { n += t[0]; }
    void setRadioText(const char* t, bool, bool) override { n += t[0]; }
    void setRtEnabled(bool) override { ++n; }
    void setPi(int32_t v) override { n += v; }
    void setPty(int32_t v) override { n += v; }
    void setTp(bool) override { ++n; }
    void setTa(bool) override { ++n; }
    void setMs(bool) override { ++n; }
    void setDiStereo(bool) override { ++n; }
    void setDiArtificialHead(bool) override { ++n; }
    void setDiCompressed(bool) override { ++n; }
    void setDiDynamicPty(bool) override { ++n; }
    void setAf(int32_t, int32_t o) override { n += o; }
    // A running sum of values and calls, useful only as a result the compiler must keep; it is not
    // a number of calls.
    int64_t n = 0;
};

// A frame of address, data set and programme service 0.
std::vector<uint8_t> frame(uint8_t mec, const std::vector<uint8_t>& data) {
    return testing::uecpFrame(0, mec, 0, 0, data);
}

const std::vector<uint8_t>& validFrames() {
    static const std::vector<uint8_t> v = [] {
        const std::vector<std::vector<uint8_t>> set = {
            frame(0x01, {0xC2, 0x01}),
            frame(0x02, {'R', 'A', 'D', 'I', 'O', ' ', '1', ' '}),
            frame(0x07, {10}),
            frame(0x0A,
                  {33,  0,   'N', 'o', 'w', ' ', 'p', 'l', 'a', 'y', 'i', 'n', 'g', ':', ' ', 'A', 'r', 't',
                   'i', 's', 't', ' ', '-', ' ', 'T', 'i', 't', 'l', 'e', ' ', '(', '2', '0', '2', '6', ')'}),
            frame(0x13, {9, 0, 0, 0, 10, 250, 20, 30, 205}),
        };
        std::vector<uint8_t> out;
        // The size is tested once per whole set, so the buffer ends on a frame boundary and may
        // run a little past kBytes. Throughput is therefore worked out from the real size.
        while (out.size() < kBytes)
            for (const auto& f : set) out.insert(out.end(), f.begin(), f.end());
        return out;
    }();
    return v;
}

const std::vector<uint8_t>& validLines() {
    static const std::vector<uint8_t> v = [] {
        // One set is 115 bytes. 9,118 sets make 1,048,570, just short of kBytes, so a last one is
        // added and the buffer holds 1,048,685 bytes of complete lines.
        const std::string set =
            "PS=HELLO\r\nRT=Now playing: Artist - Title (2026)\r\nPI=C201\r\nPTY=10\r\n"
            "RT+=4,13,5,1,21,4\r\nDPS=Scrolling: a longer text\r\n";
        std::vector<uint8_t> out;
        while (out.size() < kBytes) out.insert(out.end(), set.begin(), set.end());
        return out;
    }();
    return v;
}

const std::vector<uint8_t>& noise() {
    static const std::vector<uint8_t> v = testing::noiseBytes(kBytes, 2026);
    return v;
}

// In TCP-sized chunks, as the server reads them.
template <class Reader>
void feedChunks(Reader& r, const std::vector<uint8_t>& bytes) {
    // Chunk edges ignore frame and line ends, so a reader has to carry a partial item over to the
    // next feed. For the text lines this makes 2,049 chunks, the last of 109 bytes.
    for (size_t at = 0; at < bytes.size(); at += 512)
        r.feed(bytes.data() + at, std::min<size_t>(512, bytes.size() - at));
}

template <class Reader>
void readerRun(benchmark::State& state, const std::vector<uint8_t>& bytes) {
    CountingSink sink;
    // One reader serves all passes: whatever state the end of the buffer leaves is still there
    // when the next pass starts from the top.
    Reader reader(sink);
    for (auto _ : state) feedChunks(reader, bytes);
    benchmark::DoNotOptimize(sink.n);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(bytes.size()));
}

void BM_FrameReaderValid(benchmark::State& s) {
    readerRun<UecpFrameReader>(s, validFrames());
}
void BM_FrameReaderNoise(benchmark::State& s) {
    readerRun<UecpFrameReader>(s, noise());
}
void BM_TextReaderValid(benchmark::State& s) {
    readerRun<UecpTextReader>(s, validLines());
}
void BM_TextReaderNoise(benchmark::State& s) {
    readerRun<UecpTextReader>(s, noise());
}

// The reference: the frame checksum alone over the same bytes.
void crcRun(benchmark::State& state, const std::vector<uint8_t>& bytes) {
    uint16_t c = 0;
    for (auto _ : state) {
        // The checksum takes the whole buffer in one call, without chunks or frame limits. Folding
        // each result into c keeps the call alive; the final value means nothing, as equal results
        // cancel in pairs.
        c ^= uecpCrc16(bytes.data(), bytes.size());
        benchmark::DoNotOptimize(c);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(bytes.size()));
}
void BM_Crc16ValidFrames(benchmark::State& s) {
    crcRun(s, validFrames());
}
void BM_Crc16Noise(benchmark::State& s) {
    crcRun(s, noise());
}

// ---- per-block hand-over -------------------------------------------------------------

void perSample(benchmark::State& state) {
    // The rate flag multiplies by the iterations and divides by the time, and the invert flag
    // turns that over, leaving time per pass / 1024e-9. A pass of 10.24 ns thus shows as 0.01.
    state.counters["ns_per_sample"] =
        benchmark::Counter(static_cast<double>(kBlockSamples) * 1e-9,
                           benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void BM_UpdateServersUnchanged(benchmark::State& state) {
    UecpLink link;
    auto rds = std::make_unique<RdsData>();
    UecpUpkeep upkeep(link, *rds);
    link.port = 4001;
    // Takes over the new port before timing starts; the link is not touched again, so the loop
    // sees only the unchanged case.
    upkeep.updateServers();
    bool changed = false;
    for (auto _ : state) {
        changed |= upkeep.updateServers();
        benchmark::DoNotOptimize(changed);
    }
    perSample(state);
}

// A port change handed over at every block (no server is made: the
// upkeep's slow half is not run).
void BM_UpdateServersHandingOver(benchmark::State& state) {
    UecpLink link;
    auto rds = std::make_unique<RdsData>();
    // upkeep is built on link and rds, so it is declared after them and destroyed first.
    UecpUpkeep upkeep(link, *rds);
    int32_t port = 4001;
    bool changed = false;
    for (auto _ : state) {
        // The mask applies after the increment: the first pass hands over 4002, and 65535 is
        // followed by 0. Neighbouring passes always differ, so every call meets a change.
        link.port = ++port & 0xFFFF;
        changed |= upkeep.updateServers();
        benchmark::DoNotOptimize(changed);
    }
    perSample(state);
}

// The reference: a block driver's call of a hook that does nothing.
void BM_EmptyHook(benchmark::State& state) {
    HostBlockHooks empty;
    HostBlockHooks* hooks = &empty;
    // Makes the pointer opaque to the compiler, which could otherwise see the object behind it and
    // drop the empty call.
    benchmark::DoNotOptimize(hooks);
    for (auto _ : state) {
        hooks->updateServers();
        benchmark::ClobberMemory();
    }
    perSample(state);
}

BENCHMARK(BM_FrameReaderValid);
BENCHMARK(BM_Crc16ValidFrames);
BENCHMARK(BM_FrameReaderNoise);
BENCHMARK(BM_Crc16Noise);
BENCHMARK(BM_TextReaderValid);
BENCHMARK(BM_TextReaderNoise);
BENCHMARK(BM_EmptyHook);
BENCHMARK(BM_UpdateServersUnchanged);
BENCHMARK(BM_UpdateServersHandingOver);

}  // namespace
}  // namespace brevant

BENCHMARK_MAIN();
