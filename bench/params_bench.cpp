// Caption formatting and parsing of the parameter kinds: a page repaint
// formats every visible element's caption, so these run thousands of times
// per repaint.  Reference: the same number formatted with snprintf alone.
#include <benchmark/benchmark.h>

#include <cstdio>

#include "params/params.h"

namespace brevant {
namespace {

// Gives the floor for the caption benchmarks: one snprintf into a stack buffer, with no parameter
// object involved.
void BM_SnprintfReference(benchmark::State& state) {
    char out[kTextBufferBytes];
    double v = 0.5;
    for (auto _ : state) {
        // For v = 0.5 this writes "Volume|-6.02 dB (50.0%)".
        std::snprintf(out, sizeof out, "Volume|%+.2f dB (%.1f%%)", -6.0206, v * 100.0);
        benchmark::DoNotOptimize(out);
        // The tiny step gives each pass a different argument, so the formatting cannot be folded
        // into one constant result.
        v += 1e-9;
    }
}
BENCHMARK(BM_SnprintfReference);

void BM_FloatDbLineText(benchmark::State& state) {
    // The area is declared before the element that receives its address, so it is destroyed after
    // it. Both are built ahead of the loop and stay out of the timing.
    TextArea area;
    PFloatDb level(&area, 1, 0, 2, 2, 0.5f, 2, 1, 1, 100, makeHostNames("Vol"), "S", "K",
                   makeLabelSet("Volume|%+.2f dB (%.1f%%)"));
    for (auto _ : state) benchmark::DoNotOptimize(level.lineText(0, 0));
}
BENCHMARK(BM_FloatDbLineText);

void BM_FloatLineText(benchmark::State& state) {
    TextArea area;
    PFloat f(&area, 3920, 0, 200, 24000, 120, 0, 1, makeHostNames("PeakFr1"), "S", "K",
             makeLabelSet("Peak frequency 1|%.0f Hz"), 1);
    for (auto _ : state) benchmark::DoNotOptimize(f.lineText(0, 0));
}
BENCHMARK(BM_FloatLineText);

void BM_EnumLineText(benchmark::State& state) {
    static const EnumOption options[] = {{0, "Auto detect", "Auto detect", 0, 0}, {1, "No", "No", 0, 0}};
    TextArea area;
    PEnum e(&area, 2713, options, false, 2, 10, 1, makeHostNames("VIRTMACH"), "S", "K",
            makeLabelSet("Running in a virtual machine|%s"));
    // Here the label takes a string through %s, so no number formatting is asked of the label
    // itself.
    for (auto _ : state) benchmark::DoNotOptimize(e.lineText(0, 0));
}
BENCHMARK(BM_EnumLineText);

void BM_FloatParseUserText(benchmark::State& state) {
    TextArea area;
    PFloat f(&area, 3920, 0, 200, 24000, 120, 1, 1, HostNames{}, "S", "K", makeLabelSet("Peak|%.1f Hz"), 1);
    // The same text is parsed on every pass, so only the first can move the element away from its
    // starting value.
    for (auto _ : state) {
        f.parseUserText("123.4 Hz");
        benchmark::DoNotOptimize(f.rawValue());
    }
}
BENCHMARK(BM_FloatParseUserText);

void BM_FloatSettingsRoundTrip(benchmark::State& state) {
    TextArea area;
    PFloat f(&area, 3920, 0, 200, 24000, 123.456f, 3, 1, HostNames{}, "S", "K", makeLabelSet("Peak|%.1f Hz"),
             1);
    for (auto _ : state) {
        // The text goes straight back into the element it came from, so each pass starts from the
        // value the previous one restored.
        const char* text = f.valueToText(0);
        f.valueFromText(0, text);
        benchmark::DoNotOptimize(f.rawValue());
    }
}
BENCHMARK(BM_FloatSettingsRoundTrip);

}  // namespace
}  // namespace brevant

BENCHMARK_MAIN();
