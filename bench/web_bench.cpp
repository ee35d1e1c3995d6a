// The display readers of the web remote and the window: a wave's sample
// copy beside a plain copy of as many 16-bit values (reference), and a
// level pair's eight values.  objects.js of the plug-in's list beside its
// captions formatted alone.  The panel page of "Processing" beside the
// boxes of its elements written alone.  One assignment request beside the
// passes it runs.  Each display writer at 1023 x 400 beside one 8192-point
// FFTW real transform, and a page's poll of a waterfall, two band meters,
// an MPX spectrum and a wave.
#include <benchmark/benchmark.h>
#include <fftw3.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "catalogue/bands/bands_section.h"
#include "catalogue/basic_layout.h"
#include "catalogue/bottombar/bottombar_section.h"
#include "catalogue/configuration/configuration_section.h"
#include "catalogue/detached_engine.h"
#include "catalogue/processing/processing_section.h"
#include "engine/history/old_samples.h"
#include "params/layout_params.h"
#include "params/meter_displays.h"
#include "params/param_list.h"
#include "params/peq_param.h"
#include "params/stage_displays.h"
#include "params/wave_displays.h"
#include "platform/fft/fft.h"
#include "remote/assignments.h"
#include "remote/display_writers.h"
#include "remote/objects_js.h"
#include "remote/request_dispatch.h"
#include "remote/web_pages.h"
#include "remote/widget_box.h"

