// FFT and DFT layer against a naive double-precision DFT, plus layout,
// alignment, threading and failure behaviour.
#include "platform/fft/fft.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <complex>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <latch>
#include <memory>
#include <mutex>
#include <new>
#include <numbers>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "platform/fft/fft_internal.h"
#include "platform/fft/fft_testing.h"
#include "platform/fft/real_dft.h"
#include "platform/log/error_state.h"
#include "tests/support/signal_measure.h"

// Allocation counter: the transforms run on audio threads and must not
// allocate.  Sanitizer runtimes own malloc, so it exists only without them.
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
#define BREVANT_COUNT_ALLOCATIONS 1
namespace {
// One counter for each thread, so a test reads what its own thread allocated and other threads
// cannot disturb the difference it takes.
thread_local int t_allocations = 0;
}
extern "C" {
// glibc's own entry points. The replacements below must call these, since calling malloc from
// inside malloc would recurse without end.
void* __libc_malloc(size_t);
void* __libc_calloc(size_t, size_t);
void* __libc_realloc(void*, size_t);
void* __libc_memalign(size_t, size_t);
// Defined in the program, this takes the place of the C library's malloc for shared libraries too,
// so allocations inside FFTW are counted. free needs no replacement, because the memory still
// comes from glibc's heap.
void* malloc(size_t n) {
    ++t_allocations;
    return __libc_malloc(n);
}
void* calloc(size_t count, size_t n) {
    ++t_allocations;
    return __libc_calloc(count, n);
}
void* realloc(void* p, size_t n) {
    ++t_allocations;
    return __libc_realloc(p, n);
}
void* memalign(size_t alignment, size_t n) {
    ++t_allocations;
    return __libc_memalign(alignment, n);
}
void* aligned_alloc(size_t alignment, size_t n) {
    ++t_allocations;
    return __libc_memalign(alignment, n);
}
// Reports failure through its return value, unlike the others, so a null result is turned into
// ENOMEM.
int posix_memalign(void** p, size_t alignment, size_t n) {
    ++t_allocations;
    *p = __libc_memalign(alignment, n);
    return *p != nullptr ? 0 : ENOMEM;
}
}
#endif

namespace brevant {
namespace {

// 64-byte aligned, zeroed, with 16 spare floats so a view may start later.
struct AlignedFree {
    // Memory from the aligned operator new[] must go back through the aligned operator delete[]
    // with the same alignment; the default deleter of unique_ptr would not do that.
    void operator()(float* p) const { ::operator delete[](p, std::align_val_t{64}); }
};
using Floats = std::unique_ptr<float[], AlignedFree>;

// The 16 spare floats let get() + 1 still hold the full n floats, and the n + 2 of a spectrum when
// n + 2 was asked for. Zeroing them gives every later comparison defined values to read.
Floats make_floats(int n) {
    const int total = n + 16;
    auto* p = static_cast<float*>(::operator new[](sizeof(float) * total, std::align_val_t{64}));
    std::fill_n(p, total, 0.0f);
    return Floats(p);
}

// The generator is built anew from the seed, so equal seeds and lengths give equal noise in every
// call.
void fill_noise(float* x, int n, uint32_t seed) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> dist(-1.0f, 1.0f);
    for (int i = 0; i < n; ++i) x[i] = dist(rng);
}

// A random spectrum a real signal can have: bin 0 (and bin n/2 for even n)
// real.
void fill_spectrum(float* s, int n, uint32_t seed) {
    // Fills n + 2 floats whatever the parity of n. For even n that is exactly the bins, 482 floats
    // for n = 480; for odd n it is one more than they use, 5 floats for n = 3 whose two bins take
    // 4.
    fill_noise(s, n + 2, seed);
    s[1] = 0.0f;
    // Bin n/2 exists for even n alone. Its imaginary part is float n + 1: for n = 8 that is s[9],
    // the last of ten.
    if (n % 2 == 0) s[n + 1] = 0.0f;
}

// The bins a real signal needs, the rest being their conjugates: 8 samples give 5 bins, 3 give 2,
// and 1 gives 1.
int bin_count(int n) {
    return n / 2 + 1;
}

// Up to 64 indices spread over 0..last, both ends included.
std::vector<int> spread(int last) {
    std::vector<int> out;
    if (last < 64) {
        for (int i = 0; i <= last; ++i) out.push_back(i);
    } else {
        // From last = 64 on the step is larger than 1, so no index comes twice. For last = 100 the
        // list begins 0, 1, 3 and its 64th entry is exactly 100.
        for (int i = 0; i < 64; ++i) out.push_back(static_cast<int>(int64_t{i} * last / 63));
    }
    return out;
}

// exp(2 pi i j / n) for j = 0..n-1, indexed by (k t) mod n so no large angles.
struct Twiddles {
    explicit Twiddles(int n) : c(n), s(n) {
        for (int j = 0; j < n; ++j) {
            const double a = 2.0 * std::numbers::pi * j / n;
            c[j] = std::cos(a);
            s[j] = std::sin(a);
        }
    }
    std::vector<double> c, s;
};

// Forward sum of x[t] exp(-2 pi i k t / n). j follows (k t) mod n by addition, and one subtraction
// is enough because k must be below n: with n = 8 and k = 3 it runs 0, 3, 6, 1, 4.
std::complex<double> naive_bin(const Twiddles& w, const float* x, int n, int k) {
    double re = 0.0, im = 0.0;
    int j = 0;
    for (int t = 0; t < n; ++t) {
        re += x[t] * w.c[j];
        im -= x[t] * w.s[j];
        j += k;
        if (j >= n) j -= n;
    }
    return {re, im};
}

// Inverse of a packed spectrum at time t, scaled by 1/n.
double naive_sample(const Twiddles& w, const float* s, int n, int t) {
    // Bin 0 enters with its real part alone; s[1] is not read.
    double y = s[0];
    const int last = n / 2;
    int j = 0;
    for (int k = 1; k <= last; ++k) {
        j += t;
        if (j >= n) j -= n;
        // A bin stands for itself and its conjugate mirror, hence the weight 2. Bin n/2 is its own
        // mirror: for n = 8 bins 1 to 3 weigh 2 and bin 4 weighs 1, while for n = 3 no bin but 0
        // is single.
        const double weight = (2 * k == n) ? 1.0 : 2.0;
        y += weight * (s[2 * k] * w.c[j] - s[2 * k + 1] * w.s[j]);
    }
    return y / n;
}

// Error relative to the reference's own level, so one bound serves every length. If both signals
// are all zero the result is NaN, which fails an EXPECT_LT instead of passing it.
double rms_ratio(const float* got, const float* want, int n) {
    double e = 0.0, r = 0.0;
    for (int i = 0; i < n; ++i) {
        e += (double{got[i]} - want[i]) * (double{got[i]} - want[i]);
        r += double{want[i]} * want[i];
    }
    return std::sqrt(e / r);
}

double max_abs(const float* x, int n) {
    double m = 0.0;
    for (int i = 0; i < n; ++i) m = std::max(m, std::fabs(double{x[i]}));
    return m;
}

// One transform under test: an FFT order, or a RealDft of any length.
struct Subject {
    std::string name;
    // Samples in the time signal; the packed spectrum takes up to n + 2 floats, so in-place
    // buffers must be that long.
    int n = 0;
    int order = 0;  // 0: `dft`
    // Null when `order` is set. It is shared, so copies of a Subject use the same RealDft and its
    // plans.
    std::shared_ptr<RealDft> dft;

