// Writes platform/fft/fft_wisdom_32.cpp: the stored wisdom of
// platform/fft/fft_wisdom.cpp keyed as a 32-bit FFTW keys its problems, so
// that the 32-bit build takes the same plans (and gives the same bits) as
// the 64-bit one.  FFTW keys a problem by an MD5 sum over its sizes and
// strides written as pointer-sized integers: a 32-bit FFTW finds none of
// the 64-bit keys and would estimate plans of its own.  Run in the 64-bit
// build after make_fft_wisdom:
//   narrow_fft_wisdom > platform/fft/fft_wisdom_32.cpp
// It plans every transform of the FFT layer from the stored wisdom while
// FFTW's MD5 calls are mirrored into a second sum that takes each
// pointer-sized integer as 4 bytes, then writes the wisdom with each key
// replaced by its mirrored one.  It takes no arguments.
#include <dlfcn.h>
#include <fftw3.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>

#include "platform/fft/fft.h"
#include "platform/fft/fft_internal.h"

namespace {

using Key = std::array<uint32_t, 4>;

// FFTW's MD5 state is a struct whose first 16 bytes are the sum; the mirror
// of each state is a buffer of ample size that FFTW's own functions update.
struct Md5;
struct Mirror {
    alignas(16) unsigned char bytes[256];
};
std::map<const Md5*, Mirror> g_mirrors;
std::map<Key, Key> g_narrowKeys;
int g_depth = 0;  // > 0 while FFTW's own MD5 functions call each other

Md5* mirrorOf(const Md5* p) {
    return reinterpret_cast<Md5*>(g_mirrors[p].bytes);
}

template <class F>
F real(const char* name) {
    void* f = ::dlsym(RTLD_NEXT, name);
    if (f == nullptr) {
        std::fprintf(stderr, "narrow_fft_wisdom: FFTW has no %s\n", name);
        std::exit(1);
    }
    return reinterpret_cast<F>(f);
}

struct Nested {
    Nested() { ++g_depth; }
    ~Nested() { --g_depth; }
};

Key keyOf(const Md5* p) {
    Key k;
    std::memcpy(k.data(), p, sizeof k);
    return k;
}

}  // namespace

// FFTW calls these through its own symbol table, so the program's
// definitions take its calls; each passes them on and mirrors them.
extern "C" {

void fftwf_md5begin(Md5* p) {
    static const auto f = real<void (*)(Md5*)>("fftwf_md5begin");
    const Nested n;
    f(p);
    if (g_depth == 1) f(mirrorOf(p));
}

void fftwf_md5putc(Md5* p, unsigned char c) {
    static const auto f = real<void (*)(Md5*, unsigned char)>("fftwf_md5putc");
    const Nested n;
    f(p, c);
    if (g_depth == 1) f(mirrorOf(p), c);
}

void fftwf_md5putb(Md5* p, const void* d, size_t len) {
    static const auto f = real<void (*)(Md5*, const void*, size_t)>("fftwf_md5putb");
    const Nested n;
    f(p, d, len);
    if (g_depth == 1) f(mirrorOf(p), d, len);
}

void fftwf_md5puts(Md5* p, const char* s) {
    static const auto f = real<void (*)(Md5*, const char*)>("fftwf_md5puts");
    const Nested n;
    f(p, s);
    if (g_depth == 1) f(mirrorOf(p), s);
}

void fftwf_md5int(Md5* p, int i) {
    static const auto f = real<void (*)(Md5*, int)>("fftwf_md5int");
    const Nested n;
    f(p, i);
    if (g_depth == 1) f(mirrorOf(p), i);
}

void fftwf_md5unsigned(Md5* p, unsigned i) {
    static const auto f = real<void (*)(Md5*, unsigned)>("fftwf_md5unsigned");
    const Nested n;
    f(p, i);
    if (g_depth == 1) f(mirrorOf(p), i);
}

// The pointer-sized integer: 8 bytes here, 4 in the mirror.
void fftwf_md5INT(Md5* p, ptrdiff_t i) {
    static const auto f = real<void (*)(Md5*, ptrdiff_t)>("fftwf_md5INT");
    static const auto putb = real<void (*)(Md5*, const void*, size_t)>("fftwf_md5putb");
    const Nested n;
    f(p, i);
    if (g_depth != 1) return;
    const auto narrow = static_cast<int32_t>(i);
    if (narrow != i) {
        std::fprintf(stderr, "narrow_fft_wisdom: %td does not fit 32 bits\n", i);
        std::exit(1);
    }
    putb(mirrorOf(p), &narrow, sizeof narrow);
}

void fftwf_md5end(Md5* p) {
    static const auto f = real<void (*)(Md5*)>("fftwf_md5end");
    const Nested n;
    f(p);
    if (g_depth != 1) return;
    Md5* m = mirrorOf(p);
    f(m);
    g_narrowKeys[keyOf(p)] = keyOf(m);
}

}  // extern "C"

