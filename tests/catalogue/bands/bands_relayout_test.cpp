// The relayout of the bands section over the whole list: the multiband band
// grids by their band counts, the coupling rows the engine computed, the
// distortion curve's gain, hostile band counts and levels.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "tests/catalogue/whole_list.h"

namespace brevant::testing {
namespace {

struct Whole : WholeList {
    Whole() : WholeList(Flavour::kPlugin) {}
    StageSettings& s() { return engine.stageSettings(); }
    void relayout() { list->relayout(engine); }
    bool active(int32_t id) { return list->find(id)->isActive(); }
};

TEST(BandsRelayout, FourToFiveBandsOfTheFirstMultiband) {
    Whole w;
    w.get<PBool>(828)->setValue(true);
    w.get<PBool>(33)->setValue(false);
    w.get<PInt>(829)->setValue(4);
    w.get<PInt>(10483)->setValue(4);
    w.list->storeToEngine(w.engine);
    w.list->loadFromEngine(w.engine);
    EXPECT_STREQ(w.list->find(3014)->captions().text[0], "Link 3->4|%.0f%%");
    w.get<PInt>(829)->setValue(5);
    w.get<PInt>(10483)->setValue(5);
    w.list->storeToEngine(w.engine);
    w.list->loadFromEngine(w.engine);
    struct Caption {
        int32_t id;
        const char* longText;
        const char* shortText;
    };
    for (const Caption c : {Caption{3013, "Link 3->4|%.0f%%", "3->4|%.0f%%"},
                            Caption{3014, "Link 4->5|%.0f%%", "4->5|%.0f%%"}}) {
        EXPECT_STREQ(w.list->find(c.id)->captions().text[0], c.longText) << c.id;
        EXPECT_STREQ(w.list->find(c.id)->captions().text[1], c.shortText) << c.id;
    }
    // Bands 1-5 in use, band 6 on greyed, in every grid.
    for (int32_t b = 0; b < 9; ++b) {
        const bool inUse = b < 5;
        for (int32_t base : {833, 903, 913, 953, 2460, 1810, 3041, 3081, 3627, 3726, 4022, 853, 10464})
            EXPECT_EQ(w.active(base + b), inUse) << base << " band " << b + 1;
        if (b >= 1) {
            EXPECT_EQ(w.active(983 + b), inUse) << "left steepness " << b + 1;
        }
        if (b <= 7) {
            EXPECT_EQ(w.active(993 + b), b < 4) << "right steepness " << b + 1;
        }
    }
    // The widths the pages give the columns, whatever the band count.
    EXPECT_EQ(w.list->find(983 + 1)->getWidth(), 90);
    EXPECT_EQ(w.list->find(993 + 4)->getWidth(), 90);
    // The second compressor is off: its grid is greyed.
    EXPECT_FALSE(w.active(3217));
}

// The relative high-pass of the bass harmonics is greyed while the chain
// reports no input high-pass for them.
TEST(BandsRelayout, RelativeHighPassFollowsTheChainsHighPass) {
    struct Case {
        bool bassHarmonics;
        float chainHz;
        bool active;
    } cases[] = {{true, 0.0f, false}, {true, 80.0f, true}, {false, 80.0f, false}};
    for (const Case& c : cases) {
        Whole w;
        w.get<PBool>(4103)->setValue(true);
        w.get<PBool>(3915)->setValue(c.bassHarmonics);
        w.engine.setVezoRuvaHighpass(c.chainHz);
        w.relayout();
        EXPECT_EQ(w.active(3950), c.active) << c.bassHarmonics << " " << c.chainHz;
    }
}

// Pre-emphasised clipping is greyed while a transmitter path is on and the
// chain runs no second output; otherwise it follows the Advanced Clipper,
// then the hard limiter.
TEST(BandsRelayout, PreEmphasisedClippingFollowsTheTransmitterAndTheChainsSecondOutput) {
    struct Case {
        bool fm, am, twoOutputs, clipper, hardLimit, active;
    } cases[] = {
        {true, false, false, true, true, false},  {false, true, false, true, true, false},
        {true, false, true, true, false, true},   {false, true, true, false, true, true},
        {true, true, true, false, false, false},  {false, false, false, true, false, true},
        {false, false, false, false, true, true}, {false, false, false, false, false, false},
    };
    for (const Case& c : cases) {
        Whole w;
        w.get<PBool>(109)->setValue(c.fm);
        w.get<PBool>(2787)->setValue(c.am);
        w.get<PBool>(539)->setValue(c.clipper);
        w.get<PBool>(10)->setValue(c.hardLimit);
        w.engine.setChainTwoOutputs(c.twoOutputs);
        w.relayout();
        EXPECT_EQ(w.active(278), c.active) << c.fm << c.am << c.twoOutputs << c.clipper << c.hardLimit;
        EXPECT_EQ(w.active(279), c.active && w.get<PBool>(278)->getValue());
    }
}

// "Only pull down" and the two band freedoms are greyed while their
// compressor's band coupling is 0.
TEST(BandsRelayout, CouplingDetailsFollowTheCouplingAmount) {
    struct Case {
        int32_t compressor, coupling, details[3];
    } compressors[] = {{828, 1879, {3015, 1880, 1881}}, {3182, 3198, {3199, 3200, 3201}}};
    for (const Case& m : compressors)
        for (const float amount : {0.0f, 0.4f}) {
            Whole w;
            w.get<PBool>(m.compressor)->setValue(true);
            w.get<PFloat>(m.coupling)->setValue(amount);
            w.relayout();
            for (int32_t id : m.details) EXPECT_EQ(w.active(id), amount > 0.0f) << id << " at " << amount;
        }
}

// The band meter and Monitor copies of every band grid of both compressors
// keep the widths (and the spacing) their grid gives them after a relayout.
TEST(BandsRelayout, GridCopiesKeepTheirGridsWidths) {
    struct Grid {
        int32_t id;
        int32_t meterWidth;                    // -1: the grid has no meter copies
        int32_t monitorWidth, monitorSpacing;  // spacing -1: not checked
    };
    const Grid grids[] = {
        {10907, 100, 100, -1}, {10904, 100, 100, -1},  // quick overview
        {10493, 100, 0, 74},   {10487, 100, 0, 74},   {10636, 100, 0, 74},
        {10492, 100, 0, 74},   {10773, 100, 100, -1}, {10789, 100, 100, -1},  // attack
        {10775, 100, 100, -1}, {10791, 100, 100, -1},                         // release
        {10841, 100, 100, -1}, {10843, 100, 100, -1},                         // release gate
        {10777, 100, 100, -1}, {10793, 100, 100, -1},                         // levels
        {10828, 100, 100, -1}, {10831, 100, 100, -1},                         // limiters
        {10779, 100, 100, -1}, {10795, 100, 100, -1},                         // sound
        {10474, -1, 100, -1},  {10797, -1, 100, -1},                          // bands
        {10875, -1, 100, -1},  {10877, -1, 100, -1},                          // spectral balance
        {10704, -1, 100, -1},  {10801, -1, 100, -1},                          // band coupling
        {10484, 100, 100, -1}, {10626, 100, 100, -1},                         // detection, tweaks
    };
    Whole w;
    w.get<PBool>(828)->setValue(true);
    w.get<PBool>(3182)->setValue(true);
    w.relayout();
    const auto inRange = [](int32_t id, int32_t first) { return id >= first && id < first + 9; };
    for (const Grid& g : grids) {
        int32_t at = -1;
        for (int32_t i = 0; i < w.list->count(); ++i)
            if (w.list->at(i)->getId() == g.id) {
                at = i;
                break;
            }
        ASSERT_GE(at, 0) << g.id;
        int meters = 0, monitors = 0;
        for (int32_t i = at + 1; i < w.list->count(); ++i) {
            const Param* p = w.list->at(i);
            if (p->getType() == kTypeSubLevel || p->getType() == kTypeSubLevelOff) break;
            const int32_t id = p->getId();
            if (inRange(id, 10464) || inRange(id, 10806)) {
                ++meters;
                EXPECT_EQ(p->getWidth(), g.meterWidth) << g.id << " meter " << id;
            } else if (inRange(id, 1535) || inRange(id, 10816)) {
                ++monitors;
                EXPECT_EQ(p->getWidth(), g.monitorWidth) << g.id << " Monitor " << id;
                if (g.monitorSpacing >= 0) {
                    EXPECT_EQ(p->getSpacing(), g.monitorSpacing) << g.id << " Monitor " << id;
                }
            }
        }
        EXPECT_EQ(meters, g.meterWidth < 0 ? 0 : 9) << g.id;
        EXPECT_EQ(monitors, 9) << g.id;
    }
}

TEST(BandsRelayout, ComputedCouplingRowLoadsOnceAndClearsItsFlag) {
    Whole w;
    w.get<PBool>(828)->setValue(true);
    w.get<PInt>(829)->setValue(9);
    w.get<PInt>(10483)->setValue(9);
    for (int32_t r = 0; r < 9; ++r) w.get<PBool>(2981 + r)->setValue(r == 2);  // row 2 automatic
    w.relayout();
    EXPECT_TRUE(w.active(2881 + 10 + 3));   // a row set by hand
    EXPECT_FALSE(w.active(2881 + 20 + 3));  // the automatic row
    EXPECT_FALSE(w.active(2991 + 2));
    EXPECT_TRUE(w.active(2981 + 2));
    auto& row = w.s().multiband3.couplingMatrix[2];
    for (size_t j = 0; j < 9; ++j) row[j] = 0.05f * static_cast<float>(j + 1);
    row[4] = std::numeric_limits<float>::quiet_NaN();  // a stage's bad value is not taken
    w.s().multiband3.matrixChanged = 1;
    const float kept = w.get<PFloat>(2881 + 24)->getValue();
    w.relayout();
    EXPECT_EQ(w.s().multiband3.matrixChanged, 0);
    for (int32_t j = 0; j < 9; ++j) {
        auto* v = w.get<PFloat>(2881 + 20 + j);
        if (j == 4) {
            EXPECT_FLOAT_EQ(v->getValue(), kept);
            continue;
        }
        EXPECT_FLOAT_EQ(v->getValue(), 0.05f * static_cast<float>(j + 1)) << j;
        EXPECT_FLOAT_EQ(v->getDefault(), 0.05f * static_cast<float>(j + 1)) << j;
    }
    // Without a new flag the row keeps what the user sets.
    w.get<PFloat>(2881 + 20)->setValue(0.5f);
    w.relayout();
    EXPECT_FLOAT_EQ(w.get<PFloat>(2881 + 20)->getValue(), 0.5f);
    w.list->storeToEngine(w.engine);
    EXPECT_FLOAT_EQ(w.s().multiband3.couplingMatrix[2][0], 0.5f);
    EXPECT_FLOAT_EQ(w.s().multiband3.couplingMatrix[2][8], 0.45f);
}

TEST(BandsRelayout, DistortionCurveGainFromItsBase) {
    struct Case {
        float base;
        double db;
    };
    Whole w;
    w.get<PBool>(539)->setValue(true);
    w.get<PBool>(2584)->setValue(true);
    for (const Case c : {Case{3.0f, 20.0 * std::log10(4.0)}, Case{-2.0f, 0.0}, Case{0.0f, 0.0},
                         Case{1.0f, 20.0 * std::log10(2.0)}}) {
        w.get<PFloat>(2585)->setValue(c.base);
        w.relayout();
        EXPECT_NEAR(w.s().clip.perCurve.gainDb, c.db, 1e-3) << c.base;
        EXPECT_NEAR(w.get<PPeq>(2520)->gainDb(), c.db, 1e-3) << c.base;
    }
    EXPECT_TRUE(w.active(2520));
    EXPECT_TRUE(w.active(2586));
}

TEST(BandsRelayout, HostileBandCountsAndLevelsStayInRange) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    for (const int64_t n : {int64_t{-1}, int64_t{0}, int64_t{11}, int64_t{INT32_MAX}}) {
        Whole w;
        w.get<PBool>(828)->setValue(true);
        w.get<PBool>(3182)->setValue(true);
        w.get<PBool>(2176)->setValue(true);
        for (int32_t id : {829, 3193, 10483, 10805, 10482, 10569, 2178}) {
            ASSERT_NE(w.get<PInt>(id), nullptr) << id;
            w.get<PInt>(id)->setValue(n);
        }
        w.list->storeToEngine(w.engine);
        // The engine values as a hostile settings file leaves them.
        w.s().multiband3.bandCount = static_cast<int32_t>(n);
        const int32_t n5 = n == INT32_MAX ? INT32_MIN : static_cast<int32_t>(n);
        w.s().multiband5.bandCount = n5;
        w.s().multiband3.matrixChanged = 1;
        for (size_t k = 0; k < 8; ++k) {
            w.s().highsGateLevels.bandLevel[k] = nan;
            w.s().noiseGateLevels.bandLevel[k] = nan;
        }
        w.s().highsGateLevels.totalLevel = nan;
        w.get<PFloat>(2585)->setValue(nan);
        w.list->loadFromEngine(w.engine);
        w.relayout();
        for (size_t k = 1; k < 8; ++k) {
            EXPECT_TRUE(std::isfinite(w.s().highsGate.bandLevel[k])) << n;
            EXPECT_TRUE(std::isfinite(w.s().noiseGate.bandLevel[k])) << n;
        }
        EXPECT_TRUE(std::isfinite(w.s().clip.perCurve.gainDb)) << n;
        if (n == INT32_MAX) {
            // Band numbers near the limits of int do not wrap.
            EXPECT_STREQ(w.list->find(3014)->captions().text[0], "Link 2147483646->2147483647|%.0f%%");
            EXPECT_STREQ(w.list->find(3205)->captions().text[0], "Link 1->1|%.0f%%");
        }
        // Counts beyond nine show nine bands, below one none.
        const bool all = n >= 9;
        EXPECT_EQ(w.active(903 + 8), all) << n;
        EXPECT_EQ(w.active(3217 + 8), n5 >= 9) << n5;
        EXPECT_EQ(w.active(2264 + 8), all) << n;
    }
}

TEST(BandsRelayout, SecondRunRaisesNoFlag) {
    Whole w;
    w.get<PBool>(828)->setValue(true);
    w.get<PBool>(3182)->setValue(true);
    w.get<PInt>(829)->setValue(3);
    w.get<PInt>(10483)->setValue(3);
    w.get<PBool>(2981)->setValue(true);
    w.s().multiband3.matrixChanged = 1;
    w.get<PFloat>(3791)->setValue(2.0f);  // the gate stop above the gate
    w.get<PFloat>(65)->setValue(-5.0f);
    // Release gates: band 1's gate of compressor 3 raised to its release
    // gate, band 2's release gate of compressor 5 to its gate.
    w.get<PFloat>(3637)->setValue(w.get<PFloat>(953)->getValue() + 0.5f);
    w.get<PFloat>(3667 + 1)->setValue(w.get<PFloat>(3677 + 1)->getValue() + 0.25f);
    w.relayout();
    EXPECT_FLOAT_EQ(w.get<PFloat>(953)->getValue(), w.get<PFloat>(3637)->getValue());
    EXPECT_FLOAT_EQ(w.get<PFloat>(3677 + 1)->getValue(), w.get<PFloat>(3667 + 1)->getValue());
    EXPECT_GE(w.get<PFloat>(3792)->getValue(), 2.0f);
    EXPECT_FLOAT_EQ(w.get<PFloat>(65)->getValue(), 20.0f);
    for (int32_t pos = 0; pos < w.list->count(); ++pos) {
        Param* p = w.list->at(pos);
        for (int obs = 0; obs < kObserverSlots; ++obs) {
            p->Param::pollChanged(obs);
            p->pollLabelsChanged(obs);
            p->pollRangeChanged(obs);
        }
    }
    w.relayout();
    std::vector<int32_t> ids;
    for (int32_t pos = 0; pos < w.list->count(); ++pos) {
        Param* p = w.list->at(pos);
        for (int obs = 0; obs < kObserverSlots; ++obs)
            if (p->valueChangedPending(obs) || p->labelsChangedPending(obs) || p->rangeChangedPending(obs)) {
                ids.push_back(p->getId());
                break;
            }
    }
    EXPECT_EQ(ids, std::vector<int32_t>{});
}

}  // namespace
}  // namespace brevant::testing
