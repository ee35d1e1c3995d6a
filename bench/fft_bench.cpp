// The FFT layer against direct FFTW calls of the same plans, in one run.
//
//   fft_bench [--benchmark_repetitions=5 --benchmark_report_aggregates_only=true]
//
// Before the benchmarks it reports start-up costs: init_fft (first call in
// this process), re-planning from the wisdom of those ESTIMATE plans,
// planning every order with FFTW_MEASURE and re-planning from that wisdom.
// Each benchmark is named <transform>/<variant>/<points>; at the end a table
// gives each variant's time over its reference.  "fftw" is the same ESTIMATE
// plan called directly, for the inverse with FFTW_PRESERVE_INPUT (out of
// place) plus a 1/N loop: the result the layer gives.  Those preserving and
// in-place c2r plans allocate a buffer on every call for N >= 256, which the
// layer avoids by running the destroying c2r on a scaled copy
// ("fftw_copy_destroy" is that method called directly).
#include <benchmark/benchmark.h>
#include <fftw3.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <new>
#include <random>
#include <string>
#include <utility>
#include <vector>

#if defined(__SSE__)
#include <xmmintrin.h>
#endif

#include "platform/fft/fft.h"

namespace brevant {
namespace {

constexpr int kSizes[] = {256, 4096, 16384, 65536};

struct AlignedFree {
    void operator()(float* p) const { ::operator delete[](p, std::align_val_t{64}); }
};
using Floats = std::unique_ptr<float[], AlignedFree>;

Floats make_floats(int n) {
    auto* p = static_cast<float*>(::operator new[](sizeof(float) * (n + 2), std::align_val_t{64}));
    std::mt19937 rng(20240611u);
    std::uniform_real_distribution<float> dist(-1.0f, 1.0f);
    for (int i = 0; i < n + 2; ++i) p[i] = dist(rng);
    return Floats(p);
}

int order_of(int n) {
    int order = 0;
    while ((1 << order) < n) ++order;
    return order;
}

double ms_since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

void scale(float* p, int n, float factor) {
    for (int i = 0; i < n; ++i) p[i] *= factor;
}

void scale_copy(const float* src, float* dst, int n, float factor) {
    for (int i = 0; i < n; ++i) dst[i] = src[i] * factor;
}

void set_counters(benchmark::State& state, int n) {
    const double samples = static_cast<double>(state.iterations()) * n;
    state.SetItemsProcessed(static_cast<int64_t>(samples));
    // Shown as time per sample (e.g. "2.3ns"); seconds in JSON output.
    state.counters["per_sample"] =
        benchmark::Counter(samples, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// Direct FFTW plans of one size, each on its own 64-byte aligned arrays.
struct DirectPlans {
    int n = 0;
    Floats x, spectrum, y, scratch;
    fftwf_plan forward = nullptr, forwardInPlace = nullptr;
    fftwf_plan inverse = nullptr, inverseBare = nullptr, inverseInPlace = nullptr;

    DirectPlans(int points, unsigned rigor, bool fill = true)
        : n(points), x(make_floats(n)), spectrum(make_floats(n)), y(make_floats(n)), scratch(make_floats(n)) {
        auto c = [](float* p) { return reinterpret_cast<fftwf_complex*>(p); };
        std::lock_guard<std::mutex> lock(fftw_planner_mutex());
        // MEASURE overwrites the arrays while planning: plan first, fill after.
        forward = fftwf_plan_dft_r2c_1d(n, x.get(), c(spectrum.get()), rigor);
        forwardInPlace = fftwf_plan_dft_r2c_1d(n, scratch.get(), c(scratch.get()), rigor);
        inverse = fftwf_plan_dft_c2r_1d(n, c(spectrum.get()), y.get(), rigor | FFTW_PRESERVE_INPUT);
        inverseBare = fftwf_plan_dft_c2r_1d(n, c(spectrum.get()), y.get(), rigor);
        inverseInPlace = fftwf_plan_dft_c2r_1d(n, c(scratch.get()), scratch.get(), rigor);
        for (Floats* f : {&x, &spectrum, &y, &scratch}) {
            if (!fill) break;  // planning-time measurements
            Floats fresh = make_floats(n);
            std::memcpy(f->get(), fresh.get(), sizeof(float) * (n + 2));
        }
    }
    ~DirectPlans() {
        std::lock_guard<std::mutex> lock(fftw_planner_mutex());
        for (fftwf_plan p : {forward, forwardInPlace, inverse, inverseBare, inverseInPlace})
            fftwf_destroy_plan(p);
    }
};

std::map<int, std::unique_ptr<DirectPlans>> g_estimate, g_measure;

using Body = std::function<void(benchmark::State&, int)>;

// One benchmark variant of a transform, timed against `ref` of the same
// transform and size.
struct Variant {
    std::string transform, name, ref;
    Body body;
};
std::vector<Variant> g_variants;
std::map<std::string, std::string> g_refOf;  // benchmark name -> reference name

void add(const std::string& transform, const std::string& name, const std::string& ref, Body body) {
    g_variants.push_back({transform, name, ref, std::move(body)});
}

// Interleaved by size, so a variant and its reference run close in time.
void register_variants() {
    std::vector<std::string> transforms;
    for (const Variant& v : g_variants) {
        if (std::find(transforms.begin(), transforms.end(), v.transform) == transforms.end()) {
            transforms.push_back(v.transform);
        }
    }
    for (const std::string& t : transforms) {
        for (int n : kSizes) {
            for (const Variant& v : g_variants) {
                if (v.transform != t) continue;
                const std::string size = std::to_string(n);
                const std::string name = t + '/' + v.name + '/' + size;
                if (!v.ref.empty()) g_refOf[name] = t + '/' + v.ref + '/' + size;
                Body body = v.body;
                benchmark::RegisterBenchmark(name.c_str(), [body, n](benchmark::State& state) {
                    body(state, n);
                    set_counters(state, n);
                });
            }
        }
    }
}

void register_all() {
    add("forward", "layer", "fftw", [](benchmark::State& s, int n) {
        const int order = order_of(n);
        Floats x = make_floats(n), spectrum = make_floats(n);
        for (auto _ : s) {
            fft_forward(order, x.get(), spectrum.get());
            benchmark::ClobberMemory();
        }
    });
    add("forward", "fftw", "", [](benchmark::State& s, int n) {
        for (auto _ : s) {
            fftwf_execute(g_estimate[n]->forward);
            benchmark::ClobberMemory();
        }
    });
    add("forward", "fftw_measure", "fftw", [](benchmark::State& s, int n) {
        for (auto _ : s) {
            fftwf_execute(g_measure[n]->forward);
            benchmark::ClobberMemory();
        }
    });

    // In place the data drift from run to run; flush-to-zero (set in main)
    // keeps denormals from skewing the times.
    add("forward_inplace", "layer", "fftw", [](benchmark::State& s, int n) {
        const int order = order_of(n);
        Floats buf = make_floats(n);
        for (auto _ : s) {
            fft_forward_inplace(order, buf.get());
            benchmark::ClobberMemory();
        }
    });
    add("forward_inplace", "fftw", "", [](benchmark::State& s, int n) {
        for (auto _ : s) {
            fftwf_execute(g_estimate[n]->forwardInPlace);
            benchmark::ClobberMemory();
        }
    });

    // Same result as the layer: c2r keeping its input, then 1/N.
    add("inverse", "layer", "fftw", [](benchmark::State& s, int n) {
        const int order = order_of(n);
        Floats spectrum = make_floats(n), y = make_floats(n);
        for (auto _ : s) {
            fft_inverse(order, spectrum.get(), y.get());
            benchmark::ClobberMemory();
        }
    });
    add("inverse", "layer_work", "fftw_copy_destroy", [](benchmark::State& s, int n) {
        const int order = order_of(n);
        Floats spectrum = make_floats(n), y = make_floats(n);
        float* work = alloc_fft_work_buffer();
        for (auto _ : s) {
            fft_inverse(order, spectrum.get(), y.get(), work);
            benchmark::ClobberMemory();
        }
        free_fft_work_buffer(work);
    });
    // A spectrum its caller has already scaled (as the clipper's limits
    // write it): the destroying c2r alone, which, like the bare c2r below,
    // runs on what the previous run left of its input.
    add("inverse", "layer_prescaled", "layer_work", [](benchmark::State& s, int n) {
        const int order = order_of(n);
        Floats spectrum = make_floats(n), y = make_floats(n);
        for (auto _ : s) {
            fft_inverse_prescaled(order, spectrum.get(), y.get());
            benchmark::ClobberMemory();
        }
    });
    add("inverse", "fftw", "", [](benchmark::State& s, int n) {
        DirectPlans& d = *g_estimate[n];
        const float factor = 1.0f / static_cast<float>(n);
        for (auto _ : s) {
            fftwf_execute(d.inverse);
            scale(d.y.get(), n, factor);
            benchmark::ClobberMemory();
        }
    });
    // Bare c2r: destroys its input and leaves the result scaled by N.
    add("inverse", "fftw_bare_c2r", "fftw", [](benchmark::State& s, int n) {
        for (auto _ : s) {
            fftwf_execute(g_estimate[n]->inverseBare);
            benchmark::ClobberMemory();
        }
    });
    // The other way to keep the input: scale a copy, run the destroying c2r.
    add("inverse", "fftw_copy_destroy", "fftw", [](benchmark::State& s, int n) {
        DirectPlans& d = *g_estimate[n];
        const float factor = 1.0f / static_cast<float>(n);
        for (auto _ : s) {
            scale_copy(d.x.get(), d.spectrum.get(), n + 2, factor);
            fftwf_execute(d.inverseBare);
            benchmark::ClobberMemory();
        }
    });
    add("inverse", "fftw_measure", "fftw", [](benchmark::State& s, int n) {
        DirectPlans& d = *g_measure[n];
        const float factor = 1.0f / static_cast<float>(n);
        for (auto _ : s) {
            fftwf_execute(d.inverse);
            scale(d.y.get(), n, factor);
            benchmark::ClobberMemory();
        }
    });

    add("inverse_inplace", "layer", "fftw", [](benchmark::State& s, int n) {
        const int order = order_of(n);
        Floats buf = make_floats(n);
        for (auto _ : s) {
            fft_inverse_inplace(order, buf.get());
            benchmark::ClobberMemory();
        }
    });
    add("inverse_inplace", "fftw", "", [](benchmark::State& s, int n) {
        DirectPlans& d = *g_estimate[n];
        const float factor = 1.0f / static_cast<float>(n);
        for (auto _ : s) {
            fftwf_execute(d.inverseInPlace);
            scale(d.scratch.get(), n, factor);
            benchmark::ClobberMemory();
        }
    });
}

// Plans the four aligned kinds of every order 1..16 with `rigor`; ms.
double plan_every_order(unsigned rigor) {
    const auto start = std::chrono::steady_clock::now();
    std::vector<std::unique_ptr<DirectPlans>> plans;
    for (int order = kFftMinOrder; order <= kFftMaxOrder; ++order) {
        plans.push_back(std::make_unique<DirectPlans>(1 << order, rigor, false));
    }
    return ms_since(start);
}

// Console output plus, at the end, each variant's time over "fftw".
class RatioReporter : public benchmark::ConsoleReporter {
public:
    RatioReporter() : ConsoleReporter(isatty(STDOUT_FILENO) ? OO_ColorTabular : OO_Tabular) {}

    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) {
            const std::string name = run.run_name.function_name;
            const bool median = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
            if (!median && run.run_type != Run::RT_Iteration) continue;
            if (times_.find(name) == times_.end()) order_.push_back(name);
            // A median, once there, wins over the single runs.
            if (median || !medians_) times_[name] = run.GetAdjustedCPUTime();
            medians_ = medians_ || median;
        }
        ConsoleReporter::ReportRuns(runs);
    }

    void Finalize() override {
        ConsoleReporter::Finalize();
        std::printf("\n%-34s %12s %7s   (%s CPU time per transform)\n", "benchmark", "ns", "ratio",
                    medians_ ? "median" : "single run");
        for (const std::string& name : order_) {
            const auto ref = g_refOf.find(name);
            const auto it = ref == g_refOf.end() ? times_.end() : times_.find(ref->second);
            const double t = times_[name];
            if (it != times_.end()) {
                std::printf("%-34s %12.1f %7.3f  vs %s\n", name.c_str(), t, t / it->second,
                            ref->second.c_str());
            } else {
                std::printf("%-34s %12.1f\n", name.c_str(), t);
            }
        }
    }

private:
    std::vector<std::string> order_;
    std::map<std::string, double> times_;
    bool medians_ = false;
};

}  // namespace
}  // namespace brevant