    // RealDft::forward has no work parameter, so for a DFT subject `work` is dropped here, while
    // the other three calls pass it on for both kinds.
    bool forward(const float* s, float* d, float* work = nullptr) const {
        return order != 0 ? fft_forward(order, s, d, work) : dft->forward(s, d);
    }
    bool forward_inplace(float* b, float* work = nullptr) const {
        return order != 0 ? fft_forward_inplace(order, b, work) : dft->forward_inplace(b, work);
    }
    bool inverse(const float* s, float* d, float* work = nullptr) const {
        return order != 0 ? fft_inverse(order, s, d, work) : dft->inverse(s, d, work);
    }
    bool inverse_inplace(float* b, float* work = nullptr) const {
        return order != 0 ? fft_inverse_inplace(order, b, work) : dft->inverse_inplace(b, work);
    }
};

// Built once, at the first call, and reused by the tests that loop over every transform. That
// first call also runs init_fft, so a test that uses subjects() need not call it, and a failure is
// recorded in whichever test came first.
const std::vector<Subject>& subjects() {
    static const std::vector<Subject> all = [] {
        EXPECT_TRUE(init_fft());
        std::vector<Subject> v;
        for (int order = kFftMinOrder; order <= kFftMaxOrder; ++order) {
            v.push_back({"fft order " + std::to_string(order), 1 << order, order, nullptr});
        }
        // A single sample, an odd length, a highly composite one, a prime (1009), and two lengths
        // that are 3 times a power of two.
        for (int n : {1, 3, 480, 1009, 3072, 6144}) {
            auto dft = std::make_shared<RealDft>();
            EXPECT_TRUE(dft->set_length(n));
            v.push_back({"dft length " + std::to_string(n), n, 0, dft});
        }
        return v;
    }();
    return all;
}

// Pairs the buffers of alloc_fft_work_buffer with their own release function; unique_ptr does not
// call it for a null pointer.
struct WorkFree {
    void operator()(float* p) const { free_fft_work_buffer(p); }
};

// Returns the scratch buffers when a test ends, even on a failed assertion.
struct ScratchHeld {
    ScratchHeld() { hold_fft_scratch_for_tests(true); }
    ~ScratchHeld() { hold_fft_scratch_for_tests(false); }
};

// Out of place, and in place on work, on a borrowed buffer and on the
// fallback plan.
TEST(Fft, ForwardMatchesNaiveDft) {
    // One buffer serves every subject, as it holds 65538 floats and the longest subject's spectrum
    // is 65536 + 2.
    std::unique_ptr<float, WorkFree> work(alloc_fft_work_buffer());
    for (const Subject& sub : subjects()) {
        SCOPED_TRACE(sub.name);
        const int n = sub.n;
        Floats x = make_floats(n), out = make_floats(n + 2);
        fill_noise(x.get(), n, 1234u + n);
        ASSERT_TRUE(sub.forward(x.get(), out.get()));
        std::vector<Floats> results;
        // Mode 0 hands in `work`, mode 1 lets the transform borrow a scratch buffer, and mode 2
        // holds those buffers back so that the fallback has to run. `held` gives them back at the
        // end of each pass.
        for (int mode = 0; mode < 3; ++mode) {
            Floats buf = make_floats(n + 2);
            std::copy_n(x.get(), n, buf.get());
            std::optional<ScratchHeld> held;
            if (mode == 2) held.emplace();
            ASSERT_TRUE(sub.forward_inplace(buf.get(), mode == 0 ? work.get() : nullptr));
            results.push_back(std::move(buf));
        }

        const Twiddles w(n);
        // The naive sum costs n steps a bin, so at most 64 bins are checked; the first and the
        // last, where packing is special, are among them.
        const std::vector<int> bins = spread(bin_count(n) - 1);
        std::vector<std::complex<double>> ref;
        double power = 0.0;
        for (int k : bins) {
            ref.push_back(naive_bin(w, x.get(), n, k));
            power += std::norm(ref.back());
        }
        // The worst error is measured against the RMS of the reference bins. Dividing by each
        // bin's own size would make a bin that happens to be near zero fail on ordinary rounding.
        const double rms = std::sqrt(power / bins.size());
        for (const float* got : {out.get(), results[0].get(), results[1].get(), results[2].get()}) {
            double worst = 0.0;
            for (size_t i = 0; i < bins.size(); ++i) {
                const std::complex<double> g(got[2 * bins[i]], got[2 * bins[i] + 1]);
                worst = testing::worse_of(worst, std::abs(g - ref[i]));
            }
            EXPECT_LT(worst / rms, 1e-5);
        }
    }
}

// Out of place and in place, on scratch (work or borrowed) and on the
// fallback plans.
TEST(Fft, InverseMatchesNaiveDft) {
    std::unique_ptr<float, WorkFree> work(alloc_fft_work_buffer());
    for (const Subject& sub : subjects()) {
        SCOPED_TRACE(sub.name);
        const int n = sub.n;
        Floats spectrum = make_floats(n + 2);
        fill_spectrum(spectrum.get(), n, 99u + n);
        std::vector<Floats> results;
        // The numbering differs from the forward test: mode 0 borrows scratch, mode 1 uses `work`,
        // mode 2 runs the fallback. Each mode adds two results, out of place first, so "result 5"
        // in a failure is mode 2 in place.
        for (int mode = 0; mode < 3; ++mode) {
            // The in-place buffer starts as a spectrum and so needs n + 2 floats, although just n
            // samples come back.
            Floats out = make_floats(n), buf = make_floats(n + 2);
            std::copy_n(spectrum.get(), n + 2, buf.get());
            float* w = mode == 1 ? work.get() : nullptr;
            std::optional<ScratchHeld> held;
            if (mode == 2) held.emplace();
            ASSERT_TRUE(sub.inverse(spectrum.get(), out.get(), w));
            ASSERT_TRUE(sub.inverse_inplace(buf.get(), w));
            results.push_back(std::move(out));
            results.push_back(std::move(buf));
        }

        const Twiddles w(n);
        const std::vector<int> times = spread(n - 1);
        std::vector<double> ref;
        double power = 0.0;
        for (int t : times) {
            ref.push_back(naive_sample(w, spectrum.get(), n, t));
            power += ref.back() * ref.back();
        }
        const double rms = std::sqrt(power / times.size());
        for (size_t r = 0; r < results.size(); ++r) {
            double worst = 0.0;
            for (size_t i = 0; i < times.size(); ++i) {
                worst = testing::worse_of(worst, std::fabs(results[r][times[i]] - ref[i]));
            }
            EXPECT_LT(worst / rms, 1e-5) << "result " << r;
        }
    }
}

// A spectrum scaled by its caller gives the bits of the inverse's own
// scaled copy through the same work buffer, at every order.
TEST(Fft, PrescaledInverseGivesTheWorkBuffersBits) {
    ASSERT_TRUE(init_fft());
    std::unique_ptr<float, WorkFree> work(alloc_fft_work_buffer());
    std::unique_ptr<float, WorkFree> mine(alloc_fft_work_buffer());
    for (int order = kFftMinOrder; order <= kFftMaxOrder; ++order) {
        const int n = 1 << order;
        Floats spectrum = make_floats(n + 2), a = make_floats(n), b = make_floats(n);
        fill_spectrum(spectrum.get(), n, 7u + static_cast<unsigned>(n));
        ASSERT_TRUE(fft_inverse(order, spectrum.get(), a.get(), work.get()));
        const float s = 1.0f / static_cast<float>(n);
        // Multiplies by the rounded 1/n instead of dividing by n. The comparison below is on bits,
        // so the caller's scaling has to be the same operation the inverse applies. All n + 2
        // floats are scaled, the last bin included.
        for (int i = 0; i < n + 2; ++i) mine.get()[i] = spectrum.get()[i] * s;
        ASSERT_TRUE(fft_inverse_prescaled(order, mine.get(), b.get()));
        ASSERT_EQ(std::memcmp(a.get(), b.get(), sizeof(float) * static_cast<size_t>(n)), 0) << order;
    }
    Floats x = make_floats(8);
    // Order 3 with separate buffers is transformed in the loop tests, so what is refused here is
    // one pointer as both source and destination.
    EXPECT_FALSE(fft_inverse_prescaled(3, x.get(), x.get()));
    // x is far too short for this order, so the refusal must come before any float is touched.
    EXPECT_FALSE(fft_inverse_prescaled(kFftMaxOrder + 1, x.get(), mine.get()));
}

TEST(Fft, RoundTripRestoresSignalAndKeepsInputs) {
    std::unique_ptr<float, WorkFree> work(alloc_fft_work_buffer());
    for (const Subject& sub : subjects()) {
        SCOPED_TRACE(sub.name);
        const int n = sub.n;
        Floats x = make_floats(n), spectrum = make_floats(n + 2), y = make_floats(n);
        Floats buf = make_floats(n + 2);
        fill_noise(x.get(), n, 7u + n);
        const std::vector<float> xCopy(x.get(), x.get() + n);

        ASSERT_TRUE(sub.forward(x.get(), spectrum.get()));
        EXPECT_TRUE(std::equal(xCopy.begin(), xCopy.end(), x.get()));
        // Taken after the forward and compared after each inverse. A half-length inverse that used
        // its source as scratch would show up here, and the next mode would otherwise start from a
        // spoiled spectrum.
        const std::vector<float> specCopy(spectrum.get(), spectrum.get() + n + 2);
        for (int mode = 0; mode < 3; ++mode) {
            SCOPED_TRACE(mode == 0 ? "borrowed scratch" : mode == 1 ? "work" : "fallback");
            std::optional<ScratchHeld> held;
            if (mode == 2) held.emplace();
            // Cleared so that an inverse which returns true without writing cannot pass on the
            // previous mode's samples.
            std::fill_n(y.get(), n, 0.0f);
            ASSERT_TRUE(sub.inverse(spectrum.get(), y.get(), mode == 1 ? work.get() : nullptr));
            EXPECT_TRUE(std::equal(specCopy.begin(), specCopy.end(), spectrum.get()))
                << "inverse changed its input";
            EXPECT_LT(rms_ratio(y.get(), x.get(), n), 1e-6);
        }

        std::copy_n(x.get(), n, buf.get());
        ASSERT_TRUE(sub.forward_inplace(buf.get()));
        ASSERT_TRUE(sub.inverse_inplace(buf.get()));
        EXPECT_LT(rms_ratio(buf.get(), x.get(), n), 1e-6);
    }
}

// In place with a work buffer: the bits of the out-of-place transform,
// whatever the buffer held past the signal; a work buffer that is the
// signal itself, or (for the DFT) overlaps it, gives the result without it.
TEST(Fft, InPlaceWithWorkGivesTheOutOfPlaceResult) {
    for (const Subject& sub : subjects()) {
        SCOPED_TRACE(sub.name);
        const int n = sub.n;
        // Compares whole bins: n + 2 floats for even n, n + 1 for odd n. For n = 3 that is 4
        // floats or 16 bytes, and the fifth float belongs to no bin.
        const size_t spectrumBytes = sizeof(float) * static_cast<size_t>(2 * bin_count(n));
        Floats x = make_floats(n), ref = make_floats(n + 2), work = make_floats(n + 2);
        fill_noise(x.get(), n, 31u + n);
        ASSERT_TRUE(sub.forward(x.get(), ref.get()));

        Floats buf = make_floats(n + 2);
        std::copy_n(x.get(), n, buf.get());
        // The two floats past the signal are room for the last bin, not input. With 7 in them, a
        // transform that read them would differ from `ref`.
        buf[n] = buf[n + 1] = 7.0f;
        ASSERT_TRUE(sub.forward_inplace(buf.get(), work.get()));
        EXPECT_EQ(std::memcmp(buf.get(), ref.get(), spectrumBytes), 0) << "separate work";

        std::copy_n(x.get(), n, buf.get());
        ASSERT_TRUE(sub.forward_inplace(buf.get(), nullptr));
        // The reference for the next step is the in-place transform without work, not `ref`: the
        // paths use different plans, whose last bits may differ.
        const std::vector<float> plain(buf.get(), buf.get() + n + 2);
        std::copy_n(x.get(), n, buf.get());
        ASSERT_TRUE(sub.forward_inplace(buf.get(), buf.get()));
        EXPECT_EQ(std::memcmp(buf.get(), plain.data(), spectrumBytes), 0) << "work is the buffer";

        // The inverse with its source as work keeps the source.
        Floats y = make_floats(n), yPlain = make_floats(n);
        // Made without work, so that the call below, which gets its own source as work, can be
        // compared with it bit for bit.
        ASSERT_TRUE(sub.inverse(ref.get(), yPlain.get()));
        const std::vector<float> refCopy(ref.get(), ref.get() + n + 2);
        ASSERT_TRUE(sub.inverse(ref.get(), y.get(), ref.get()));
        EXPECT_EQ(std::memcmp(ref.get(), refCopy.data(), spectrumBytes), 0) << "inverse changed its input";
        EXPECT_EQ(std::memcmp(y.get(), yPlain.get(), sizeof(float) * static_cast<size_t>(n)), 0);

        if (sub.order == 0) {
            // The signal's n + 2 floats start at 0 and the work area's at 2, so all but two floats
            // of each overlap. For n = 480 they are floats 0 to 481 and 2 to 483 of the 966 asked
            // for.
            Floats both = make_floats(2 * n + 6);
            std::copy_n(x.get(), n, both.get());
            ASSERT_TRUE(sub.forward_inplace(both.get(), both.get() + 2));
            EXPECT_LT(rms_ratio(both.get(), ref.get(), 2 * bin_count(n)), 1e-6) << "overlapping work";
        }
    }
}

// Longer than the borrowed scratch buffers: the inverse runs without them.
TEST(RealDft, InverseLongerThanTheScratchBuffers) {
    ASSERT_TRUE(init_fft());
    // The tested work size is 65538 floats, which a spectrum of 70002 exceeds.
    constexpr int n = 70000;
    RealDft dft;
    ASSERT_TRUE(dft.set_length(n));
    Floats x = make_floats(n), spectrum = make_floats(n + 2), y = make_floats(n);
    fill_noise(x.get(), n, 5u);
    ASSERT_TRUE(dft.forward(x.get(), spectrum.get()));
    ASSERT_TRUE(dft.inverse(spectrum.get(), y.get()));
    EXPECT_LT(rms_ratio(y.get(), x.get(), n), 1e-6);
    // Overwrites the spectrum with the signal, so this comes after the out-of-place inverse that
    // still needs it.
    ASSERT_TRUE(dft.inverse_inplace(spectrum.get()));
    EXPECT_LT(rms_ratio(spectrum.get(), x.get(), n), 1e-6);
}

// A cosine at bin k lands on re(k) only, a sine on im(k) with a negative sign;
// bin 0 and bin n/2 have an exactly zero imaginary part.
TEST(Fft, PackedLayoutBinByBin) {
    for (const Subject& sub : subjects()) {
        SCOPED_TRACE(sub.name);
        const int n = sub.n;
        const int last = bin_count(n) - 1;
        // The peaks grow with n, so the absolute tolerance does too: for n = 480 it is about
        // 0.00096 against a peak of 240 or 480.
        const double tol = 2e-6 * n + 1e-6;
        Floats x = make_floats(n), out = make_floats(n + 2);
        // Short lengths give duplicates and bins that do not exist. For n = 1 the list is 0, 1, 0,
        // -1, 0; sorting and unique leave -1, 0, 1, and the range check in the loop keeps 0.
        std::vector<int> ks = {0, 1, n / 4, last - 1, last};
        std::sort(ks.begin(), ks.end());
        ks.erase(std::unique(ks.begin(), ks.end()), ks.end());
        for (int k : ks) {
            if (k < 0 || k > last) continue;
            for (bool sine : {false, true}) {
                // True for bin 0 and, when n is even, bin n/2. A sine there is zero at every
                // sample, so there is no peak to look for and the case is skipped.
                const bool realBin = (2 * int64_t{k}) % n == 0;
                if (sine && realBin) continue;
                for (int t = 0; t < n; ++t) {
                    // Reducing k t modulo n before the division keeps the angle below 2 pi, where
                    // sin and cos lose no accuracy to a large argument.
                    const double a = 2.0 * std::numbers::pi * ((int64_t{k} * t) % n) / n;
                    x[t] = static_cast<float>(sine ? std::sin(a) : std::cos(a));
                }
                ASSERT_TRUE(sub.forward(x.get(), out.get()));
                const int peak = 2 * k + (sine ? 1 : 0);
                // For n = 8 and k = 1 the cosine gives 4 in float 2 and the sine -4 in float 3. A
                // cosine at bin 0 or 4 has no mirror bin to share with and gives the full 8.
                const double want = sine ? -n / 2.0 : (realBin ? n : n / 2.0);
                for (int i = 0; i < 2 * (last + 1); ++i) {
                    const double expect = i == peak ? want : 0.0;
                    ASSERT_NEAR(out[i], expect, tol)
                        << "k " << k << (sine ? " sine" : " cosine") << ", float " << i;
                }
            }
        }
        fill_noise(x.get(), n, 5u);
        ASSERT_TRUE(sub.forward(x.get(), out.get()));
        // An exact comparison on noise, unlike the tolerance above: callers may rely on these two
        // floats being zero, not merely small.
        EXPECT_EQ(out[1], 0.0f);
        if (n % 2 == 0) {
            EXPECT_EQ(out[n + 1], 0.0f);
        }
    }
}

// The imaginary parts of bins 0 and N/2 are no part of a real spectrum: the
// inverse reads them as 0, on its own path and on the fallback.
TEST(Fft, InverseReadsTheRealBinsImaginaryPartsAsZero) {
    ASSERT_TRUE(init_fft());
    std::unique_ptr<float, WorkFree> work(alloc_fft_work_buffer());
    for (int order = kFftMinOrder; order <= kFftMaxOrder; ++order) {
        const int n = 1 << order;
        Floats clean = make_floats(n + 2), dirty = make_floats(n + 2);
        fill_spectrum(clean.get(), n, 11u + static_cast<unsigned>(n));
        clean[1] = clean[n + 1] = 0.0f;
        std::copy_n(clean.get(), n + 2, dirty.get());
        // Large values, so that even a small leak into the samples changes bits. n is even for
        // every order, so both real bins exist.
        dirty[1] = 1000.0f;
        dirty[n + 1] = -1000.0f;
        for (const bool fallback : {false, true}) {
            std::optional<ScratchHeld> held;
            if (fallback) held.emplace();
            Floats a = make_floats(n), b = make_floats(n);
            // The fallback needs both conditions: no work buffer given and the scratch buffers
            // held back. Both calls take the same path, which allows a comparison on bits.
            ASSERT_TRUE(fft_inverse(order, clean.get(), a.get(), fallback ? nullptr : work.get()));
            ASSERT_TRUE(fft_inverse(order, dirty.get(), b.get(), fallback ? nullptr : work.get()));
            EXPECT_EQ(std::memcmp(a.get(), b.get(), sizeof(float) * static_cast<size_t>(n)), 0)
                << "order " << order << (fallback ? ", fallback" : "");
        }
    }
}

// Buffers one float off the 16-byte grid run the unaligned plans.
TEST(Fft, MisalignedBuffersGiveTheAlignedResult) {
    for (const Subject& sub : subjects()) {
        SCOPED_TRACE(sub.name);
        const int n = sub.n;
        Floats x = make_floats(n), spectrum = make_floats(n + 2);
        fill_noise(x.get(), n, 31u);
        fill_spectrum(spectrum.get(), n, 32u);
        Floats wantF = make_floats(n + 2), wantI = make_floats(n);
        ASSERT_TRUE(sub.forward(x.get(), wantF.get()));
        ASSERT_TRUE(sub.inverse(spectrum.get(), wantI.get()));
        // Relative to the largest reference value, since aligned and unaligned plans may round
        // differently and bits cannot be compared.
        const double tolF = 1e-6 * max_abs(wantF.get(), n + 2);
        const double tolI = 1e-6 * max_abs(wantI.get(), n);

        // Offsets of source, destination and scratch (-1: no scratch).
        const int offsets[][3] = {{1, 0, -1}, {0, 1, -1}, {1, 1, -1}, {0, 0, 1}, {0, 1, 0}, {1, 1, 1}};
        // One float is 4 bytes, so offset 1 takes a pointer off the 16-byte grid. The six rows
        // shift source, destination and scratch alone and together; for DFT subjects the forward
        // ignores the scratch entry.
        for (const auto& o : offsets) {
            SCOPED_TRACE("offsets " + std::to_string(o[0]) + "/" + std::to_string(o[1]) + "/" +
                         std::to_string(o[2]));
            Floats src = make_floats(n + 2), dst = make_floats(n + 2), work = make_floats(n + 2);
            float* w = o[2] < 0 ? nullptr : work.get() + o[2];
            std::copy_n(x.get(), n, src.get() + o[0]);
            ASSERT_TRUE(sub.forward(src.get() + o[0], dst.get() + o[1], w));
            for (int i = 0; i < n + 2; ++i) ASSERT_NEAR(dst[o[1] + i], wantF[i], tolF) << i;

            std::copy_n(spectrum.get(), n + 2, src.get() + o[0]);
            ASSERT_TRUE(sub.inverse(src.get() + o[0], dst.get() + o[1], w));
            for (int i = 0; i < n; ++i) ASSERT_NEAR(dst[o[1] + i], wantI[i], tolI) << i;
        }
        Floats buf = make_floats(n + 2);
        std::copy_n(x.get(), n, buf.get() + 1);
        ASSERT_TRUE(sub.forward_inplace(buf.get() + 1));
        for (int i = 0; i < n + 2; ++i) ASSERT_NEAR(buf[1 + i], wantF[i], tolF) << i;
        std::copy_n(spectrum.get(), n + 2, buf.get() + 1);
        ASSERT_TRUE(sub.inverse_inplace(buf.get() + 1));
        for (int i = 0; i < n; ++i) ASSERT_NEAR(buf[1 + i], wantI[i], tolI) << i;
    }
}

// Results of every transform path of one size, for bitwise comparison
// (each path has its own plan, and plans may round differently).
struct Expected {
    int n = 0;
    // The inputs come first, then one result for each path: forward apart and in place, then
    // inverse apart without work, apart with work, and in place.
    std::vector<float> x, spectrum, fwd, fwdIn, inv, invWork, invIn;
};

// Runs every path on fresh aligned buffers.
void run_all(const Subject& sub, const std::vector<float>& x, const std::vector<float>& spectrum,
             Expected& out) {
    const int n = sub.n;
    Floats src = make_floats(n + 2), dst = make_floats(n + 2), work = make_floats(n + 2);
    std::copy(x.begin(), x.end(), src.get());
    sub.forward(src.get(), dst.get());
    out.fwd.assign(dst.get(), dst.get() + n + 2);
    // The order of calls matters. This one overwrites the signal in src, so the out-of-place
    // forward ran before it and the spectrum is copied in after it. The two out-of-place inverses
    // leave src as it is, and the in-place inverse, which destroys it, comes last.
    sub.forward_inplace(src.get());
    out.fwdIn.assign(src.get(), src.get() + n + 2);
    std::copy(spectrum.begin(), spectrum.end(), src.get());
    sub.inverse(src.get(), dst.get());
    out.inv.assign(dst.get(), dst.get() + n);
    sub.inverse(src.get(), dst.get(), work.get());
    out.invWork.assign(dst.get(), dst.get() + n);
    sub.inverse_inplace(src.get());
    out.invIn.assign(src.get(), src.get() + n);
}

Expected expected_for(const Subject& sub, uint32_t seed) {
    Expected e;
    e.n = sub.n;
    e.x.resize(e.n);
    e.spectrum.resize(e.n + 2);
    fill_noise(e.x.data(), e.n, seed);
    fill_spectrum(e.spectrum.data(), e.n, seed + 1);
    // e supplies the inputs and receives the results at once. That works because run_all assigns
    // just the result vectors and leaves x, spectrum and n alone.
    run_all(sub, e.x, e.spectrum, e);
    return e;
}

// The number of paths, 0 to 5, whose result differs from `want`. Each path is compared with its
// own earlier result, not with another path's.
int mismatches(const Subject& sub, const Expected& want) {
    Expected got;
    run_all(sub, want.x, want.spectrum, got);
    return (got.fwd != want.fwd) + (got.fwdIn != want.fwdIn) + (got.inv != want.inv) +
           (got.invWork != want.invWork) + (got.invIn != want.invIn);
}

// The pass between FFTW's half-length spectrum and the real one runs in
// vectors of 16, 8 or 4 floats, as far as the processor allows: every
// width gives the same bits, in the bins each width leaves to the next.
// The pruned forms against the full transforms, bit for bit: random
// spectra zero outside the band (the inverse), random signals with only
// the kept bins compared (the forward), bands at the edges, across the
// middle bin and the whole spectrum; in place and apart, with and without
// a work buffer; with the pruned pass in vectors of 16 and of 8 floats.
TEST(Fft, PrunedTransformsGiveTheFullTransformsBits) {
    ASSERT_TRUE(init_fft());
    std::unique_ptr<float, WorkFree> work(alloc_fft_work_buffer());
    uint32_t seed = 90u;
    for (const int floats : {16, 8})
        for (int order = 2; order <= 14; ++order) {
            // The limit stays in force across calls until it is set again, which is why the test
            // ends by setting it to 16.
            limit_fft_vector_floats_for_tests(floats);
            const int n = 1 << order, h = n / 2;
            // Half-open ranges of bins out of h + 1. For order 14, h / 4 - 3 to h / 4 + 61 is 2045
            // to 2109, 64 bins that start off any vector boundary. {-4, n} runs past both ends.
            const int bands[][2] = {
                {0, h + 1},         {0, h / 4 + 1}, {1, 2},         {h / 4 - 3, h / 4 + 61},
                {h / 2, h / 2 + 1}, {h / 3, h - 5}, {h - 2, h + 1}, {-4, n}};
            for (const auto& band : bands) {
                // The transforms get the raw band and have to clamp it themselves; this is the
                // clamp they are held to. Small orders need it too: for order 2, h is 2 and {h /
                // 3, h - 5} is {0, -3}, which becomes the empty band 0 to 0.
                const int first = std::clamp(band[0], 0, h + 1), end = std::clamp(band[1], first, h + 1);
                SCOPED_TRACE(::testing::Message()
                             << floats << " floats, order " << order << " bins " << first << ".." << end);
                for (const bool inPlace : {false, true})
                    for (float* w : {work.get(), static_cast<float*>(nullptr)}) {
                        Floats spectrum = make_floats(n + 2), want = make_floats(n + 2),
                               got = make_floats(n + 2);
                        fill_spectrum(spectrum.get(), n, ++seed);
                        // The pruned inverse may skip bins outside the band, so its result can
                        // equal the full inverse's just when those bins are zero.
                        for (int k = 0; k <= h; ++k)
                            if (k < first || k >= end) spectrum[2 * k] = spectrum[2 * k + 1] = 0.0f;
                        // The full transform gets the same work pointer as the pruned one, because
                        // the paths with and without work may round differently.
                        ASSERT_TRUE(fft_inverse(order, spectrum.get(), want.get(), w));
                        if (inPlace) {
                            std::copy_n(spectrum.get(), n + 2, got.get());
                            ASSERT_TRUE(fft_inverse_band(order, got.get(), got.get(), band[0], band[1], w));
                        } else {
                            ASSERT_TRUE(
                                fft_inverse_band(order, spectrum.get(), got.get(), band[0], band[1], w));
                        }
                        EXPECT_EQ(std::memcmp(want.get(), got.get(), sizeof(float) * static_cast<size_t>(n)),
                                  0);

                        Floats x = make_floats(n + 2);
                        fill_noise(x.get(), n, ++seed);
                        // Replaces the inverse's samples in `got` with the new signal, which the
                        // in-place case below reads.
                        std::copy_n(x.get(), n, got.get());
                        ASSERT_TRUE(fft_forward(order, x.get(), want.get(), w));
                        if (inPlace)
                            ASSERT_TRUE(fft_forward_bins(order, got.get(), got.get(), band[0], band[1], w));
                        else
                            ASSERT_TRUE(fft_forward_bins(order, x.get(), got.get(), band[0], band[1], w));
                        // Floats outside the band are unspecified and left out. For order 5, h is
                        // 16 and the band {1, 65} is clamped to 1 to 17, so the 32 floats from
                        // float 2 on are compared; an empty band compares nothing.
                        EXPECT_EQ(std::memcmp(want.get() + 2 * first, got.get() + 2 * first,
                                              sizeof(float) * 2 * static_cast<size_t>(end - first)),
                                  0);
                    }
            }
        }
    limit_fft_vector_floats_for_tests(16);
}

TEST(Fft, NarrowerPassVectorsGiveTheSameBits) {
    ASSERT_TRUE(init_fft());
    for (const Subject& sub : subjects()) {
        SCOPED_TRACE(sub.name);
        // The reference is taken at the limit of 16 floats, so the limit has to be back at 16
        // before the next subject starts.
        const Expected want = expected_for(sub, 41u);
        for (const int floats : {8, 4}) {
            limit_fft_vector_floats_for_tests(floats);
            EXPECT_EQ(mismatches(sub, want), 0) << floats << " floats";
        }
        limit_fft_vector_floats_for_tests(16);
    }
}

// Eight threads share the plans: four on one order, four on different
// orders, all on one shared RealDft and each planning its own RealDft.
TEST(Fft, ConcurrentTransformsMatchSingleThreaded) {
    ASSERT_TRUE(init_fft());
    constexpr int kThreads = 8;
    constexpr int kRounds = 6;
    // Threads 0 to 3 run the same plan at the same time and the others plans of their own, so both
    // sharing and independence are covered.
    const int orders[kThreads] = {12, 12, 12, 12, 3, 9, 14, 16};
    const int ownLengths[kThreads] = {3072, 6144, 1009, 480, 3072, 6144, 2, 3};

    auto shared = std::make_shared<RealDft>();
    ASSERT_TRUE(shared->set_length(3072));
    const Subject sharedSub{"shared dft", 3072, 0, shared};
    const Expected sharedWant = expected_for(sharedSub, 500u);

    std::vector<Expected> fftWant, ownWant;
    // All references are made on this thread before any other starts, so a race cannot spoil the
    // values the threads are judged by.
    for (int i = 0; i < kThreads; ++i) {
        fftWant.push_back(expected_for(Subject{"", 1 << orders[i], orders[i], nullptr}, 600u + i));
        auto dft = std::make_shared<RealDft>();
        ASSERT_TRUE(dft->set_length(ownLengths[i]));
        ownWant.push_back(expected_for(Subject{"", ownLengths[i], 0, dft}, 700u + i));
    }

    std::atomic<int> bad{0};
    // Holds every thread until all eight have arrived, so that planning in set_length overlaps
    // with the others' planning and transforms.
    std::latch start(kThreads);
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i) {
        // i is captured by value because the loop goes on changing it. The rest is captured by
        // reference and outlives the threads, which are joined before the function ends.
        threads.emplace_back([&, i] {
            start.arrive_and_wait();
            auto own = std::make_shared<RealDft>();
            // The count has to be 0 in the end, so a length that could not be planned fails the
            // test whatever the comparisons add.
            if (!own->set_length(ownLengths[i])) bad.fetch_add(100);
            const Subject fftSub{"", 1 << orders[i], orders[i], nullptr};
            const Subject ownSub{"", ownLengths[i], 0, own};
            for (int r = 0; r < kRounds; ++r) {
                bad.fetch_add(mismatches(fftSub, fftWant[i]) + mismatches(sharedSub, sharedWant) +
                              mismatches(ownSub, ownWant[i]));
            }
        });
    }
    for (auto& t : threads) t.join();
    EXPECT_EQ(bad.load(), 0);
}

