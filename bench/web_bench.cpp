// The display readers of the web remote and the window: a wave's sample
// copy beside a plain copy of as many 16-bit values (reference), and a
// level pair's eight values.  objects.js of the plug-in's list beside its
// captions formatted alone.  The panel page of "Processing" beside the
// boxes of its elements written alone.  One assignment request beside the
// passes it runs.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

#include "catalogue/bands/bands_section.h"
#include "catalogue/basic_layout.h"
#include "catalogue/bottombar/bottombar_section.h"
#include "catalogue/configuration/configuration_section.h"
#include "catalogue/detached_engine.h"
#include "catalogue/processing/processing_section.h"
#include "params/layout_params.h"
#include "params/meter_displays.h"
#include "params/param_list.h"
#include "params/wave_displays.h"
#include "remote/assignments.h"
#include "remote/objects_js.h"
#include "remote/request_dispatch.h"
#include "remote/web_pages.h"
#include "remote/widget_box.h"

namespace brevant {
namespace {

class PluginEngine : public DetachedEngine, public ConfigurationEngine {
public:
    ConfigurationValues& configurationValues() override { return values; }
    ConfigurationValues values;
};

// The plug-in's list, built once.
struct PluginList {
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
        configuration.setLayoutPasses(&layout);
        bar.setLayoutPasses(&layout);
        list = std::make_unique<ParamList>(engine, catalogue, &passes);
    }
};

PluginList& pluginList() {
    static PluginList l;
    return l;
}

void BM_ObjectsJs(benchmark::State& state) {
    ParamList& list = *pluginList().list;
    const std::atomic<bool> stopping{false};
    WebReply reply;
    for (auto _ : state) {
        int32_t counter = -1;
        reply.clear();
        write_objects_js(list, counter, stopping, reply);
        benchmark::DoNotOptimize(reply.text.data());
    }
    state.counters["bytes"] = static_cast<double>(reply.text.size());
}
BENCHMARK(BM_ObjectsJs)->Unit(benchmark::kMillisecond);

// The reference: the three caption variants of every element formatted.
void BM_CaptionsAlone(benchmark::State& state) {
    ParamList& list = *pluginList().list;
    for (auto _ : state) {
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
        write_panel_page(context, 1000, 1, 10707, 0, reply);
        benchmark::DoNotOptimize(reply.text.data());
    }
    state.counters["bytes"] = static_cast<double>(reply.text.size());
}
BENCHMARK(BM_PanelPage)->Unit(benchmark::kMillisecond);

// The reference: the boxes of the same elements, found by a plain walk.
void BM_BoxesAlone(benchmark::State& state) {
    ParamList& list = *pluginList().list;
    std::vector<std::pair<Param*, const Param*>> shown;
    for (int32_t i = list.indexOf(10707) + 1; i < list.count(); ++i) {
        Param* e = list.at(i);
        if (e == nullptr) continue;
        if (e->getType() == kTypeSubLevel || e->getType() == kTypeSubLevelOff) break;
        if (!e->isShown() || e->getType() == kTypeBr || e->getType() == kTypeBegin) continue;
        if (e->getType() == kTypeHr) {
            if (static_cast<PHr*>(e)->isCollapsible()) shown.push_back({e, nullptr});
        } else if (e->getType() == kTypeCopy) {
            if (Param* c = list.find(e->getId())) shown.push_back({c, e});
        } else {
            shown.push_back({e, nullptr});
        }
    }
    WebReply reply;
    for (auto _ : state) {
        reply.clear();
        for (auto& [e, copy] : shown) write_widget(reply, *e, false, -1, copy);
        benchmark::DoNotOptimize(reply.text.data());
    }
    state.counters["bytes"] = static_cast<double>(reply.text.size());
}
BENCHMARK(BM_BoxesAlone)->Unit(benchmark::kMillisecond);

constexpr int32_t kSamples = 8192;
const StageContext kNoOwner{};

void BM_PlainCopy16(benchmark::State& state) {
    std::vector<int16_t> from(24000, 3), to(kSamples);
    size_t at = 0;
    for (auto _ : state) {
        std::memcpy(to.data(), from.data() + at, kSamples * sizeof(int16_t));
        benchmark::DoNotOptimize(to.data());
        benchmark::ClobberMemory();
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
        for (int32_t i = 0; i < kSamples; ++i) to[static_cast<size_t>(i)] = 2 * f[i];
        benchmark::DoNotOptimize(to.data());
        benchmark::ClobberMemory();
        at = (at + 1) % 1000;
    }
    state.SetItemsProcessed(state.iterations() * kSamples);
}
BENCHMARK(BM_PlainWiden16);

// One relaxed atomic load per 16-bit sample (the ring's former layout).
void BM_AtomicCopy16(benchmark::State& state) {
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
    for (size_t i = 0; i < v.size(); ++i) v[i] = static_cast<float>(i % 3000);
    ring.storeSamples(v.data(), 24000, 1.0f);
    ring.publishReadPosition(20000);
    ring.beginRead(3);
    TextArea area;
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

void BM_DisplayTwoReadValues(benchmark::State& state) {
    auto a = std::make_unique<LevelHistory>(), b = std::make_unique<LevelHistory>();
    for (int i = 0; i < 100; ++i) {
        a->push(0.25f, 0.5f, 0.1f);
        b->push(0.3f, 0.4f, 0.2f);
    }
    a->current = 0.2f;
    b->current = 0.3f;
    TextArea area;
    PDisplayTwo d(&area, 10301, -30.0f, a.get(), b.get(), 0, 1, 4, "IN ", 4);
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
        readers.emplace_back([&, slot = 2 + k] {
            std::vector<int32_t> out(kSamples);
            while (!stop.load(std::memory_order_relaxed)) {
                for (auto& ring : rings) {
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
        const auto t0 = std::chrono::steady_clock::now();
        // As the engine does: the block into every ring, then the alignment
        // pass publishes every ring's read position.
        for (auto& ring : rings) ring->appendBlock(block.data(), 512, 0);
        for (auto& ring : rings) ring->setReadPosition(0);
        worst = std::max(
            worst, std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - t0).count());
    }
    stop = true;
    for (auto& t : readers) t.join();
    state.counters["worst_us"] = worst;
}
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
    RegistryCore& registry() override { return pluginList().engine; }
};

constexpr char kAssignment[] = "237=0";

void BM_OneAssignment(benchmark::State& state) {
    PluginList& l = pluginList();
    BenchEditHost host;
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
        const ListLock lock(l.list->listMutex());
        l.list->relayout(core);
        benchmark::DoNotOptimize(l.list->updateDependents(core, false));
        l.list->storeToEngine(core);
    }
}
BENCHMARK(BM_PassesAlone)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace brevant

BENCHMARK_MAIN();
