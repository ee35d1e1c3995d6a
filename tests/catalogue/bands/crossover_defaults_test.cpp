// Default band frequencies of the band-split processors, against values
// worked out by hand from the tables (centres, then RMS block sizes
// min(40, 1000 h / x + 2) with h = (15000 / 50)^(1 / (c - 1)), then the
// limiter distortions v x 0.0000625 within 0.002 .. 0.04).
#include "catalogue/crossover_defaults.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "params/registry_ids.h"
#include "tests/catalogue/bands/bands_support.h"
#include "tests/catalogue/whole_list.h"

namespace brevant::testing {
namespace {

constexpr float kTolerance = 0.005f;  // relative: the hand values have four digits

void expectNear(float got, float want, const char* what, int band) {
    EXPECT_NEAR(got, want, std::abs(want) * kTolerance) << what << " band " << band;
}

struct Expected {
    const char* name;
    bool ravodud, multiband5;
    int32_t countId, centreId, rmsId, distortionId;
    int bands;
    std::vector<float> centres, rms, distortion;  // empty: not checked
};

TEST(CrossoverDefaults, TablesGiveDefaultsAndResetEveryBand) {
    const Expected cases[] = {
        {"mb3 3 bands",
         false,
         false,
         829,
         833,
         2661,
         2507,
         3,
         {40, 860, 15000, 16285.71f, 17571.43f, 18857.14f, 20142.86f, 21428.57f, 22714.29f},
         {40, 22.14f, 3.155f, 3.064f, 2.986f, 2.919f, 2.860f, 2.808f, 2.763f},
         {0.0025f, 0.04f, 0.04f}},
        {"mb3 9 bands",
         false,
         false,
         829,
         833,
         2661,
         2507,
         9,
         {40, 100, 210, 420, 850, 1750, 3600, 7350, 15000},
         {40, 22.4f, 11.72f, 6.857f, 4.4f, 3.166f, 2.567f, 2.278f, 2.136f},
         {}},
        {"mb3 1 band",
         false,
         false,
         829,
         833,
         2661,
         2507,
         1,
         {40, 1040, 2040, 3040, 4040, 5040, 6040, 7040, 8040},
         {},
         {}},
        {"ravodud 9 bands",
         true,
         false,
         2178,
         2204,
         2621,
         -1,
         9,
         {26, 59, 131, 296, 677, 1575, 3471, 7388, 14765},
         {},
         {}},
        {"mb5 4 bands",
         false,
         true,
         3193,
         3207,
         -1,
         -1,
         4,
         {40, 330, 2240, 15000, 16500, 18000, 19500, 21000, 22500},
         {},
         {}},
    };
    for (const Expected& c : cases) {
        BandsFixture f;
        f.get<PInt>(c.countId)->setValue(c.bands);
        for (int b = 0; b < 9; ++b) f.get<PFloat>(c.centreId + b)->setValue(1234.0f);
        setDefaultCrossovers(*f.list, true, c.ravodud, false, c.multiband5);
        for (int b = 0; b < 9; ++b) {
            auto* centre = f.get<PFloat>(c.centreId + b);
            expectNear(centre->getDefault(), c.centres[static_cast<size_t>(b)], c.name, b);
            EXPECT_EQ(centre->getValue(), centre->getDefault()) << c.name << " " << b;
            if (!c.rms.empty()) {
                auto* rms = f.get<PFloat>(c.rmsId + b);
                expectNear(rms->getDefault(), c.rms[static_cast<size_t>(b)], c.name, b);
                EXPECT_EQ(rms->getValue(), rms->getDefault()) << c.name << " " << b;
            }
        }
        for (size_t b = 0; b < c.distortion.size(); ++b)
            expectNear(f.get<PFloat>(c.distortionId + static_cast<int>(b))->getDefault(), c.distortion[b],
                       c.name, static_cast<int>(b));
    }
}

TEST(CrossoverDefaults, KeptFrequenciesAndCurrentFrequencies) {
    {
        BandsFixture f;
        f.get<PInt>(829)->setValue(3);
        f.get<PFloat>(2661)->setValue(7.0f);
        f.get<PFloat>(834)->setValue(1234.0f);
        setDefaultCrossovers(*f.list, true, false, true, false);
        EXPECT_EQ(f.get<PFloat>(834)->getValue(), 1234.0f);  // kept
        EXPECT_FLOAT_EQ(f.get<PFloat>(834)->getDefault(), 860.0f);
        EXPECT_FLOAT_EQ(f.get<PFloat>(2661)->getValue(), 40.0f);  // reset
    }
    {
        // As after loading a file: the set frequencies become the defaults,
        // nothing changes value.
        BandsFixture f;
        f.get<PInt>(829)->setValue(4);
        const float set[] = {50, 400, 3000, 12000};
        for (int b = 0; b < 4; ++b) f.get<PFloat>(833 + b)->setValue(set[b]);
        f.get<PFloat>(2662)->setValue(7.0f);
        f.get<PFloat>(840)->setValue(555.0f);
        setDefaultCrossovers(*f.list, false, false, false, false);
        for (int b = 0; b < 4; ++b) EXPECT_FLOAT_EQ(f.get<PFloat>(833 + b)->getDefault(), set[b]) << b;
        for (int k = 1; k <= 5; ++k)
            EXPECT_FLOAT_EQ(f.get<PFloat>(833 + 3 + k)->getDefault(),
                            12000.0f + 2000.0f * static_cast<float>(k))
                << k;
        EXPECT_EQ(f.get<PFloat>(2662)->getValue(), 7.0f);
        EXPECT_EQ(f.get<PFloat>(840)->getValue(), 555.0f);
    }
}

// Bands at or beyond the band count keep their limiter distortion default.
TEST(CrossoverDefaults, DistortionsBeyondTheBandCountKeepTheirDefaults) {
    BandsFixture f;
    f.get<PInt>(829)->setValue(5);
    setDefaultCrossovers(*f.list, true, false, false, false);
    EXPECT_FLOAT_EQ(f.get<PFloat>(2507 + 3)->getDefault(), 0.04f);  // 3600 Hz x 0.0000625, at most 0.04
    PFloat* distortion[9];
    float before[9];
    for (int b = 0; b < 9; ++b) {
        distortion[b] = f.get<PFloat>(2507 + b);
        ASSERT_NE(distortion[b], nullptr);
        before[b] = distortion[b]->getDefault();
    }
    f.get<PInt>(829)->setValue(3);
    setDefaultCrossovers(*f.list, true, false, false, false);
    expectNear(distortion[1]->getDefault(), 0.04f, "distortion", 1);  // 860 Hz
    for (int b = 3; b < 9; ++b) EXPECT_EQ(distortion[b]->getDefault(), before[b]) << b;
}

// The layout passes pick the processor by its section name; other names change nothing.
TEST(CrossoverDefaults, ProcessorNamesPickTheirBands) {
    struct Group {
        int32_t countId, centreId;
        int bands;
        float second;  // the table's second frequency for that count
    };
    const Group groups[] = {{829, 833, 3, 860}, {3193, 3207, 4, 330}, {2178, 2204, 9, 59}};
    const struct {
        const char* processor;
        int group;  // -1: none
    } cases[] = {{"Multiband Compressor 3", 0},
                 {"Multiband Compressor 5", 1},
                 {"Ravodud Urudezor 2", 2},
                 {"Multiband Compressor", -1},
                 {nullptr, -1}};
    for (const auto& c : cases) {
        BandsFixture f;
        for (const Group& g : groups) {
            f.get<PInt>(g.countId)->setValue(g.bands);
            f.get<PFloat>(g.centreId + 1)->setValue(1234.0f);
        }
        f.passes.setDefaultCrossovers(*f.list, true, c.processor);
        for (int k = 0; k < 3; ++k) {
            auto* centre = f.get<PFloat>(groups[k].centreId + 1);
            ASSERT_NE(centre, nullptr);
            EXPECT_FLOAT_EQ(centre->getValue(), k == c.group ? groups[k].second : 1234.0f)
                << (c.processor ? c.processor : "null") << " group " << k;
        }
    }
}

// The list's own passes: construction runs the tables for all three.
TEST(CrossoverDefaults, ConstructionUsesTheTables) {
    // Engine crossovers off the tables: construction resets them to the table defaults.
    BandsFixture f(true, [](BandsTestEngine& e) {
        StageSettings& s = e.stageSettings();
        for (size_t b = 0; b < 9; ++b) {
            s.multiband3.centreHz[b] = 1234.0f;
            s.multiband5.centreHz[b] = 1234.0f;
            s.ravodudUrudezor.centreHz[b] = 1234.0f;
        }
    });
    const int c = static_cast<int>(f.get<PInt>(829)->getValue());
    ASSERT_GE(c, 1);
    ASSERT_LE(c, 9);
    const float first[9] = {40, 40, 40, 40, 40, 40, 40, 40, 40};
    EXPECT_FLOAT_EQ(f.get<PFloat>(833)->getValue(), first[c - 1]);
    EXPECT_FLOAT_EQ(f.get<PFloat>(833 + c - 1)->getValue(), 15000.0f);
    EXPECT_FLOAT_EQ(f.get<PFloat>(2204)->getDefault(), f.get<PInt>(2178)->getValue() == 9 ? 26.0f : 40.0f);
    // All three processors: every crossover set to its table default, the top band at 15 kHz.
    for (const auto& [countId, centreId] :
         {std::pair{829, 833}, std::pair{3193, 3207}, std::pair{2178, 2204}}) {
        const int n = static_cast<int>(f.get<PInt>(countId)->getValue());
        ASSERT_GE(n, 2) << countId;
        const float top = countId == 2178 && n == 9 ? 14765.0f : 15000.0f;
        EXPECT_FLOAT_EQ(f.get<PFloat>(centreId + n - 1)->getDefault(), top) << countId;
        for (int b = 0; b < 9; ++b) {
            auto* centre = f.get<PFloat>(centreId + b);
            ASSERT_NE(centre, nullptr);
            EXPECT_EQ(centre->getValue(), centre->getDefault()) << countId << " " << b;
        }
    }
}

}  // namespace
}  // namespace brevant::testing