// The tests below need a process where init_fft has not run yet: each runs
// its check in a freshly started copy of this program.
void fresh_process() {
    // In this style googletest starts the program again and runs the test from its beginning up to
    // the EXPECT_EXIT. Nothing before that statement may therefore call init_fft, or the child
    // would no longer be fresh.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
}

// Ends the child with 0 for null, or prints the reason and ends with 1. _Exit runs no static
// destructors or exit handlers, and the message still gets out because stderr is not buffered.
[[noreturn]] void exit_with(const char* failure) {
    if (failure != nullptr) std::fprintf(stderr, "%s\n", failure);
    std::_Exit(failure == nullptr ? 0 : 1);
}

// Child of ConcurrentCallsPlanOnceAndSucceed.
[[noreturn]] void concurrent_init() {
    Floats x = make_floats(64), out = make_floats(66);
    out[0] = 42.0f;
    // Before init_fft a transform must both return false and leave its destination alone; the 42
    // shows whether anything was written.
    if (fft_forward(6, x.get(), out.get()) || out[0] != 42.0f) exit_with("transform ran before init_fft");
    if (fft_ready()) exit_with("ready before init_fft");

    constexpr int kThreads = 8;
    std::atomic<int> succeeded{0};
    std::latch start(kThreads);
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i) {
        threads.emplace_back([&] {
            start.arrive_and_wait();
            // Threads that arrive while another one is planning must also get true, so all eight
            // results count.
            if (init_fft()) succeeded.fetch_add(1);
        });
    }
    for (auto& t : threads) t.join();
    if (succeeded.load() != kThreads) exit_with("init_fft returned false");
    if (fft_planning_runs_for_tests() != 1) exit_with("planned more than once");
    // An impulse at sample 0 makes bin 0, the sum of all samples, exactly 1.
    x[0] = 1.0f;
    if (!fft_forward(6, x.get(), out.get()) || out[0] != 1.0f) exit_with("transform failed after init_fft");
    if (error_state().fatalError.load()) exit_with("fatal error flagged");
    exit_with(nullptr);
}

