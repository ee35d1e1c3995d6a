#include "catalogue/dependent_rules.h"

#include <algorithm>
#include <array>
#include <climits>
#include <cstdint>
#include <utility>

#include "params/params.h"

namespace brevant {

namespace {

constexpr int kPassObserver = 18;

float valueOf(const ParamList& list, int32_t id) {
    const auto* f = dynamic_cast<const PFloat*>(list.find(id));
    return f != nullptr ? f->getValue() : 0.0f;
}

// A band count as the pass reads it: 10 and above count as 9.  Read from
// the setting itself: its page copy (10483, 10805, 10569) follows it only
// while a window runs the mode rules, and the console has none.
int32_t bandCount(const ParamList& list, int32_t id) {
    const auto* n = dynamic_cast<const PInt*>(list.find(id));
    if (n == nullptr) return 0;
    const int64_t v = n->getValue();
    return v < 10 ? static_cast<int32_t>(std::max<int64_t>(v, INT32_MIN)) : 9;
}

// Runs `limit` on the element when it changed since the last poll, and
// raises its third flags when the limit changed it.
template <class Limit>
void whenChanged(Param& p, Limit limit) {
    auto* f = dynamic_cast<PFloat*>(&p);
    if (f == nullptr || !p.pollChanged(kPassObserver)) return;
    limit(*f);
    if (p.pollChanged(kPassObserver)) p.markThirdFlags();
}

// A crossover of a set of `size` from `First`: not below the band before,
// not above the band after while that band is in use.  Each limit is its
// own set, the upper one last.
template <int32_t First, int32_t Size, int32_t CountId>
void crossover(Param& p, ParamList& list, RegistryCore&, int32_t) {
    whenChanged(p, [&](PFloat& f) {
        const int32_t k = f.getId() - First;
        const int32_t count = CountId > 0 ? bandCount(list, CountId) : Size;
        if (k > 0) f.setValue(std::max(f.getValue(), valueOf(list, First + k - 1)));
        if (k < count - 1 && k < Size - 1) f.setValue(std::min(f.getValue(), valueOf(list, First + k + 1)));
    });
}

// The bass filter's four corners: 247 <= 248 - 50, 248 .. 249, 249 .. 250 - 50.
void bassBoostTop(Param& p, ParamList& list, RegistryCore&, int32_t) {
    whenChanged(p, [&](PFloat& f) {
        f.setValue(std::min(f.getValue(), std::max(valueOf(list, 248) - 50.0f, 0.0f)));
    });
}
void bassBoostEnd(Param& p, ParamList& list, RegistryCore&, int32_t) {
    whenChanged(p, [&](PFloat& f) {
        f.setValue(std::min(std::max(f.getValue(), valueOf(list, 247) + 50.0f), valueOf(list, 249)));
    });
}
void harmonicsTop(Param& p, ParamList& list, RegistryCore&, int32_t) {
    whenChanged(p, [&](PFloat& f) {
        f.setValue(std::min(std::max(f.getValue(), valueOf(list, 248)), valueOf(list, 250) - 50.0f));
    });
}
void harmonicsEnd(Param& p, ParamList& list, RegistryCore&, int32_t) {
    whenChanged(p, [&](PFloat& f) { f.setValue(std::max(f.getValue(), valueOf(list, 249) + 50.0f)); });
}

// A pair whose lower element stays at or below `Scale` times the upper one.
template <int32_t Upper, int Scale>
void belowPartner(Param& p, ParamList& list, RegistryCore&, int32_t) {
    whenChanged(p, [&](PFloat& f) {
        const float scale = Scale == 1 ? 1.0f : 0.6666667f;
        f.setValue(std::min(f.getValue(), valueOf(list, Upper) * scale));
    });
}
template <int32_t Lower, int Scale>
void abovePartner(Param& p, ParamList& list, RegistryCore&, int32_t) {
    whenChanged(p, [&](PFloat& f) {
        const float scale = Scale == 1 ? 1.0f : 1.5f;
        f.setValue(std::max(f.getValue(), valueOf(list, Lower) * scale));
    });
}

template <int32_t First, int32_t Size, int32_t CountId, size_t... K>
constexpr auto crossoverRow(std::index_sequence<K...>) {
    return std::array<ElementRuleEntry, sizeof...(K)>{
        ElementRuleEntry{First + static_cast<int32_t>(K), crossover<First, Size, CountId>}...};
}

template <size_t A, size_t B>
constexpr std::array<ElementRuleEntry, A + B> join(const std::array<ElementRuleEntry, A>& a,
                                                   const std::array<ElementRuleEntry, B>& b) {
    std::array<ElementRuleEntry, A + B> out{};
    for (size_t i = 0; i < A; ++i) out[i] = a[i];
    for (size_t i = 0; i < B; ++i) out[A + i] = b[i];
    return out;
}

// Ravodud Urudezor 2's crossovers, then the stereo width limits and the
// side channel's filter corners.
constexpr auto kProcessing = join(crossoverRow<2204, 9, 2178>(std::make_index_sequence<9>{}),
                                  std::array<ElementRuleEntry, 6>{{{2804, belowPartner<2805, 2>},
                                                                   {2805, abovePartner<2804, 2>},
                                                                   {2813, belowPartner<2814, 1>},
                                                                   {2814, abovePartner<2813, 1>},
                                                                   {2815, belowPartner<2816, 1>},
                                                                   {2816, abovePartner<2815, 1>}}});

// The crossovers of the third, the old ten-band and the fifth multiband
// compressors, then the bass filter's corners.
constexpr auto kBands =
    join(join(join(crossoverRow<833, 9, 829>(std::make_index_sequence<9>{}),
                   crossoverRow<320, 10, 0>(std::make_index_sequence<10>{})),
              crossoverRow<3207, 9, 3193>(std::make_index_sequence<9>{})),
         std::array<ElementRuleEntry, 4>{
             {{247, bassBoostTop}, {248, bassBoostEnd}, {249, harmonicsTop}, {250, harmonicsEnd}}});

}  // namespace

RuleTable dependentRules(int section) {
    switch (section) {
        case 1:
            return kProcessing;
        case 2:
            return kBands;
        default:
            return {};
    }
}

}  // namespace brevant
