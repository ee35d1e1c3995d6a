// PPeq: band keys, settings round trips, host values, resets.
#include "params/peq_param.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <random>
#include <set>
#include <string>

namespace brevant {
namespace {

using SettingsSection = std::map<std::string, std::string>;

// The area goes in by address, so each test declares it before the element and it is destroyed
// after it. Null values give bands that all read 0. A pointCount of -1 or 0 leaves the curve's
// point count to the caller of sampleCurve.
std::unique_ptr<PPeq> makePeq(TextArea& area, const float* values, int32_t count = 256,
                              int32_t pointCount = -1) {
    PeqSource source;
    source.values = values;
    source.count = count;
    source.firstParam = 12;
    source.secondParam = pointCount;
    source.marker = -1;
    return std::make_unique<PPeq>(&area, 565, 1, source, 0, makeHostNames("Sb2Peq"),
                                  "Singleband Compressor 2", "PEQ", makeLabelSet("Curve|"));
}

// The writer's rule: every value under its key, a key equal to the previous
// one writes nothing.  `legacy` writes the whole-Hz keys older writers used.
SettingsSection save(PPeq& p, bool legacy) {
    SettingsSection section;
    std::string previous;
    for (int j = 0; j < p.storedValueCount(); ++j) {
        // A null older key means the band's present key is already the whole-Hz one, as for band
        // 0.
        const char* old = legacy ? p.legacySettingsKey(j) : nullptr;
        const std::string key = old != nullptr ? old : p.settingsKey(j);
        // Comparing with the previous key alone is enough because bands that round to the same Hz
        // are neighbours. In legacy mode bands 0 and 1 both give "PEQ 10 Hz", so the value of band
        // 1 is left out.
        if (j > 0 && key == previous) continue;
        section[key] = p.valueToText(j);
        previous = key;
    }
    return section;
}

// The loader's rule: the file's value for the key (or the older key), else
// the current value.
void load(PPeq& p, const SettingsSection& section) {
    for (int j = 0; j < p.storedValueCount(); ++j) {
        // Copied into a string, so the text handed back below does not depend on the buffer that
        // valueToText returned.
        const std::string current = p.valueToText(j);
        // The present key wins over the older one: band 1 looks for "PEQ 10.3 Hz" first and falls
        // back to "PEQ 10 Hz".
        auto it = section.find(p.settingsKey(j));
        if (it == section.end() && p.legacySettingsKey(j) != nullptr)
            it = section.find(p.legacySettingsKey(j));
        p.valueFromText(j, it != section.end() ? it->second.c_str() : current.c_str());
    }
}

// The expected keys fit a constant ratio of about 1.031 per band: 10 × 1.031 is 10.3, which rounds
// to 10 and needs the decimal, while the next step, 10.6, rounds to 11.
TEST(PPeq, BandKeys) {
    TextArea area;
    auto p = makePeq(area, nullptr);
    EXPECT_EQ(p->getType(), kTypePeq);
    EXPECT_EQ(p->storedValueCount(), 256);
    EXPECT_EQ(p->hostValueCount(), 256);
    EXPECT_STREQ(p->settingsKey(0), "PEQ 10 Hz");
    EXPECT_STREQ(p->settingsKey(1), "PEQ 10.3 Hz");  // 10.0 and 10.3 round to the same whole Hz
    EXPECT_STREQ(p->legacySettingsKey(1), "PEQ 10 Hz");
    EXPECT_EQ(p->legacySettingsKey(0), nullptr);
    EXPECT_STREQ(p->settingsKey(2), "PEQ 11 Hz");
    EXPECT_STREQ(p->settingsKey(128), "PEQ 490 Hz");
    EXPECT_STREQ(p->settingsKey(255), "PEQ 23281 Hz");
    // A set drops repeats, so a size of 256 proves that no two bands share a key.
    std::set<std::string> keys;
    int legacy = 0;
    for (int j = 0; j < 256; ++j) {
        keys.insert(p->settingsKey(j));
        legacy += p->legacySettingsKey(j) != nullptr ? 1 : 0;
        EXPECT_LT(peqBandFrequency(j, 256), 24000.0f);
    }
    EXPECT_EQ(keys.size(), 256u);
    EXPECT_EQ(legacy, 16);
    EXPECT_STREQ(p->settingsKey(-1), "PEQ");
}

TEST(PPeq, SaveAndLoadOfDistinctBandsIsLossless) {
    std::mt19937 rng(0x5EED);
    std::uniform_real_distribution<float> level(-16.0f, 16.0f);
    float values[256];
    std::set<float> distinct;
    for (float& v : values) {
        v = level(rng);
        distinct.insert(v);
    }
    // With a repeated value, a band loaded from the wrong key could still compare equal, so the
    // test stops here.
    ASSERT_EQ(distinct.size(), 256u);
    TextArea area;
    auto source = makePeq(area, values);
    const SettingsSection file = save(*source, false);
    EXPECT_EQ(file.size(), 256u);
    // Starts with all bands at 0, so the values compared below can only have come from the
    // section.
    auto target = makePeq(area, nullptr);
    load(*target, file);
    for (int j = 0; j < 256; ++j) {
        EXPECT_EQ(target->band(j), values[j]) << j;
        // Loading through valueFromText sets the stored curve as well as the live band.
        EXPECT_EQ(target->storedCurve().values[j], values[j]);
    }
}

TEST(PPeq, OlderFilesStillLoad) {
    float values[256];
    // Steps of 0.125 from -16 to 15.875 are exact in a float and short as text, so the comparison
    // below can be exact.
    for (int j = 0; j < 256; ++j) values[j] = static_cast<float>(j) * 0.125f - 16.0f;
    TextArea area;
    auto source = makePeq(area, values);
    const SettingsSection old = save(*source, true);
    EXPECT_EQ(old.size(), 240u);  // 16 bands had no key of their own
    auto target = makePeq(area, nullptr);
    load(*target, old);
    for (int j = 0; j < 256; ++j) {
        // A band without its own old key takes the band that held the key.
        int k = j;
        while (target->legacySettingsKey(k) != nullptr) --k;
        // For j = 1 the walk goes down to k = 0, so band 1 must read -16, the value of band 0. It
        // stops there at the latest, as band 0 has no older key.
        EXPECT_EQ(target->band(j), values[k]) << j;
    }
}

TEST(PPeq, OneBandFromTheSettings) {
    TextArea area;
    auto p = makePeq(area, nullptr);
    p->valueFromText(7, "3.5");
    EXPECT_EQ(p->band(7), 3.5f);
    EXPECT_EQ(p->storedCurve().values[7], 3.5f);
    EXPECT_EQ(p->storedCurve().values[6], 0.0f);
    EXPECT_EQ(p->band(8), 0.0f);
    // Empty text keeps the band as it is, unlike text that parses to a non-finite number.
    p->valueFromText(7, "");
    EXPECT_EQ(p->band(7), 3.5f);
    p->valueFromText(7, "nan");
    EXPECT_EQ(p->band(7), 0.0f);  // not finite: the default band
    // An index past the last band is ignored on writing and gives null on reading, so callers must
    // check the text before using it.
    p->valueFromText(300, "1");   // no such band
    EXPECT_EQ(p->valueToText(300), nullptr);
    // Seven decimals, trailing zeros dropped.
    const struct {
        float band;
        const char* text;
    } texts[] = {{0.1234567f, "0.1234567"}, {-2.5f, "-2.5"}, {12.0f, "12"}, {0.0f, "0"}};
    for (const auto& t : texts) {
        p->setBand(1, t.band);
        EXPECT_STREQ(p->valueToText(1), t.text) << t.band;
    }
    // A reset to the second default makes it the stored curve as well.
    p->valueFromText(7, "3.5");
    p->resetTo(kResetSecond);
    EXPECT_EQ(p->band(7), 0.0f);
    EXPECT_EQ(p->storedCurve().values[7], 0.0f);
}

TEST(PPeq, ChangeCounter) {
    TextArea area;
    float values[256] = {};
    auto p = makePeq(area, values);
    p->setBands(values);
    EXPECT_EQ(p->changeCounter(), 0);
    EXPECT_FALSE(p->pollChanged(0));
    values[3] = 1.0f;
    values[100] = -2.0f;
    values[255] = 4.0f;
    // The counter rises once per band that differs, not once per call: bands 3, 100 and 255 take
    // it from 0 to 3.
    p->setBands(values);
    EXPECT_EQ(p->changeCounter(), 3);
    EXPECT_TRUE(p->pollChanged(0));
    // The gain is already 0, so nothing is counted; the change to -3 then adds one.
    p->setGainDb(0.0f);
    EXPECT_EQ(p->changeCounter(), 3);
    p->setGainDb(-3.0f);
    EXPECT_EQ(p->changeCounter(), 4);
    EXPECT_EQ(p->curve().gainDb, -3.0f);
    EXPECT_EQ(p->curve().changeCounter, 4);
    EXPECT_EQ(p->curve().marker, -1);
    EXPECT_EQ(p->displayRange(), 12);
}

TEST(PPeq, HostValues) {
    TextArea area;
    auto p = makePeq(area, nullptr);
    // The host range 0 to 1 spans 32: 0.5 gives 16, -8 gives -0.25 and 40 gives 1.25, the last two
    // being limited when read.
    p->setNormalized(5, 0.5f);
    EXPECT_EQ(p->band(5), 16.0f);
    EXPECT_FLOAT_EQ(p->getNormalized(5), 0.5f);
    p->setBand(6, -8.0f);
    EXPECT_EQ(p->getNormalized(6), 0.0f);  // -0.25: limited to the host range
    p->setBand(7, 40.0f);
    EXPECT_EQ(p->getNormalized(7), 1.0f);
    // No valid band can return -1, because host values are limited to 0 to 1.
    EXPECT_EQ(p->getNormalized(256), -1.0f);
    // NaN from the host leaves the band alone, whereas the text "nan" sets it to 0.
    p->setNormalized(5, std::nanf(""));
    EXPECT_EQ(p->band(5), 16.0f);
    EXPECT_STREQ(p->displayText(), "peq");
    EXPECT_STREQ(p->lineText(0, 0), "Curve|");
}

TEST(PPeq, ResetKinds) {
    TextArea area;
    float values[256] = {};
    values[0] = 2.0f;
    auto p = makePeq(area, values);
    // setBand changes the live band only; the stored curve keeps 2, which the reset to stored
    // brings back.
    p->setBand(0, 5.0f);
    p->resetTo(kResetSecondIfDiffers);
    EXPECT_EQ(p->band(0), 5.0f);
    // This also stores the 7, so the next reset keeps band 1 while band 0 goes from 5 back to 2.
    p->valueFromText(1, "7");
    p->resetTo(kResetToStored);
    EXPECT_EQ(p->band(0), 2.0f);
    EXPECT_EQ(p->band(1), 7.0f);
    p->resetTo(kResetDefault);
    EXPECT_EQ(p->band(1), 0.0f);
    EXPECT_EQ(p->storedCurve().values[1], 0.0f);
    // From here resetTo leaves the bands unchanged, so the 9 survives a default reset.
    p->setResettable(false);
    p->setBand(1, 9.0f);
    p->resetTo(kResetDefault);
    EXPECT_EQ(p->band(1), 9.0f);
}

// The fields are mutable because the override is const. It writes nothing through the output
// pointer, which is why the 200-point case can pass a buffer of 64 floats.
struct RecordingBuilder : BandCurveBuilder {
    mutable int32_t points = 0;
    mutable uint8_t mode = 0;
    void buildBandCurve(const PeqBands&, float, int32_t n, float*, uint8_t m) const override {
        points = n;
        mode = m;
    }
};

TEST(PPeq, SampleCurveUsesTheGivenCountWithoutPointCount) {
    TextArea area;
    auto p = makePeq(area, nullptr);
    RecordingBuilder b;
    float out[64];
    EXPECT_EQ(p->sampleCurve(24000.0f, 64, out, b), 64);
    EXPECT_EQ(b.points, 64);
    EXPECT_EQ(b.mode, 1);
}

TEST(PPeq, SampleCurveUsesItsOwnPointCountFromOneUp) {
    // The cases sit on both sides of the limit: 0 falls back to the 64 passed in, and 1 is already
    // used as it is.
    const struct { int32_t own, used; } cases[] = {{0, 64}, {1, 1}, {2, 2}, {200, 200}};
    for (const auto& c : cases) {
        TextArea area;
        auto p = makePeq(area, nullptr, 256, c.own);
        RecordingBuilder b;
        float out[64];
        EXPECT_EQ(p->sampleCurve(24000.0f, 64, out, b), c.used) << c.own;
        EXPECT_EQ(b.points, c.used) << c.own;
    }
}

TEST(PPeq, BandCountFromOutsideIsLimited) {
    TextArea area;
    // The count is limited to 0 through 256 at creation, so 100000 becomes 256 and -5 becomes 0.
    EXPECT_EQ(makePeq(area, nullptr, 100000)->bandCount(), 256);
    EXPECT_EQ(makePeq(area, nullptr, -5)->bandCount(), 0);
    EXPECT_FALSE(makePeq(area, nullptr, 0)->isHostParameter());
    // Distinct keys must hold for smaller band counts too, not just for 256.
    auto small = makePeq(area, nullptr, 64);
    std::set<std::string> keys;
    for (int j = 0; j < 64; ++j) keys.insert(small->settingsKey(j));
    EXPECT_EQ(keys.size(), 64u);
}

}  // namespace
}  // namespace brevant