// Child of PlanningFailureIsFatalAndSticky.
[[noreturn]] void failing_init() {
    reset_error_state();
    // Must come before init_fft, as planning runs once in a process and a failure asked for later
    // would not be met.
    fail_fft_order_for_tests(9);
    if (init_fft()) exit_with("init_fft returned true");
    // The second call must repeat the failure without planning again, which the run count of 1
    // below confirms.
    if (init_fft()) exit_with("second init_fft returned true");
    if (fft_planning_runs_for_tests() != 1) exit_with("planned more than once");
    if (last_message() != "ippsFFTInitAlloc_R_32f failed, unable to proceed.") exit_with("wrong message");
    if (!error_state().fatalError.load() || !error_state().messagePending.load())
        exit_with("fatal error not flagged");
    Floats x = make_floats(16), out = make_floats(18);
    out[0] = 42.0f;
    // Order 4 is not the one that failed. A failed init_fft makes every order unusable, not just
    // order 9.
    if (fft_forward(4, x.get(), out.get()) || out[0] != 42.0f) exit_with("transform ran after failure");
    exit_with(nullptr);
}

TEST(FftInit, ConcurrentCallsPlanOnceAndSucceed) {
    fresh_process();
    // The empty pattern accepts any stderr output; the exit code alone decides, and googletest
    // shows the child's message when it is not 0.
    EXPECT_EXIT(concurrent_init(), ::testing::ExitedWithCode(0), "");
}