namespace brevant {
namespace {

// The list's constructor and the configuration section's interface need one object, so this class
// joins both. configurationValues() hands out a reference to its own member: a value written
// through it stays for the object's life.
class PluginEngine : public DetachedEngine, public ConfigurationEngine {
public:
    ConfigurationValues& configurationValues() override { return values; }
    ConfigurationValues values;
};

// The plug-in's list, built once.
struct PluginList {
    // Members are built in the order declared, and that order matters: sections takes the
    // addresses of the four sections, catalogue and passes are built from sections, and list comes
    // last. Destruction runs backwards, so the list goes first, while the engine, catalogue and
    // passes it was given still exist.
    PluginEngine engine;
    ConfigurationSection configuration{Flavour::kPlugin};
    ProcessingSection processing;
    BandsSection bands;
    BottomBarSection bar{Flavour::kPlugin};
    BasicLayout layout;
    CatalogueSections sections{&configuration, &processing, &bands, &bar};
    Catalogue catalogue{sections};
    TransferPasses passes{sections, &layout};
    std::unique_ptr<ParamList> list;
    PluginList() {
        // Both sections receive the layout before the list is built from the catalogue. That is
        // why list is a pointer filled in the body and not a member built with the others.
        configuration.setLayoutPasses(&layout);
        bar.setLayoutPasses(&layout);
        list = std::make_unique<ParamList>(engine, catalogue, &passes);
    }
};

PluginList& pluginList() {
    // Built on the first call and shared by the benchmarks that use this list. They call it before
    // their timed loops, so building is not timed. A change made to the list by one benchmark is
    // still there for the next.
    static PluginList l;
    return l;
}

void BM_ObjectsJs(benchmark::State& state) {
    ParamList& list = *pluginList().list;
    const std::atomic<bool> stopping{false};
    WebReply reply;
    for (auto _ : state) {
        // Set afresh in each iteration, so every request starts from the same value whatever the
        // call before did with the variable.
        int32_t counter = -1;
        reply.clear();
        write_objects_js(list, counter, stopping, reply);
        benchmark::DoNotOptimize(reply.text.data());
    }
    // The reply is cleared before each write, not after, so its text still holds the last answer
    // here and the counter gives the size of one answer, not a sum.
    state.counters["bytes"] = static_cast<double>(reply.text.size());
}
BENCHMARK(BM_ObjectsJs)->Unit(benchmark::kMillisecond);

// The reference: the three caption variants of every element formatted.
void BM_CaptionsAlone(benchmark::State& state) {
    ParamList& list = *pluginList().list;
    for (auto _ : state) {
        // Counts the texts that are not empty. Reading the first character and handing the sum to
        // DoNotOptimize gives each formatted text a use, so the work cannot be dropped. Empty list
        // places and null texts are passed over.
        size_t n = 0;
        for (int32_t i = 0; i < list.count(); ++i)
            if (Param* p = list.at(i))
                for (int v = 0; v < 3; ++v)
                    if (const char* t = p->lineText(3, v)) n += t[0] != '\0';
        benchmark::DoNotOptimize(n);
    }
}
BENCHMARK(BM_CaptionsAlone)->Unit(benchmark::kMillisecond);

void BM_PanelPage(benchmark::State& state) {
    ParamList& list = *pluginList().list;
    WebPageContext context;
    context.list = &list;
    WebReply reply;
    for (auto _ : state) {
        reply.clear();
        // The id 10707 must stay the one BM_BoxesAlone starts from, or the two times would no
        // longer describe the same page.
        write_panel_page(context, 1000, 1, 10707, 0, reply);
        benchmark::DoNotOptimize(reply.text.data());
    }
    state.counters["bytes"] = static_cast<double>(reply.text.size());
}
BENCHMARK(BM_PanelPage)->Unit(benchmark::kMillisecond);

// The reference: the boxes of the same elements, found by a plain walk.
void BM_BoxesAlone(benchmark::State& state) {
    ParamList& list = *pluginList().list;
    // First the element whose box is written, second the copy entry that shows it, or null for an
    // element that stands for itself. Collected before the timed loop, so the walk and the lookups
    // cost nothing there.
    std::vector<std::pair<Param*, const Param*>> shown;
    // Starts one past the page's own entry, because that entry is itself a heading and could end
    // the walk at once.
    for (int32_t i = list.indexOf(10707) + 1; i < list.count(); ++i) {
        Param* e = list.at(i);
        if (e == nullptr) continue;
        // The next sub-level heading, switched on or off, ends the page. This test comes before
        // the one for hidden elements, so a hidden heading ends it too.
        if (e->getType() == kTypeSubLevel || e->getType() == kTypeSubLevelOff) break;
        if (!e->isShown() || e->getType() == kTypeBr || e->getType() == kTypeBegin) continue;
        if (e->getType() == kTypeHr) {
            // The cast is valid because the type was just checked. A rule that cannot be collapsed
            // gets no box and is left out.
            if (static_cast<PHr*>(e)->isCollapsible()) shown.push_back({e, nullptr});
        } else if (e->getType() == kTypeCopy) {
            // A copy is looked up by its id, and the element found is what gets drawn, with the
            // copy entry passed beside it. If nothing is found, nothing is added.
            if (Param* c = list.find(e->getId())) shown.push_back({c, e});
        } else {
            shown.push_back({e, nullptr});
        }
    }
    WebReply reply;
    for (auto _ : state) {
        reply.clear();
        // All boxes go into one reply, which is cleared once per iteration, so the byte counter
        // below is the sum of the boxes of one page.
        for (auto& [e, copy] : shown) write_widget(reply, *e, false, -1, copy);
        benchmark::DoNotOptimize(reply.text.data());
    }
    state.counters["bytes"] = static_cast<double>(reply.text.size());
}
BENCHMARK(BM_BoxesAlone)->Unit(benchmark::kMillisecond);

// The copy length shared by the plain, atomic, ring and wave benchmarks, so that their items per
// second compare directly.
constexpr int32_t kSamples = 8192;
const StageContext kNoOwner{};

void BM_PlainCopy16(benchmark::State& state) {
    std::vector<int16_t> from(24000, 3), to(kSamples);
    size_t at = 0;
    for (auto _ : state) {
        std::memcpy(to.data(), from.data() + at, kSamples * sizeof(int16_t));
        benchmark::DoNotOptimize(to.data());
        benchmark::ClobberMemory();
        // The start moves one sample per iteration, so the copies run over differing alignments.
        // It stays within 0 to 999: the furthest read ends at 999 + 8192 = 9191, well inside the
        // 24000 source values.
        at = (at + 1) % 1000;
    }
    state.SetItemsProcessed(state.iterations() * kSamples);
}
BENCHMARK(BM_PlainCopy16);

// What readSamples gives from plain memory: 16-bit samples into 32-bit
// values times 2 (twice the bytes written of the plain copy).
void BM_PlainWiden16(benchmark::State& state) {
    std::vector<int16_t> from(24000, 3);
    std::vector<int32_t> to(kSamples);
    size_t at = 0;
    for (auto _ : state) {
        const int16_t* f = from.data() + at;
        // The product is computed as int, so no 16-bit value can overflow: 32767 gives 65534 and
        // -32768 gives -65536. The 3 stored here becomes 6.
        for (int32_t i = 0; i < kSamples; ++i) to[static_cast<size_t>(i)] = 2 * f[i];
        benchmark::DoNotOptimize(to.data());
        benchmark::ClobberMemory();
        at = (at + 1) % 1000;
    }
    state.SetItemsProcessed(state.iterations() * kSamples);
}
BENCHMARK(BM_PlainWiden16);

#if defined(__x86_64__) && defined(__GNUC__)
// The same compiled for AVX2 (the processor's widest stores but one): the
// floor of any copy that writes 32-bit values.
__attribute__((target("avx2"), noinline)) void widenAvx2(const int16_t* f, int32_t* to) {
    for (int32_t i = 0; i < kSamples; ++i) to[i] = 2 * f[i];
}

void BM_PlainWiden16Avx2(benchmark::State& state) {
    // Must come before the call: widenAvx2 is compiled with AVX2 instructions, and a processor
    // without them would stop the whole run with an illegal instruction.
    if (!__builtin_cpu_supports("avx2")) {
        state.SkipWithError("no AVX2");
        return;
    }
    std::vector<int16_t> from(24000, 3);
    std::vector<int32_t> to(kSamples);
    size_t at = 0;
    for (auto _ : state) {
        widenAvx2(from.data() + at, to.data());
        benchmark::DoNotOptimize(to.data());
        benchmark::ClobberMemory();
        at = (at + 1) % 1000;
    }
    state.SetItemsProcessed(state.iterations() * kSamples);
}
BENCHMARK(BM_PlainWiden16Avx2);
#endif

// One relaxed atomic load per 16-bit sample (the ring's former layout).
void BM_AtomicCopy16(benchmark::State& state) {
    // Atomics cannot be copied, so this vector is made from a size alone, without the fill value
    // the other sources have.
    std::vector<std::atomic<int16_t>> from(24000);
    std::vector<int16_t> to(kSamples);
    size_t at = 0;
    for (auto _ : state) {
        for (int32_t i = 0; i < kSamples; ++i)
            to[static_cast<size_t>(i)] = from[at + static_cast<size_t>(i)].load(std::memory_order_relaxed);
        benchmark::DoNotOptimize(to.data());
        benchmark::ClobberMemory();
        at = (at + 1) % 1000;
    }
    state.SetItemsProcessed(state.iterations() * kSamples);
}
BENCHMARK(BM_AtomicCopy16);

void BM_WaveReadSamples(benchmark::State& state) {
    OldSamples ring(kNoOwner, 192000, 1);
    ring.setRate(48000.0f);
    std::vector<float> v(24000);
    // A ramp from 0 to 2999, repeated eight times over the 24000 samples. The values are whole and
    // fit 16 bits.
    for (size_t i = 0; i < v.size(); ++i) v[i] = static_cast<float>(i % 3000);
    ring.storeSamples(v.data(), 24000, 1.0f);
    // Position 20000 leaves more than a full window on its older side: 20000 - 8192 = 11808, still
    // inside the stored samples. It is published before slot 3 begins its read.
    ring.publishReadPosition(20000);
    ring.beginRead(3);
    TextArea area;
    // The wave is given the addresses of ring and area, so both are declared before it and outlive
    // it. Slot 3 must be the same in beginRead, updateReadOffset and readSamples.
    PWave w(&area, 2612, &ring, nullptr, nullptr, false, 0.1f, 0, 0, HostNames{}, "", "");
    w.updateReadOffset(3, 0.0f, kSamples);
    std::vector<int32_t> trace(kSamples);
    for (auto _ : state) {
        benchmark::DoNotOptimize(w.readSamples(3, trace.data(), nullptr, kSamples, nullptr));
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kSamples);
}
BENCHMARK(BM_WaveReadSamples);

// Each kernel of the ring's scaled copy (plain, SSE2, AVX2: those this
// processor runs) on the same 8,192 samples readSamples copies.
void BM_RingScaledKernel(benchmark::State& state) {
    int count = 0;
    const ring_copy::NamedKernel* kernels = ring_copy::scaledKernels(&count);
    // The range runs to 2, but count may be smaller. This test keeps the index below inside the
    // table and reports the kernel as skipped.
    if (state.range(0) >= count) {
        state.SkipWithError("not run by this processor");
        return;
    }
    const ring_copy::NamedKernel& k = kernels[state.range(0)];
    state.SetLabel(k.name);
    OldSamples ring(kNoOwner, 192000, 1);
    std::vector<float> v(24000);
    for (size_t i = 0; i < v.size(); ++i) v[i] = static_cast<float>(i % 3000);
    ring.storeSamples(v.data(), 24000, 1.0f);
    std::vector<int32_t> trace(kSamples);
    // Opened once and held for the whole loop, so the timing covers the copy and not the opening
    // and closing of the scope.
    OldSamples::ReadScope scope(ring, 3);
    for (auto _ : state) {
        // The position is passed directly, so no read position is published here. It is the same
        // 20000 as in BM_WaveReadSamples, and the factor 2 is that of BM_PlainWiden16.
        scope.copyScaledBefore(20000, trace.data(), kSamples, 2, k.run);
        benchmark::DoNotOptimize(trace.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kSamples);
}
BENCHMARK(BM_RingScaledKernel)->DenseRange(0, 2);

void BM_DisplayTwoReadValues(benchmark::State& state) {
    auto a = std::make_unique<LevelHistory>(), b = std::make_unique<LevelHistory>();
    for (int i = 0; i < 100; ++i) {
        a->push(0.25f, 0.5f, 0.1f);
        b->push(0.3f, 0.4f, 0.2f);
    }
    // Set after the pushes, so that no push can change the two current levels the display finds.
    a->current = 0.2f;
    b->current = 0.3f;
    TextArea area;
    PDisplayTwo d(&area, 10301, -30.0f, a.get(), b.get(), 0, 1, 4, "IN ", 4);
    // Polled once for slot 3 before the loop, the slot whose values are then read. The loop itself
    // times readValues without any poll.
    d.pollChanged(3, 0.1f);
    float out[8];
    uint8_t gate = 0;
    for (auto _ : state) {
        d.readValues(3, out, &gate);
        benchmark::DoNotOptimize(out);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_DisplayTwoReadValues);

// The writer's 512-frame blocks into 16 rings, alone (0) or while 8 threads
// read every ring in a loop (8): the writer never waits for a reader.
void BM_WriterBesideReaders(benchmark::State& state) {
    constexpr int kRings = 16;
    std::vector<std::unique_ptr<OldSamples>> rings;
    for (int r = 0; r < kRings; ++r) {
        rings.push_back(std::make_unique<OldSamples>(kNoOwner, 192000, 1));
        rings.back()->setRate(48000.0f);
    }
    std::atomic<bool> stop{false};
    std::vector<std::thread> readers;
    for (int k = 0; k < state.range(0); ++k) {
        // The slot is captured by value because k changes while the threads start. Eight readers
        // get slots 2 to 9, so no two share one.
        readers.emplace_back([&, slot = 2 + k] {
            std::vector<int32_t> out(kSamples);
            while (!stop.load(std::memory_order_relaxed)) {
                for (auto& ring : rings) {
                    // Two bits choose a reader's work: 1 begins a read, 2 copies the samples. So 3
                    // does both, and 0 just opens and closes the scope, which shows what the scope
                    // alone costs the writer.
                    const int how = static_cast<int>(state.range(1));
                    if (how & 1) ring->beginRead(slot);
                    OldSamples::ReadScope scope(*ring, slot);
                    if (how & 2) scope.copyScaledBefore(ring->readerPosition(slot), out.data(), kSamples, 2);
                }
            }
        });
    }
    std::vector<float> block(512);
    for (size_t i = 0; i < block.size(); ++i) block[i] = static_cast<float>(i % 100);
    double worst = 0.0;
    for (auto _ : state) {
        // The library reports averages, so each pass is also timed by hand to keep the longest
        // one. A single stall would vanish in the mean.
        const auto t0 = std::chrono::steady_clock::now();
        // As the engine does: the block into every ring, then the alignment
        // pass publishes every ring's read position.
        for (auto& ring : rings) ring->appendBlock(block.data(), 512, 0);
        for (auto& ring : rings) ring->setReadPosition(0);
        worst = std::max(
            worst, std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - t0).count());
    }
    // The flag must be set before the joins, which would otherwise wait forever. The joins must
    // come before the function ends: the threads use the rings, and destroying a thread that is
    // still joinable terminates the program.
    stop = true;
    for (auto& t : readers) t.join();
    state.counters["worst_us"] = worst;
}
// The first number is the count of reader threads, the second the bits described in the reader
// loop. {0, 3} is the writer alone; the others show which part of the readers' work slows it. Wall
// time is used, as the reader threads compete for the same processor.
BENCHMARK(BM_WriterBesideReaders)
    ->Args({0, 3})
    ->Args({8, 3})
    ->Args({8, 1})
    ->Args({8, 2})
    ->Args({8, 0})
    ->UseRealTime();

// One web assignment (a switch of the processing page, as a browser sends
// it) through the whole request, beside the passes it runs, done alone.
class BenchEditHost : public RemoteEditHost {
public:
    // The same engine the list was built with, so the request's passes and those of BM_PassesAlone
    // act on the same object.
    RegistryCore& registry() override { return pluginList().engine; }
};

// Element id, equals sign, new value. The same text is sent in each iteration, so after the first
// one the request repeats a value already sent.
constexpr char kAssignment[] = "237=0";

void BM_OneAssignment(benchmark::State& state) {
    PluginList& l = pluginList();
    BenchEditHost host;
    // reply below holds plain pointers into flags and text, so neither vector may be resized or
    // destroyed while it is used. The flags start at zero and are not reset between iterations.
    std::vector<uint8_t> flags(kPanelFlagCount, 0);
    std::vector<char> text(kUrlDecodeChars + 1);
    AssignmentReplyState reply{flags.data(), text.data()};
    WebReply out;
    for (auto _ : state) {
        out.clear();
        handle_update(*l.list, &host, false, kAssignment, reply, out);
        benchmark::DoNotOptimize(out.text.data());
    }
}
BENCHMARK(BM_OneAssignment)->Unit(benchmark::kMicrosecond);

void BM_PassesAlone(benchmark::State& state) {
    PluginList& l = pluginList();
    RegistryCore& core = l.engine;
    for (auto _ : state) {
        // A named lock, so it holds through all three passes until the iteration ends. It is taken
        // anew each time, so its cost is part of the result.
        const ListLock lock(l.list->listMutex());
        l.list->relayout(core);
        benchmark::DoNotOptimize(l.list->updateDependents(core, false));
        l.list->storeToEngine(core);
    }
}
BENCHMARK(BM_PassesAlone)->Unit(benchmark::kMicrosecond);

// ---- display writers ----------------------------------------------------------

constexpr int32_t kBenchWidth = 1023;
constexpr int32_t kBenchHeight = 400;
// The reader slot used throughout the writer benchmarks. WriterRig begins the ring's read and
// polls the waterfall for this slot, so a writer given another would meet a slot that was never
// prepared.
constexpr int kBenchSlot = 3;

// A square block of levels: frame i starts at value i * kFrames, so an index must stay below
// kFrames. Channels other than 0 give null. The counter stands still, so no new frame ever seems
// to arrive.
struct BenchSpectra : SpectrumSource {
    std::vector<float> frames = std::vector<float>(static_cast<size_t>(kFrames) * kFrames, 300.0f);
    int32_t frameCounter() const override { return 1000; }
    const float* frame(int32_t channel, int32_t index) const override {
        return channel == 0 ? frames.data() + static_cast<size_t>(index) * kFrames : nullptr;
    }
};

// Flat curves and a counter that never moves. readCurves writes kCurveEntries values through each
// pointer, so both buffers must hold that many.
struct BenchRf : RfDisplaySource {
    int32_t changeCounter() const override { return 1; }
    void clearHolds() override {}
    bool readCurves(float* a, float* b) override {
        std::fill(a, a + kCurveEntries, 0.01f);
        std::fill(b, b + kCurveEntries, 0.02f);
        return true;
    }
};

// The nine bands share one array for spectrum and gain; its 4096 values are half the FFT size of
// 8192. takeDisplayChanged() answers true each time, so the display never counts as unchanged.
// ring stays null until WriterRig sets it.
struct BenchBands : BandDisplaySource {
    std::vector<float> values = std::vector<float>(4096, 0.5f);
    OldSamples* ring = nullptr;
    void refreshBandDisplay(int, int64_t, int64_t) override {}
    bool takeDisplayChanged() override { return true; }
    int32_t bandCount() const override { return 9; }
    uint8_t bandHighlight(int32_t) const override { return 0; }
    const float* bandSpectrum(int32_t) const override { return values.data(); }
    const float* bandGain(int32_t) const override { return values.data(); }
    int32_t fftSize() const override { return 8192; }
    float sampleRate() const override { return 48000.0f; }
    bool hasOutputCurve() const override { return true; }
    OldSamples* meterRing(int) const override { return ring; }
};

// The writers and the displays they read, a ring of a tone at 192 kHz.
struct WriterRig {
    // The displays take addresses of the members above them, so sources, ring and levels are
    // declared first and are destroyed last.
    StageContext none{};
    OldSamples ring{none, 192000 * 4, 1};
    TextArea area;
    BenchSpectra spectra;
    BenchRf rfSource;
    BenchBands bandsSource;
    std::array<float, 512> levels{};
    std::atomic<uint8_t> changed{1};
    // Equal to the size of levels, which serves the history as both of its curves. The two numbers
    // must change together.
    std::atomic<int32_t> points{512};
    PWave wave{&area, 2612, &ring, nullptr, nullptr, false, -8192.0f, 0, 0, HostNames{}, "", ""};
    PMpx mpx{&area, 10251, &ring, 96000, 0};
    PDcWave history{
        &area, 2700, &changed, &points, levels.data(), levels.data(), nullptr, nullptr, nullptr, nullptr,
        0,     0,    0,        0};
    PSpectrum waterfall{&area, 10300, &spectra, 0};
    PRf rf{&area, 10521, &rfSource};
    PMbBands bands{&area, 10890, &bandsSource, 0, 0};
    std::unique_ptr<PPeq> peq;
    std::unique_ptr<DisplayWriters> writers = std::make_unique<DisplayWriters>();
    WriterRig() {
        init_fft();
        ring.setRate(192000.0f);
        std::vector<float> v(60000);
        // At 0.62 radians a sample and 192000 samples a second the tone lies near 18.9 kHz (0.62 /
        // 6.283 * 192000). The peak of 8000 fits 16 bits.
        for (size_t i = 0; i < v.size(); ++i) v[i] = 8000.0f * std::sin(0.62f * static_cast<float>(i));
        ring.storeSamples(v.data(), static_cast<int32_t>(v.size()), 1.0f);
        // Equal to the number of samples just stored, so the read position sits at their end.
        // Storing and publishing both come before the slot begins its read.
        ring.publishReadPosition(60000);
        ring.beginRead(kBenchSlot);
        waterfall.pollChanged(kBenchSlot);
        bandsSource.ring = &ring;
        for (size_t i = 0; i < levels.size(); ++i)
            levels[i] = 0.5f + 0.4f * std::sin(0.05f * static_cast<float>(i));
        const float values[32] = {1.0f, 2.0f, 3.0f};
        peq = std::make_unique<PPeq>(&area, 10760, 0, PeqSource{values, 32, 9, 1024, 0, -2}, 0, HostNames{},
                                     "S", "PEQ", LabelSet{});
        peq->setMeterRing(&ring);
    }
};

// One rig for BM_Writer and BM_PagePoll, built before their timed loops. What the writers keep
// from one run carries over to the next.
WriterRig& writerRig() {
    static WriterRig r;
    return r;
}

void BM_Fftw8192(benchmark::State& state) {
    // A real transform of 8192 points gives 8192 / 2 + 1 = 4097 complex values, hence the size of
    // out. FFTW's own allocator returns memory aligned for its vector code, and fftwf_free must
    // release it.
    float* in = fftwf_alloc_real(8192);
    fftwf_complex* out = fftwf_alloc_complex(4097);
    fftwf_plan plan;
    {
        // Of FFTW's calls, executing a plan is thread-safe but making and destroying one is not,
        // so both take the planner's mutex. The braces release it before the timed loop.
        const std::lock_guard<std::mutex> lock(fftw_planner_mutex());
        plan = fftwf_plan_dft_r2c_1d(8192, in, out, FFTW_ESTIMATE);
    }
    // Filled after planning, because planning with other flags than FFTW_ESTIMATE overwrites the
    // arrays. A one-dimensional real transform into a second array leaves its input intact, so
    // each iteration transforms the same tone.
    for (int i = 0; i < 8192; ++i) in[i] = std::sin(0.1f * static_cast<float>(i));
    for (auto _ : state) {
        fftwf_execute(plan);
        benchmark::DoNotOptimize(out[5][0]);
    }
    {
        const std::lock_guard<std::mutex> lock(fftw_planner_mutex());
        fftwf_destroy_plan(plan);
    }
    fftwf_free(in);
    fftwf_free(out);
}
BENCHMARK(BM_Fftw8192)->Unit(benchmark::kMicrosecond);

// The wave's 8 words a column as the reply sends them.
void columnRecord(DisplayWriters& d, int32_t columns, bool marks) {
    // Column x fills words x * 8 to x * 8 + 7, so column 2 fills 16 to 23. liveWords must hold 8
    // words for each column; with no columns nothing is written.
    for (int32_t x = 0; x < columns; ++x) d.columnWords(x, marks, &d.liveWords[static_cast<size_t>(x * 8)]);
}

void BM_Writer(benchmark::State& state) {
    WriterRig& r = writerRig();
    DisplayWriters& d = *r.writers;
    // Selects the writer by number. The cases, the names below and the range 0 to 7 at the
    // registration must stay in step, as the number also indexes kNames.
    const auto which = state.range(0);
    for (auto _ : state) {
        switch (which) {
            case 0:
                // The writer runs first, as its result is an argument: it prepares the display and
                // returns the column count, and columnRecord then turns that many columns into
                // words.
                columnRecord(d, d.writeWave(r.wave, kBenchSlot, kBenchWidth, kBenchHeight), true);
                break;
            case 1:
                columnRecord(d, d.writeMpx(r.mpx, kBenchSlot, kBenchWidth, kBenchHeight), false);
                break;
            case 2:
                columnRecord(d, d.writeLevelHistory(r.history, kBenchSlot, kBenchWidth, kBenchHeight), true);
                break;
            case 3:
                d.writeWaterfall(r.waterfall, kBenchSlot, kBenchWidth, kBenchHeight);
                break;
            case 4:
                d.writeRf(r.rf, kBenchWidth, kBenchHeight);
                break;
            case 5:
                d.bandMeter(&r.ring, kBenchSlot, 0.0f, 0);
                break;
            case 6:
                d.writeMultiband(r.bands, kBenchSlot, kBenchWidth, kBenchHeight, true);
                break;
            case 7:
                d.writePeq(*r.peq, kBenchSlot, true);
                break;
        }
        benchmark::DoNotOptimize(d.liveWords[7]);
    }
    static const char* const kNames[] = {"wave 8192", "mpx 8192",   "level history", "waterfall",
                                         "rf",        "band meter", "multiband 9",   "peq"};
    state.SetLabel(kNames[which]);
}
BENCHMARK(BM_Writer)->DenseRange(0, 7)->Unit(benchmark::kMicrosecond);

// One poll of a page with a waterfall, two band meters, an MPX spectrum and a wave.
void BM_PagePoll(benchmark::State& state) {
    WriterRig& r = writerRig();
    DisplayWriters& d = *r.writers;
    for (auto _ : state) {
        d.writeWaterfall(r.waterfall, kBenchSlot, kBenchWidth, kBenchHeight);
        d.bandMeter(&r.ring, kBenchSlot, 0.0f, 0);
        d.bandMeter(&r.ring, kBenchSlot, 0.0f, 0);
        // This record and the wave's next both start at word 0 of liveWords, so the wave
        // overwrites the spectrum's words. The work of both is still timed.
        columnRecord(d, d.writeMpx(r.mpx, kBenchSlot, kBenchWidth, kBenchHeight), false);
        columnRecord(d, d.writeWave(r.wave, kBenchSlot, kBenchWidth, kBenchHeight), true);
        benchmark::DoNotOptimize(d.liveWords[7]);
    }
}
BENCHMARK(BM_PagePoll)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace brevant

BENCHMARK_MAIN();