int main(int argc, char** argv) {
    using namespace brevant;
#if defined(__SSE__)
    _mm_setcsr(_mm_getcsr() | 0x8040);  // flush-to-zero, denormals-are-zero, as audio threads run
#endif
    benchmark::Initialize(&argc, argv);

    auto start = std::chrono::steady_clock::now();
    if (!init_fft()) {
        std::fprintf(stderr, "init_fft failed\n");
        return 1;
    }
    const double initMs = ms_since(start);
    // Before any MEASURE wisdom exists, so these are the layer's own plans.
    for (int n : kSizes) g_estimate[n] = std::make_unique<DirectPlans>(n, FFTW_ESTIMATE);

    // Planning from saved wisdom: export, forget, import, plan again.
    auto replan_from_wisdom = [](unsigned rigor) {
        std::unique_lock<std::mutex> lock(fftw_planner_mutex());
        char* wisdom = fftwf_export_wisdom_to_string();
        fftwf_forget_wisdom();
        const auto t = std::chrono::steady_clock::now();
        const bool ok = fftwf_import_wisdom_from_string(wisdom) != 0;
        fftwf_free(wisdom);
        lock.unlock();
        plan_every_order(rigor);
        return ok ? ms_since(t) : -1.0;
    };
    const double estimateWisdomMs = replan_from_wisdom(FFTW_ESTIMATE);
    const double measureMs = plan_every_order(FFTW_MEASURE);
    const double measureWisdomMs = replan_from_wisdom(FFTW_MEASURE);

    for (int n : kSizes) g_measure[n] = std::make_unique<DirectPlans>(n, FFTW_MEASURE);

    std::printf("init_fft, first call (ESTIMATE, orders 1..16, 10 plans each): %8.1f ms\n", initMs);
    std::printf("  ESTIMATE, 5 plans each, from imported wisdom:               %8.1f ms\n", estimateWisdomMs);
    std::printf("FFTW_MEASURE, orders 1..16, 5 plans each:                     %8.1f ms\n", measureMs);
    std::printf("  the same from imported wisdom:                              %8.1f ms\n", measureWisdomMs);
    benchmark::AddCustomContext("init_fft_ms", std::to_string(initMs));
    benchmark::AddCustomContext("estimate_from_wisdom_ms", std::to_string(estimateWisdomMs));
    benchmark::AddCustomContext("measure_planning_ms", std::to_string(measureMs));
    benchmark::AddCustomContext("measure_from_wisdom_ms", std::to_string(measureWisdomMs));

    register_all();
    register_variants();
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    g_estimate.clear();
    g_measure.clear();
    return 0;
}