TEST(FftInit, PlanningFailureIsFatalAndSticky) {
    fresh_process();
    EXPECT_EXIT(failing_init(), ::testing::ExitedWithCode(0), "");
}

// A digest of every transform kind of `order` on noise: out of place and
// in place, aligned and not, the pruned forms and the prescaled inverse.
uint64_t transform_digest(int order) {
    const int n = 1 << order;
    // buf is one float longer than the others so that a view starting at float 1 still has room
    // for n + 2.
    Floats x = make_floats(n + 2), spectrum = make_floats(n + 2), y = make_floats(n + 2),
           buf = make_floats(n + 3), work = make_floats(n + 2);
    fill_noise(x.get(), n, 100u + static_cast<uint32_t>(order));
    uint64_t h = 1469598103934665603ull;
    // Folds in one byte at a time, so a single changed bit or two swapped values alter the digest.
    // The multiplication wraps modulo 2^64, which is well defined for unsigned numbers.
    auto add = [&h](const float* p, int count) {
        const auto* b = reinterpret_cast<const unsigned char*>(p);
        for (size_t i = 0; i < sizeof(float) * static_cast<size_t>(count); ++i)
            h = (h ^ b[i]) * 1099511628211ull;
    };
    // After a first failure the later transforms are skipped and the function returns 0, which
    // callers take as a failure.
    bool ok = fft_forward(order, x.get(), spectrum.get(), work.get());
    add(spectrum.get(), n + 2);
    ok = ok && fft_inverse(order, spectrum.get(), y.get(), work.get());
    add(y.get(), n);
    std::copy_n(x.get(), n, buf.get());
    ok = ok && fft_forward_inplace(order, buf.get());
    add(buf.get(), n + 2);
    ok = ok && fft_inverse_inplace(order, buf.get());
    add(buf.get(), n);
    // Unaligned: one float in.
    std::copy_n(x.get(), n, buf.get() + 1);
    ok = ok && fft_forward(order, buf.get() + 1, y.get());
    add(y.get(), n + 2);
    ok = ok && fft_forward_bins(order, x.get(), y.get(), n / 8, n / 4 + 1, work.get());
    // Adds the kept bins alone. For order 5 the band is bins 4 to 8, so 10 floats starting at
    // float 8.
    add(y.get() + 2 * (n / 8), 2 * (n / 4 + 1 - n / 8));
    std::fill_n(buf.get(), n + 2, 0.0f);
    // Copies the same band into a zeroed buffer, as the pruned inverse expects a spectrum that is
    // zero elsewhere.
    for (int f = 2 * (n / 8); f < 2 * (n / 4 + 1); ++f) buf[f] = spectrum[f];
    ok = ok && fft_inverse_band(order, buf.get(), y.get(), n / 8, n / 4 + 1, work.get());
    add(y.get(), n);
    for (int f = 0; f < n + 2; ++f) buf[f] = spectrum[f] / static_cast<float>(n);
    ok = ok && fft_inverse_prescaled(order, buf.get(), y.get());
    add(y.get(), n);
    return ok ? h : 0;
}