namespace brevant::testing {
namespace {

// Without tables the loaded centres are the reference: f and g are the
// first and last used centres.
TEST(CrossoverDefaults, LoadedFrequenciesGiveTheBlockSizes) {
    struct Case {
        const char* name;
        std::vector<float> centres;  // the used bands
        std::vector<float> rms;      // nine defaults, 0: not checked
        float fourthCentre;          // default of band 4 (index 3)
    };
    const Case cases[] = {
        // h = sqrt(300) = 17.3205, s = 9000 / 7.
        {"3 bands", {50, 860, 15000}, {40, 22.14f, 3.155f, 0, 0, 0, 0, 0, 0}, 16285.71f},
        // h = 300^(1/8) = 2.0400.
        {"9 bands",
         {50, 100, 210, 420, 850, 1750, 3600, 7350, 15000},
         {40, 22.4f, 11.714f, 6.857f, 4.4f, 3.166f, 2.567f, 2.278f, 2.136f},
         420},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BandsFixture f;
        f.get<PInt>(829)->setValue(static_cast<int64_t>(c.centres.size()));
        for (size_t b = 0; b < c.centres.size(); ++b)
            f.get<PFloat>(833 + static_cast<int32_t>(b))->setValue(c.centres[b]);
        setDefaultCrossovers(*f.list, false, false, false, false);
        for (int b = 0; b < 9; ++b) {
            if (c.rms[static_cast<size_t>(b)] != 0.0f) {
                EXPECT_NEAR(f.get<PFloat>(2661 + b)->getDefault(), c.rms[static_cast<size_t>(b)], 1e-3) << b;
            }
        }
        EXPECT_NEAR(f.get<PFloat>(836)->getDefault(), c.fourthCentre, 1e-2);
    }
}

// A first centre of 0 (its range allows it) or one that is not finite
// gives no band ratio: the block sizes keep the defaults they had.
TEST(CrossoverDefaults, AFirstCentreOfZeroKeepsTheBlockSizeDefaults) {
    const float firsts[] = {0.0f, std::numeric_limits<float>::quiet_NaN(),
                            std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity()};
    for (int32_t processor : {829, 2178}) {
        for (float first : firsts) {
            SCOPED_TRACE(::testing::Message() << processor << " first " << first);
            BandsFixture f;
            const bool ravodud = processor == 2178;
            const int32_t centre = ravodud ? 2204 : 833;
            const int32_t rms = ravodud ? 2621 : 2661;
            f.get<PInt>(processor)->setValue(3);
            setDefaultCrossovers(*f.list, true, ravodud, false, false);
            PFloat* blocks[9];
            PFloat* centreElements[9];
            float before[9];
            float centres[9];
            for (int b = 0; b < 9; ++b) {
                blocks[b] = f.get<PFloat>(rms + b);
                centreElements[b] = f.get<PFloat>(centre + b);
                ASSERT_NE(blocks[b], nullptr);
                ASSERT_NE(centreElements[b], nullptr);
                before[b] = blocks[b]->getDefault();
                ASSERT_TRUE(std::isfinite(before[b]));
            }
            centreElements[0]->setValue(first);
            setDefaultCrossovers(*f.list, false, ravodud, false, false);
            for (int b = 0; b < 9; ++b) {
                EXPECT_EQ(blocks[b]->getDefault(), before[b]) << b;
                centres[b] = centreElements[b]->getDefault();
            }
            // The bands above the count still continue from the last used band.
            EXPECT_FLOAT_EQ(centres[3], 15000.0f + 9000.0f / 7.0f);
            for (int b = 1; b < 9; ++b) EXPECT_TRUE(std::isfinite(centres[b])) << b;
            for (int b = 0; b < 3 && !ravodud; ++b) {
                auto* distortion = f.get<PFloat>(2507 + b);
                ASSERT_NE(distortion, nullptr);
                EXPECT_TRUE(std::isfinite(distortion->getDefault())) << b;
            }
        }
    }
}

// From a settings file "nan" and "inf" read as the element's default, so
// the loaded centres stay finite and the block sizes follow them.
TEST(CrossoverDefaults, NotFiniteCentresFromAFileLeaveFiniteDefaults) {
    for (const char* text : {"nan", "inf", "-inf", "0"}) {
        SCOPED_TRACE(text);
        WholeList f(Flavour::kConsole);
        const std::string path = ::testing::TempDir() + "crossover_first_centre.bvp";
        {
            std::ofstream out(path, std::ios::binary);
            out << "[Multiband Compressor 3]\r\nNumber of bands=3\r\nCenter frequency band 1=" << text
                << "\r\n";
        }
        ASSERT_TRUE(f.list->loadSettings(false, path, kScopeAllSettings, f.engine));
        std::remove(path.c_str());
        for (int b = 0; b < 9; ++b) {
            EXPECT_TRUE(std::isfinite(f.get<PFloat>(2661 + b)->getDefault())) << b;
            EXPECT_TRUE(std::isfinite(f.get<PFloat>(833 + b)->getDefault())) << b;
        }
    }
}

}  // namespace
}  // namespace brevant::testing