namespace {

// The wisdom with every entry's key, the four words before its ")", narrowed.
bool narrowed(const std::string& wisdom, std::string& out) {
    size_t at = 0;
    int entries = 0;
    for (size_t close; (close = wisdom.find(')', at)) != std::string::npos; at = close + 1) {
        const size_t open = wisdom.rfind('(', close);
        if (open == std::string::npos || open < at) {  // the end of the list
            out.append(wisdom, at, close + 1 - at);
            continue;
        }
        Key key{};
        size_t keyStart = close;
        for (int word = 3; word >= 0; --word) {
            const size_t hash = wisdom.rfind("#x", keyStart - 1);
            if (hash == std::string::npos || hash < open) {
                std::fprintf(stderr, "narrow_fft_wisdom: an entry without its key: %s\n",
                             wisdom.substr(open, close + 1 - open).c_str());
                return false;
            }
            key[static_cast<size_t>(word)] =
                static_cast<uint32_t>(std::strtoul(wisdom.c_str() + hash + 2, nullptr, 16));
            keyStart = hash;
        }
        const auto found = g_narrowKeys.find(key);
        if (found == g_narrowKeys.end()) {
            std::fprintf(stderr, "narrow_fft_wisdom: an entry no plan of the FFT layer uses: %s\n",
                         wisdom.substr(open, close + 1 - open).c_str());
            return false;
        }
        char narrow[64];
        std::snprintf(narrow, sizeof narrow, "#x%08x #x%08x #x%08x #x%08x)", found->second[0],
                      found->second[1], found->second[2], found->second[3]);
        out.append(wisdom, at, keyStart - at);
        out += narrow;
        ++entries;
    }
    out.append(wisdom, at, std::string::npos);
    return entries > 0;
}

}  // namespace

int main(int argc, char**) {
    using namespace brevant;
    if (argc > 1) {
        std::fprintf(stderr, "usage: narrow_fft_wisdom > platform/fft/fft_wisdom_32.cpp\n");
        return 2;
    }
    if (sizeof(void*) != 8) {
        std::fprintf(stderr, "narrow_fft_wisdom: runs in the 64-bit build only\n");
        return 1;
    }
    if (fftwf_import_wisdom_from_string(fft_detail::stored_fft_wisdom()) == 0) {
        std::fprintf(stderr, "narrow_fft_wisdom: FFTW (%s) refuses the stored wisdom\n", fftwf_version);
        return 1;
    }
    // Every plan from the wisdom alone: its lookups compute every key.
    const unsigned rigor = FFTW_ESTIMATE | FFTW_WISDOM_ONLY;
    for (int order = kFftMinOrder; order <= kFftMaxOrder; ++order) {
        fft_detail::PlanSet set;
        fft_detail::HalfPlanSet half;
        const bool ok =
            fft_detail::make_plans(1 << order, set, rigor) &&
            (order < fft_detail::kHalfMinOrder || fft_detail::make_half_plans(1 << order, half, rigor));
        fft_detail::destroy_plans(set);
        if (order >= fft_detail::kHalfMinOrder) fft_detail::destroy_half_plans(half);
        if (!ok) {
            std::fprintf(stderr, "narrow_fft_wisdom: the stored wisdom has no plan of %d points\n",
                         1 << order);
            return 1;
        }
    }
    char* text = fftwf_export_wisdom_to_string();
    if (text == nullptr) {
        std::fprintf(stderr, "narrow_fft_wisdom: FFTW exported no wisdom\n");
        return 1;
    }
    std::string out;
    const bool ok = narrowed(text, out);
    fftwf_free(text);
    if (!ok) return 1;
    std::printf(
        "// Generated by tools/narrow_fft_wisdom from fft_wisdom.cpp (FFTW %s); see there.\n"
        "#include \"platform/fft/fft_internal.h\"\n\n"
        "namespace brevant::fft_detail {\n\n"
        "const char* stored_fft_wisdom() {\n"
        "    return R\"wisdom(%s)wisdom\";\n"
        "}\n\n"
        "}  // namespace brevant::fft_detail\n",
        fftwf_version, out.c_str());
    if (std::fflush(stdout) != 0 || std::ferror(stdout) != 0) {
        std::fprintf(stderr, "narrow_fft_wisdom: cannot write the wisdom to standard output\n");
        return 1;
    }
    return 0;
}