// Child and parent must arrive at the same name: the child passes getppid(), the parent its own
// getpid(). The process id also keeps parallel runs of the program apart.
std::string first_use_file(long parent) {
    return ::testing::TempDir() + "fft_first_use_" + std::to_string(parent) + ".txt";
}

// Child of FirstUsePlansAreInitFftsPlansMadeWhenFirstUsed.
[[noreturn]] void first_use_digests() {
    // Has to precede init_fft, which would otherwise plan these orders at once.
    plan_fft_orders_on_first_use(kFftMinOrder);
    if (!init_fft()) exit_with("init_fft failed");
    if (fft_orders_planned_for_tests() != 0) exit_with("init_fft planned an order");
    if (transform_digest(5) == 0) exit_with("order 5 failed");
    // The planned orders come as a bit mask, bit `order` for each, so 32 means order 5 and nothing
    // else.
    if (fft_orders_planned_for_tests() != 1 << 5) exit_with("planned more than order 5");
    // Eight threads meeting an unplanned order at once: one plans it, all
    // get its transform.
    constexpr int kThreads = 8;
    std::latch start(kThreads);
    std::atomic<uint64_t> digests[kThreads] = {};
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i)
        threads.emplace_back([&, i] {
            start.arrive_and_wait();
            digests[i].store(transform_digest(12));
        });
    for (auto& t : threads) t.join();
    // Zero is tested as well as equality, since eight failed transforms would agree with one
    // another.
    for (auto& d : digests)
        if (d.load() == 0 || d.load() != digests[0].load()) exit_with("threads got different transforms");
    std::FILE* f = std::fopen(first_use_file(static_cast<long>(getppid())).c_str(), "w");
    if (f == nullptr) exit_with("cannot write the digests");
    // Computing the digests is also what plans the remaining orders, each at its first use.
    for (int order = kFftMinOrder; order <= kFftMaxOrder; ++order)
        std::fprintf(f, "%llu\n", static_cast<unsigned long long>(transform_digest(order)));
    std::fclose(f);
    // The difference sets one bit for each order from the lowest to the highest: for orders 2 to 4
    // it would be 32 - 4 = 28, bits 2, 3 and 4.
    if (fft_orders_planned_for_tests() != ((1 << (kFftMaxOrder + 1)) - (1 << kFftMinOrder)))
        exit_with("an order was not planned");
    exit_with(nullptr);
}

