// StageSettings::copyValues: a copy holds the source's values and published
// curves, its links point into itself, and the fields stages write back
// while blocks run come across without a data race.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <functional>
#include <memory>
#include <thread>

#include "engine/settings/stage_settings.h"
#include "platform/threads/relaxed_field.h"

namespace brevant {
namespace {

// The scans step by the size of a pointer. Pointer members are aligned to that size on the usual
// platforms, so starting at offset 0 the steps land on each link.
constexpr size_t kWord = sizeof(void*);

const char* bytesOf(const StageSettings& s) {
    return reinterpret_cast<const char*>(&s);
}

const char* wordAt(const StageSettings& s, size_t offset) {
    const char* p = nullptr;
    // The word may really hold floats or counters, so its bytes are copied out instead of being
    // read through a cast pointer. The result is only compared as an address and not followed.
    std::memcpy(&p, bytesOf(s) + offset, kWord);
    return p;
}

bool inside(const char* p, const StageSettings& s) {
    // std::less orders pointers into unrelated objects, where the built-in < gives no guaranteed
    // answer. The range is half open: the address just past the record counts as outside, and so
    // does null.
    const std::less<const char*> before;
    return p != nullptr && !before(p, bytesOf(s)) && before(p, bytesOf(s) + sizeof(StageSettings));
}

// Values away from the defaults in many blocks, curves published.
void makeDistinct(StageSettings& s, float v) {
    s.stereo.azimuthLimit = v;
    s.multiband10.bandLevel[3] = v * 2.0f;
    s.inputAgc.ratio = v * 3.0f;
    s.inputAgc.sideChain->mode = static_cast<int32_t>(v);
    s.bandA.attack = v * 0.5f;
    s.multiband3.bandSettings[4]->attack = v * 0.25f;
    s.multiband5.compressor2BandSettings[2]->window = v;
    s.noiseRemover.profiles[1].overlap = static_cast<int32_t>(v);
    s.noiseRemover.sigmaSteepness = v * 0.5f;
    s.noiseRemover.profiles[0].geometryMatches = true;
    // The remainder keeps the selection within 0 to 24. The two fill values used together still
    // differ: 17 stays 17 and 41 becomes 16.
    s.hear.selected = static_cast<int32_t>(v) % 25;
    s.equalizer.curve.values[7] = v;
    // Editing the curve does not touch the published table, so each edited curve is published
    // again. Otherwise the published copies would still show the defaults.
    s.equalizer.publishCurve();
    s.phaseEqualizer.delayCurve.values[3] = -v;
    s.phaseEqualizer.publishDelayCurve();
    s.emphasis1.curve.values[1] = v + 1.0f;
    s.emphasis1.publishCurve();
    s.multiband3.couplingMatrix[2][3] = v * 0.125f;
    s.multiband3.matrixChanged = 1;
    s.compressorA2.attackShapeFix = v * 0.0625f;
    s.multiband5.compressor2BandSettings[8]->releaseShapeFix = v * 4.0f;
}

struct Pair {
    std::unique_ptr<StageSettings> from = std::make_unique<StageSettings>();
    std::unique_ptr<StageSettings> to = std::make_unique<StageSettings>();
};

TEST(StageSettingsCopy, EveryWordEqualsTheSourceAndLinksPointAtTheSamePlaceInTheCopy) {
    Pair p;
    makeDistinct(*p.from, 17.0f);
    // The destination gets other values first. A field that copyValues skipped would keep a number
    // based on 41 and differ from the source's 17, where a destination left at its defaults could
    // hide some omissions.
    makeDistinct(*p.to, 41.0f);
    p.to->copyValues(*p.from);
    int links = 0;
    for (size_t o = 0; o + kWord <= sizeof(StageSettings); o += kWord) {
        const char* w = wordAt(*p.from, o);
        // A word that points into the source is a link and must differ in the copy: one that
        // points 400 bytes into the source has to point 400 bytes into the copy. Everything else,
        // null links and padding included, is compared byte for byte.
        if (inside(w, *p.from)) {
            ++links;
            EXPECT_EQ(wordAt(*p.to, o), bytesOf(*p.to) + (w - bytesOf(*p.from))) << "link at " << o;
        } else {
            EXPECT_EQ(std::memcmp(bytesOf(*p.to) + o, bytesOf(*p.from) + o, kWord), 0) << "value at " << o;
        }
    }
    // The loop covers whole words only, so leftover bytes are compared here. If the size is a
    // multiple of the word size the tail is 0, and memcmp of no bytes returns 0.
    const size_t tail = sizeof(StageSettings) % kWord;
    EXPECT_EQ(std::memcmp(bytesOf(*p.to) + sizeof(StageSettings) - tail,
                          bytesOf(*p.from) + sizeof(StageSettings) - tail, tail),
              0);
    // Guards the scan itself: if it recognised no links, the pointer branch would not have been
    // tested at all.
    EXPECT_GT(links, 0);
}

TEST(StageSettingsCopy, NoWordOfTheCopyPointsIntoTheSource) {
    Pair p;
    makeDistinct(*p.from, 5.0f);
    p.to->copyValues(*p.from);
    for (size_t o = 0; o + kWord <= sizeof(StageSettings); o += kWord)
        EXPECT_FALSE(inside(wordAt(*p.to, o), *p.from)) << "word at " << o;
    // The copy's links reach its own records and carry the source's values.
    StageSettings& c = *p.to;
    EXPECT_EQ(c.inputAgc.sideChain->mode, 5);
    EXPECT_TRUE(inside(reinterpret_cast<const char*>(c.inputAgc.sideChain), c));
    EXPECT_EQ(c.compressorA.band, &c.bandA);
    EXPECT_EQ(c.compressorB2.band, &c.bandB);
    EXPECT_EQ(c.multiband3.compressorBandSettings[4]->band, c.multiband3.bandSettings[4]);
    // The source was filled from 5.0 and this field takes a quarter of it, hence 1.25.
    EXPECT_EQ(c.multiband3.bandSettings[4]->attack, 1.25f);
    EXPECT_EQ(c.multiband5.compressor2BandSettings[2]->window, 5.0f);
    // This record has no such entry, so a null link must stay null and not be turned into an
    // address in the copy.
    EXPECT_EQ(c.ravodudUrudezor.compressor2BandSettings[0], nullptr);
}

TEST(StageSettingsCopy, PublishedCurvesComeAcross) {
    Pair p;
    makeDistinct(*p.from, 9.0f);
    p.to->copyValues(*p.from);
    EXPECT_EQ(p.to->equalizer.publishedCurve.load().values[7], 9.0f);
    EXPECT_EQ(p.to->phaseEqualizer.publishedDelayCurve.load().values[3], -9.0f);
    EXPECT_EQ(p.to->emphasis1.publishedCurve.load().values[1], 10.0f);
    // The version has to match as well, so a copy takes over the source's count and does not add a
    // publication of its own.
    EXPECT_EQ(p.to->equalizer.publishedCurve.version(), p.from->equalizer.publishedCurve.version());
}

// Stages store the write-back fields into the live record while the store
// pass copies it: the copies see one of the stored values, and the last
// value stored before a copy comes across.
TEST(StageSettingsCopyThreads, WriteBacksStoredDuringCopiesComeAcross) {
    Pair p;
    StageSettings& live = *p.from;
    std::atomic<bool> stop{false};
    std::atomic<int> rounds{0};
    std::thread stage([&] {
        for (int i = 1; !stop.load(std::memory_order_relaxed); ++i) {
            // Alternates between 2 for odd rounds and 1 for even ones, so a whole float read from
            // the copy can only be 1.0 or 2.0.
            const float v = static_cast<float>(i % 2 + 1);
            StageSettings::forEachWriteBack(live, [&](auto& field) {
                using T = std::remove_cvref_t<decltype(field)>;
                // The visitor hands over fields of several types, and this lambda picks the store
                // by type at compile time. A type without a branch here is passed over silently,
                // so a new kind of write-back field needs a new branch.
                if constexpr (std::is_same_v<T, float>) relaxedStore(field, v);
                if constexpr (std::is_same_v<T, uint8_t>) relaxedStore(field, static_cast<uint8_t>(v));
                if constexpr (std::is_same_v<T, bool>) relaxedStore(field, i % 2 == 0);
                if constexpr (std::is_same_v<T, decltype(live.multiband3.couplingMatrix)>)
                    relaxedStore(field[1][2], v);
            });
            rounds.fetch_add(1, std::memory_order_relaxed);
        }
    });
    while (rounds.load(std::memory_order_relaxed) < 50) std::this_thread::yield();
    // The wait above makes sure the stage thread is already storing before the first copy, so the
    // copies overlap with its writes.
    for (int i = 0; i < 20; ++i) {
        p.to->copyValues(live);
        const float fix = relaxedLoad(p.to->compressorB2.releaseShapeFix);
        EXPECT_TRUE(fix == 1.0f || fix == 2.0f) << fix;
    }
    stop.store(true);
    // After the join nothing else touches the live record, so the plain assignments below cannot
    // race. The loop above uses EXPECT and not ASSERT because an early return would destroy a
    // thread that is still joinable, which ends the program.
    stage.join();

    // The stage stored only 1 and 2 in float fields, so 0.75, 3.5 and 0.5 can reach the copy only
    // through the last copyValues.
    live.multiband5.couplingMatrix[6][0] = 0.75f;
    live.ravodudUrudezor.matrixChanged = 1;
    live.multiband3.compressor2BandSettings[3]->attackShapeFix = 3.5f;
    live.compressorA2.releaseShapeFix = 0.5f;
    p.to->copyValues(live);
    EXPECT_EQ(p.to->multiband5.couplingMatrix[6][0], 0.75f);
    EXPECT_EQ(p.to->ravodudUrudezor.matrixChanged, 1);
    EXPECT_EQ(p.to->multiband3.compressor2BandSettings[3]->attackShapeFix, 3.5f);
    EXPECT_EQ(p.to->compressorA2.releaseShapeFix, 0.5f);
}

// The fields the stages themselves write while blocks run, named one by one
// (the noise remover's requests and flags, the Compressor2 shape fixes, the
// coupling rows): stored from a stage thread during copies, they come across
// whole and with the value stored last.
TEST(StageSettingsCopyThreads, FieldsTheStagesWriteAreCopiedWithoutARace) {
    Pair p;
    StageSettings& live = *p.from;
    // These fields are named directly and not taken from forEachWriteBack, so one that is missing
    // from that list is still stored during the copies.
    PnrSettings& pnr = live.noiseRemover;
    std::atomic<bool> stop{false};
    std::atomic<int> rounds{0};
    std::thread stage([&] {
        for (int i = 1; !stop.load(std::memory_order_relaxed); ++i) {
            const bool on = i % 2 == 0;
            // Odd rounds give 1 and even rounds 0, the reverse of the flag above. The floats below
            // become 1.0 + byte, so again 1.0 or 2.0.
            const uint8_t byte = static_cast<uint8_t>(i % 2);
            relaxedStore(pnr.collect, on);
            relaxedStore(pnr.profileReady, on);
            for (size_t k = 0; k < 2; ++k) {
                relaxedStore(pnr.restartRequest[k], byte);
                relaxedStore(pnr.resyncRequest[k], byte);
                relaxedStore(pnr.profiles[k].geometryMatches, on);
            }
            for (Compressor2BandSettings* c :
                 {&live.compressorA2, &live.compressorB2, live.multiband3.compressor2BandSettings[8],
                  live.multiband5.compressor2BandSettings[0]}) {
                relaxedStore(c->attackShapeFix, 1.0f + byte);
                relaxedStore(c->releaseShapeFix, 1.0f + byte);
            }
            for (Multiband3Settings* m : {&live.multiband3, &live.multiband5, &live.ravodudUrudezor}) {
                relaxedStore(m->couplingMatrix[8][8], 1.0f + byte);
                relaxedStore(m->matrixChanged, byte);
            }
            rounds.fetch_add(1, std::memory_order_relaxed);
        }
    });
    while (rounds.load(std::memory_order_relaxed) < 50) std::this_thread::yield();
    for (int i = 0; i < 20; ++i) {
        p.to->copyValues(live);
        const float fix = relaxedLoad(p.to->multiband5.compressor2BandSettings[0]->attackShapeFix);
        EXPECT_TRUE(fix == 1.0f || fix == 2.0f) << fix;
    }
    stop.store(true);
    stage.join();

    // The loop stored only 0 and 1 in the request bytes, so 7 and 5 must come from these
    // assignments.
    pnr.resyncRequest[1] = 7;
    pnr.restartRequest[0] = 5;
    pnr.profiles[1].geometryMatches = true;
    live.ravodudUrudezor.couplingMatrix[8][8] = 0.25f;
    p.to->copyValues(live);
    EXPECT_EQ(p.to->noiseRemover.resyncRequest[1], 7);
    EXPECT_EQ(p.to->noiseRemover.restartRequest[0], 5);
    EXPECT_TRUE(p.to->noiseRemover.profiles[1].geometryMatches);
    EXPECT_EQ(p.to->ravodudUrudezor.couplingMatrix[8][8], 0.25f);
}

}  // namespace
}  // namespace brevant