// A file run's transforms planned at their first use give the bits of the
// plans init_fft makes, and only the orders used are planned.
TEST(FftInit, FirstUsePlansAreInitFftsPlansMadeWhenFirstUsed) {
    fresh_process();
    EXPECT_EXIT(first_use_digests(), ::testing::ExitedWithCode(0), "");
    // This process never asked for planning on first use, so its plans are the ones init_fft makes
    // and serve as the reference for the child's digests.
    ASSERT_TRUE(init_fft());
    const std::string path = first_use_file(static_cast<long>(getpid()));
    std::FILE* f = std::fopen(path.c_str(), "r");
    ASSERT_NE(f, nullptr) << path;
    for (int order = kFftMinOrder; order <= kFftMaxOrder; ++order) {
        unsigned long long got = 0;
        // One line for each order, written by the child in the same sequence. A short file stops
        // the test here instead of comparing zeros.
        ASSERT_EQ(std::fscanf(f, "%llu", &got), 1) << order;
        EXPECT_EQ(got, transform_digest(order)) << "order " << order;
    }
    std::fclose(f);
    std::remove(path.c_str());
}

TEST(Fft, InvalidCallsDoNothing) {
    ASSERT_TRUE(init_fft());
    Floats buf = make_floats(64), out = make_floats(64);
    std::fill_n(buf.get(), 64, 3.0f);
    std::fill_n(out.get(), 64, 5.0f);
    // 17 is the first order past the largest. 31 and 1000 could not even be shifted into an int
    // length, so the range check has to come before the shift.
    for (int order : {-1, 0, 17, 31, 1000}) {
        SCOPED_TRACE(order);
        EXPECT_FALSE(fft_forward(order, buf.get(), out.get()));
        EXPECT_FALSE(fft_forward_inplace(order, buf.get()));
        EXPECT_FALSE(fft_inverse(order, buf.get(), out.get()));
        EXPECT_FALSE(fft_inverse_inplace(order, buf.get()));
    }
    // Order 4 is valid and planned, so the null pointer alone is the reason for the refusal.
    EXPECT_FALSE(fft_forward(4, nullptr, out.get()));
    EXPECT_FALSE(fft_inverse(4, buf.get(), nullptr));
    EXPECT_FALSE(fft_forward_inplace(4, nullptr));
    EXPECT_TRUE(std::all_of(buf.get(), buf.get() + 64, [](float v) { return v == 3.0f; }));
    EXPECT_TRUE(std::all_of(out.get(), out.get() + 64, [](float v) { return v == 5.0f; }));

    RealDft eight;
    ASSERT_TRUE(eight.set_length(8));
    EXPECT_FALSE(eight.forward(nullptr, out.get()));
    EXPECT_FALSE(eight.forward(buf.get(), nullptr));
    EXPECT_FALSE(eight.forward_inplace(nullptr));
    EXPECT_FALSE(eight.inverse(nullptr, out.get()));
    EXPECT_FALSE(eight.inverse(buf.get(), nullptr));
    EXPECT_TRUE(std::all_of(out.get(), out.get() + 64, [](float v) { return v == 5.0f; }));

    // Without set_length the length is 0 and there is no plan, and every call must refuse.
    RealDft empty;
    EXPECT_EQ(empty.length(), 0);
    EXPECT_FALSE(empty.forward(buf.get(), out.get()));
    EXPECT_FALSE(empty.inverse_inplace(buf.get()));
    EXPECT_TRUE(std::all_of(out.get(), out.get() + 64, [](float v) { return v == 5.0f; }));
}

TEST(RealDft, BadLengthIsFatalAndLeavesObjectEmpty) {
    for (int n : {0, -6}) {
        // Cleared in each pass, so that the flag tested below was raised by this set_length and
        // not by an earlier one.
        reset_error_state();
        RealDft fresh;
        EXPECT_FALSE(fresh.set_length(n));
        EXPECT_TRUE(error_state().fatalError.load());
    }
    for (int n : {0, -6}) {
        reset_error_state();
        RealDft dft;
        // Starts from a working length: a failed re-plan must drop the old plans as well, leaving
        // length 0 instead of going on with 480.
        ASSERT_TRUE(dft.set_length(480));
        EXPECT_FALSE(dft.set_length(n));
        EXPECT_EQ(dft.length(), 0);
        EXPECT_EQ(last_message(), "ippsDFTInitAlloc_R_32f failed, unable to proceed.");
        EXPECT_TRUE(error_state().fatalError.load());
        Floats buf = make_floats(482);
        EXPECT_FALSE(dft.forward_inplace(buf.get()));
    }
    // The error state belongs to the process, so the fatal flag raised here would be seen by later
    // tests.
    reset_error_state();
}

// One object re-planned through several lengths, then moved: each state
// still transforms correctly.
TEST(RealDft, ReplanAndMoveKeepCorrectResults) {
    RealDft dft;
    // Checks against the naive DFT instead of a round trip, since a forward and an inverse planned
    // for the same wrong length could undo each other. An ASSERT in here leaves the lambda, not
    // the test.
    auto check = [](const RealDft& d, int n) {
        Floats x = make_floats(n), out = make_floats(n + 2);
        fill_noise(x.get(), n, 77u);
        ASSERT_TRUE(d.forward(x.get(), out.get()));
        const Twiddles w(n);
        for (int k : {0, 1, n / 3, n / 2}) {
            const std::complex<double> ref = naive_bin(w, x.get(), n, k);
            // Bins of noise grow with the square root of n, and so does the tolerance: about
            // 0.00078 for n = 6144.
            EXPECT_NEAR(out[2 * k], ref.real(), 1e-5 * std::sqrt(n));
            EXPECT_NEAR(out[2 * k + 1], ref.imag(), 1e-5 * std::sqrt(n));
        }
    };
    // Goes down, to an odd length, and back to one used before, so plans of an earlier length left
    // in the object would show.
    for (int n : {6144, 3072, 1001, 3072}) {
        SCOPED_TRACE(n);
        ASSERT_TRUE(dft.set_length(n));
        EXPECT_EQ(dft.length(), n);
        check(dft, n);
    }
    RealDft moved(std::move(dft));
    EXPECT_EQ(moved.length(), 3072);
    check(moved, 3072);
    Floats buf = make_floats(3074);
    // A moved-from object must refuse like an empty one; plans it still held would now belong to
    // two owners.
    EXPECT_FALSE(dft.forward_inplace(buf.get()));  // NOLINT(bugprone-use-after-move)
    RealDft assigned;
    ASSERT_TRUE(assigned.set_length(480));
    // The target already holds plans for 480, which must give way to those for 3072.
    assigned = std::move(moved);
    check(assigned, 3072);
}

#ifdef BREVANT_COUNT_ALLOCATIONS
// Every p is divided out completely before the next, so whatever divides n later is prime: 480
// gives 5, 1009 gives itself, and 1 gives 1.
int largest_prime_factor(int n) {
    int largest = 1;
    for (int p = 2; p <= n; ++p) {
        while (n % p == 0) {
            largest = p;
            n /= p;
        }
    }
    return largest;
}
#endif

// Every transform path, aligned and misaligned, with and without work.
// Lengths with a large prime factor run FFTW's Rader code, which allocates.
TEST(Fft, TransformsDoNotAllocate) {
#ifndef BREVANT_COUNT_ALLOCATIONS
    GTEST_SKIP() << "allocations are not counted under sanitizers";
#else
    for (const Subject& sub : subjects()) {
        // Among the subjects this leaves out the length 1009 alone; 480 has 5 as its largest prime
        // factor, and the others 3 or less.
        if (largest_prime_factor(sub.n) > 13) continue;
        SCOPED_TRACE(sub.name);
        const int n = sub.n;
        Floats a = make_floats(n + 2), b = make_floats(n + 2), w = make_floats(n + 2);
        fill_spectrum(a.get(), n, 3u);
        for (int offset : {0, 1}) {
            float* src = a.get() + offset;
            float* dst = b.get() + offset;
            for (float* work : {static_cast<float*>(nullptr), w.get(), w.get() + 1}) {
                SCOPED_TRACE(::testing::Message()
                             << "offset " << offset << (work ? " with work" : " without work"));
                int counts[4];
                // The trace above may allocate, so the counter is read after it. The four
                // differences are stored and tested at the end, because a failing EXPECT allocates
                // too and would be counted against the next transform.
                int before = t_allocations;
                sub.forward(src, dst, work);
                counts[0] = t_allocations - before;
                before = t_allocations;
                sub.inverse(src, dst, work);
                counts[1] = t_allocations - before;
                before = t_allocations;
                // From here on src holds whatever the last transform left in it. That does not
                // matter, as this test looks at the counter and not at the values.
                sub.forward_inplace(src, work);
                counts[2] = t_allocations - before;
                before = t_allocations;
                sub.inverse_inplace(src, work);
                counts[3] = t_allocations - before;
                EXPECT_EQ(counts[0], 0) << "forward";
                EXPECT_EQ(counts[1], 0) << "inverse";
                EXPECT_EQ(counts[2], 0) << "forward in place";
                EXPECT_EQ(counts[3], 0) << "inverse in place";
            }
        }
    }
#endif
}

// Lengths whose in-place plan buffers: with a work buffer the in-place
// forward allocates no more than the out-of-place one (which for most of
// them allocates nothing).
TEST(Fft, InPlaceDftWithWorkAllocatesNoMoreThanOutOfPlace) {
#ifndef BREVANT_COUNT_ALLOCATIONS
    GTEST_SKIP() << "allocations are not counted under sanitizers";
#else
    ASSERT_TRUE(init_fft());
    for (int n : {1088, 1184, 1200, 1470, 2205, 24448}) {
        SCOPED_TRACE(n);
        RealDft dft;
        ASSERT_TRUE(dft.set_length(n));
        Floats a = make_floats(n + 2), b = make_floats(n + 2), w = make_floats(n + 2);
        fill_spectrum(a.get(), n, 5u);
        // Both calls need the same input, and the in-place one will overwrite its copy. The values
        // are a spectrum's noise used as a signal; any numbers would do.
        std::copy_n(a.get(), n, b.get());
        int before = t_allocations;
        dft.forward(a.get(), w.get());
        const int outOfPlace = t_allocations - before;
        std::vector<float> expected(w.get(), w.get() + n + 2);
        // Read again because building `expected` has just allocated on this thread.
        before = t_allocations;
        dft.forward_inplace(b.get(), w.get());
        EXPECT_LE(t_allocations - before, outOfPlace);
        for (int i = 0; i < n + 2; ++i) ASSERT_EQ(b.get()[i], expected[static_cast<size_t>(i)]) << i;
    }
#endif
}

// The stored wisdom is what makes the plans the same in every run: with the
// FFTW it was made with, init_fft must take it in (a damaged or truncated
// text is refused as a whole).
TEST(Fft, StoredWisdomIsTakenInByItsFftwVersion) {
    ASSERT_TRUE(init_fft());
    const std::string stored = fft_detail::stored_fft_wisdom();
    ASSERT_EQ(stored.rfind("(fftw-", 0), 0u);
    const std::string version = stored.substr(1, stored.find(' ') - 1);  // "fftw-3.3.10"
    const std::string running = fftwf_version;                           // "fftw-3.3.10-sse2-avx"
    // The version must be followed by the end or a "-". Otherwise "fftw-3.3.1" would match a
    // running "fftw-3.3.10-sse2", where the next character is "0".
    if (running.rfind(version, 0) != 0 || (running.size() > version.size() && running[version.size()] != '-'))
        GTEST_SKIP() << "wisdom of " << version << ", running " << running;
    EXPECT_TRUE(fft_wisdom_imported());
    // It holds every plan init_fft makes: a plan changed without the wisdom
    // made again would fall back to an estimate (other bits, other speed).
    std::lock_guard<std::mutex> lock(fftw_planner_mutex());
    // Runs under the planner's mutex, as FFTW's planner and plan destruction are not thread-safe,
    // unlike executing a plan.
    for (int order = kFftMinOrder; order <= kFftMaxOrder; ++order) {
        fft_detail::PlanSet plans{};
        // With FFTW_WISDOM_ONLY the planner returns no plan when the wisdom lacks it, so a missing
        // entry shows up as a failure instead of a quiet estimate.
        EXPECT_TRUE(fft_detail::make_plans(1 << order, plans, FFTW_ESTIMATE | FFTW_WISDOM_ONLY)) << order;
        fft_detail::destroy_plans(plans);
        // Half-length plans start at kHalfMinOrder, so there is nothing more to look up for
        // smaller orders.
        if (order < fft_detail::kHalfMinOrder) continue;
        fft_detail::HalfPlanSet half{};
        EXPECT_TRUE(fft_detail::make_half_plans(1 << order, half, FFTW_ESTIMATE | FFTW_WISDOM_ONLY)) << order;
        fft_detail::destroy_half_plans(half);
    }
}

#if defined(NARROW_FFT_WISDOM_PATH)
// The 32-bit build's stored wisdom is this one keyed as a 32-bit FFTW keys
// its problems (it finds none of the 64-bit keys and would estimate plans
// of its own, other bits than this build's): made again from the stored
// wisdom it is the file as it stands, so a wisdom made anew is narrowed anew.
TEST(Fft, StoredWisdomOf32BitsIsThisOneKeyedFor32Bits) {
    const std::string stored = fft_detail::stored_fft_wisdom();
    const std::string version = stored.substr(1, stored.find(' ') - 1);
    const std::string running = fftwf_version;
    if (running.rfind(version, 0) != 0 || (running.size() > version.size() && running[version.size()] != '-'))
        GTEST_SKIP() << "wisdom of " << version << ", running " << running;
    std::string made;
    // Stays -1 when popen fails, so the assertion below covers a program that could not be started
    // as well as one that ended with an error.
    int status = -1;
    // Standard error is joined to the output, so the program's own complaint is what the failed
    // status assertion prints.
    if (FILE* p = ::popen(NARROW_FFT_WISDOM_PATH " 2>&1", "r")) {
        char buf[4096];
        for (size_t n; (n = std::fread(buf, 1, sizeof buf, p)) > 0;) made.append(buf, n);
        status = ::pclose(p);
    }
    ASSERT_EQ(status, 0) << made;
    std::string file;
    if (FILE* f = std::fopen(FFT_WISDOM_32_PATH, "rb")) {
        char buf[4096];
        for (size_t n; (n = std::fread(buf, 1, sizeof buf, f)) > 0;) file.append(buf, n);
        std::fclose(f);
    }
    ASSERT_FALSE(file.empty()) << FFT_WISDOM_32_PATH;
    EXPECT_EQ(made, file) << "make it again: narrow_fft_wisdom > platform/fft/fft_wisdom_32.cpp";
    // Every entry kept, under keys other than this build's.
    auto entries = [](const std::string& w) {
        size_t count = 0;
        // ++at moves past the start of the match, without which find would return the same entry
        // for ever.
        for (size_t at = 0; (at = w.find("\n  (fftwf_", at)) != std::string::npos; ++at) ++count;
        return count;
    };
    EXPECT_EQ(entries(file), entries(stored));
    // Takes up to 200 characters from the end of the first line, which reach into this build's
    // entries. Finding them in the 32-bit file would mean that the keys had been copied unchanged.
    EXPECT_EQ(file.find(stored.substr(stored.find("\n"), 200)), std::string::npos);
}
#endif

TEST(Fft, WorkBufferIsAlignedAndLargeEnough) {
    // 65536 samples and the two extra floats of the last bin, so 65538 * 4 = 262152 bytes.
    EXPECT_EQ(fft_work_size(), (65536 + 2) * static_cast<int>(sizeof(float)));
    std::unique_ptr<float, WorkFree> work(alloc_fft_work_buffer());
    ASSERT_NE(work, nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(work.get()) % 64, 0u);
    // The size is in bytes, so it is divided back to 65538 floats; writing them all lets a
    // sanitizer build report a buffer that is too short.
    std::fill_n(work.get(), fft_work_size() / static_cast<int>(sizeof(float)), 1.0f);  // whole size writable
}

}  // namespace
}  // namespace brevant
