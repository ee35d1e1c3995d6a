// The transfer passes over the processing section: change marks, the steps
// beyond the copy rule, curves and their publication, the end steps.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <limits>

#include "tests/catalogue/catalogue_support.h"
#include "tests/support/temp_dir.h"

namespace brevant::testing {
namespace {

// Runs load and store passes over a built list and checks what arrives on the other side: a load
// takes engine values into the elements, a store takes element values into the engine. The order
// inside a pass matters too, since a rule that changes an element after its value was copied
// reaches the engine only with the next store. drainFlags and flagged serve the change mark test,
// the first clearing the marks and the second listing those still pending. Every test has its own
// Fixture, so passes in one do not affect another.
void drainFlags(ParamList& list) {
    for (int32_t pos = 0; pos < list.count(); ++pos) {
        Param* p = list.at(pos);
        // Marks are kept for each observer separately, so polling for one would leave them pending
        // for the others.
        for (int obs = 0; obs < kObserverSlots; ++obs) {
            p->Param::pollChanged(obs);  // the base flag, also of displays
            p->pollLabelsChanged(obs);
            p->pollRangeChanged(obs);
        }
    }
}

// Ids of the elements with any flag pending for any observer.
std::vector<int32_t> flagged(ParamList& list) {
    std::vector<int32_t> ids;
    for (int32_t pos = 0; pos < list.count(); ++pos) {
        Param* p = list.at(pos);
        for (int obs = 0; obs < kObserverSlots; ++obs) {
            // These calls only look and leave the marks in place, unlike the polls in drainFlags,
            // so asking twice gives the same answer.
            if (p->valueChangedPending(obs) || p->labelsChangedPending(obs) || p->rangeChangedPending(obs)) {
                ids.push_back(p->getId());
                // One pending mark is enough; without the break an element would be listed once
                // for each observer.
                break;
            }
        }
    }
    return ids;
}

TEST(ProcessingTransfer, LoadMarksOnlyWhatChanged) {
    Fixture f;
    // The store lets values that a pass adjusts settle first, so that the load below has nothing
    // left to change.
    f.store();
    drainFlags(*f.list);
    f.load();
    EXPECT_TRUE(flagged(*f.list).empty());
    f.store();
    f.load();
    EXPECT_TRUE(flagged(*f.list).empty());

    f.s().declip.quality = 30.0f;
    // The index counts from 0 while bands count from 1: entry 4 is band 5, whose rise time is
    // element 2348.
    f.s().ravodudUrudezor.compressorBandSettings[4]->transientSpan = 0.01f;
    f.s().dequantizer.blockSizes = 0;
    f.s().equalizer.curve.values[17] = 3.0f;
    f.load();
    // The ids come in list order, not sorted. Loading a value equal to the present one must leave
    // no mark, or more ids would appear here.
    EXPECT_EQ(flagged(*f.list), (std::vector<int32_t>{354, 3802, 2348, 1004}));
}

TEST(ProcessingTransfer, FixedElementsLoadTheirValueAndStoreNothing) {
    Fixture f;
    for (int32_t id : {2878, 26, 2732}) f.get<PBool>(id)->setValue(true);
    f.get<PBool>(14)->setValue(false);
    f.store();
    EXPECT_TRUE(f.get<PBool>(26)->getValue());  // the store leaves the element
    f.load();
    for (int32_t id : {2878, 26, 2732}) EXPECT_FALSE(f.get<PBool>(id)->getValue()) << id;
    // 14 is fixed to on where the other three are fixed to off, so a load brings back the value of
    // the element's own rule.
    EXPECT_TRUE(f.get<PBool>(14)->getValue());
    EXPECT_FALSE(f.find(26)->isEnabled());
    EXPECT_FALSE(f.find(26)->getStored());
    EXPECT_FALSE(f.find(2878)->isResettable());
    // 14 never writes the stereo switch; 4100 does.
    f.get<PBool>(14)->setValue(false);
    f.store();
    EXPECT_EQ(f.engine->stereoEnhancements(), 1);
    f.get<PBool>(4100)->setValue(false);
    f.store();
    EXPECT_EQ(f.engine->stereoEnhancements(), 0);
}

TEST(ProcessingTransfer, BandCountMirrorKeepsToNine) {
    Fixture f;
    auto* mirror = f.get<PInt>(10569);
    // The load only limits the number and does not replace it: 12 and 10 become 9, while 5 stays
    // 5.
    const int64_t cases[][2] = {{12, 9}, {10, 9}, {9, 9}, {5, 5}};  // value, after a load
    for (const auto& c : cases) {
        mirror->setValue(c[0]);
        f.load();
        EXPECT_EQ(mirror->getValue(), c[1]) << c[0];
    }
    mirror->setValue(12);  // the store pass leaves it alone
    f.store();
    EXPECT_EQ(mirror->getValue(), 12);
    EXPECT_FALSE(mirror->getStored());
}

TEST(ProcessingTransfer, PostAmplifierLimitFollowsThePostAmplifier) {
    Fixture f;
    auto* post = f.get<PFloat>(7);
    auto* limit = f.get<PBool>(540);
    post->setValue(1.0f);
    f.store();
    EXPECT_TRUE(limit->getValue());
    // Any value above 1 switches the limit off, but only after the limit was copied to the engine.
    // The engine therefore sees 1 in this pass and 0 in the next.
    post->setValue(1.5f);
    f.store();
    EXPECT_EQ(f.engine->postAmplifierLimit(), 1);  // written before the rule
    EXPECT_FALSE(limit->getValue());
    EXPECT_FLOAT_EQ(post->getMax(), 10.0f);
    EXPECT_FLOAT_EQ(f.engine->postAmplifier(), 1.5f);
    f.store();
    EXPECT_EQ(f.engine->postAmplifierLimit(), 0);
    // Slightly above 1 is already too much, and a limit switched on by hand is taken back within
    // the same store.
    post->setValue(1.0001f);
    limit->setValue(true);
    f.store();
    EXPECT_FALSE(limit->getValue());
}

TEST(ProcessingTransfer, NoiseGateLevelsFollowTheirSettings) {
    Fixture f;
    f.get<PFloat>(13)->setValue(2.0f);
    f.get<PFloat>(218)->setValue(0.5f);
    f.store();
    // 2 * 0.5 * 40.96 is 40.96 for band 1; the other bands are still at 1 and get 2 * 1 * 40.96 =
    // 81.92.
    EXPECT_FLOAT_EQ(f.s().noiseGate.bandLevel[1], 40.96f);
    EXPECT_FLOAT_EQ(f.s().noiseGate.bandLevel[2], 81.92f);
    f.get<PFloat>(13)->setValue(0.0f);
    f.store();
    // A total level of 0 would give 0 for every band, but the gate level is kept at 0.1 or above.
    for (int n = 1; n <= 7; ++n) EXPECT_FLOAT_EQ(f.s().noiseGate.bandLevel[static_cast<size_t>(n)], 0.1f);
    // The load pass derives them from the engine just the same.
    f.s().noiseGateLevels.totalLevel = 1.0f;
    f.s().noiseGateLevels.bandLevel[7] = std::numeric_limits<float>::quiet_NaN();
    f.s().noiseGate.bandCentreHz[3] = 1234.9f;
    f.s().noiseGate.bandCentreHz[1] = 60.5f;
    f.s().noiseGate.bandCentreHz[7] = 9000.25f;
    f.load();
    EXPECT_FLOAT_EQ(f.s().noiseGate.bandLevel[1], 20.48f);  // band 1 still at 0.5
    EXPECT_FLOAT_EQ(f.s().noiseGate.bandLevel[2], 40.96f);
    EXPECT_FLOAT_EQ(f.s().noiseGate.bandLevel[7], 0.1f);  // a NaN level never reaches the gate
    // Captions round to the nearest hertz, halves up.
    EXPECT_STREQ(f.get<PDisplayTwo>(10335)->captionText(), "1235 Hz");
    EXPECT_STREQ(f.get<PDisplayTwo>(10333)->captionText(), "61 Hz");
    EXPECT_STREQ(f.get<PDisplayTwo>(10339)->captionText(), "9000 Hz");
}

TEST(ProcessingTransfer, NonFiniteValuesBecomeTheDefault) {
    Fixture f;
    auto* quality = f.get<PFloat>(354);
    quality->setValue(std::numeric_limits<float>::infinity());
    // The default replaces the value on both sides, so the element does not go on showing infinity
    // while the engine runs with 25.
    f.store();
    EXPECT_FLOAT_EQ(f.s().declip.quality, 25.0f);
    EXPECT_FLOAT_EQ(quality->getValue(), 25.0f);
    f.s().phaseRotation.startHz = std::numeric_limits<float>::quiet_NaN();
    f.load();
    EXPECT_FLOAT_EQ(f.get<PFloat>(258)->getValue(), 700.0f);
    // Values beyond the range are kept as given.
    quality->setValue(55.0f);
    f.store();
    EXPECT_FLOAT_EQ(f.s().declip.quality, 55.0f);
}

TEST(ProcessingTransfer, SwitchOverANumberAndChoices) {
    Fixture f;
    // The switch stands for a number: 0.3 reads as on, and the next store writes a full 1, so the
    // 0.3 is lost.
    f.s().inputAgc.peaksInMono = 0.3f;
    f.load();
    EXPECT_TRUE(f.get<PBool>(339)->getValue());
    f.store();
    EXPECT_FLOAT_EQ(f.s().inputAgc.peaksInMono, 1.0f);
    f.get<PBool>(339)->setValue(false);
    f.store();
    EXPECT_FLOAT_EQ(f.s().inputAgc.peaksInMono, 0.0f);
    // A detection type read as "RMS" is the compatibility value 1.
    f.find(2246)->valueFromText(0, "RMS");
    f.store();
    // Entry 2 is band 3. The text is turned into the value of its choice, 1 here and 4 for the
    // improved type.
    EXPECT_EQ(f.s().ravodudUrudezor.compressorBandSettings[2]->band->mode, 1);
    f.find(2246)->valueFromText(0, "RMS (improved)");
    f.store();
    EXPECT_EQ(f.s().ravodudUrudezor.compressorBandSettings[2]->band->mode, 4);
}

TEST(ProcessingTransfer, CurvesAreCopiedWholeAndPublishedWhenChanged) {
    Fixture f;
    auto* eq = f.get<PPeq>(1004);
    eq->setBand(10, 4.5f);
    const uint32_t before = f.s().equalizer.publishedCurve.version();
    f.store();
    const uint32_t after = f.s().equalizer.publishedCurve.version();
    EXPECT_NE(after, before);
    EXPECT_FLOAT_EQ(f.s().equalizer.publishedCurve.load().values[10], 4.5f);
    // The counter travels with the curve, so engine and element agree on which change was copied
    // last.
    EXPECT_EQ(f.s().equalizer.curve.changeCounter, eq->changeCounter());
    f.store();
    EXPECT_EQ(f.s().equalizer.publishedCurve.version(), after);  // unchanged: not republished
    // The side chains publish too.
    f.get<PPeq>(1548)->setBand(0, -3.0f);
    // Each curve gets a different band and value, so a curve published in the wrong place would
    // not pass.
    f.get<PPeq>(1275)->setBand(255, 2.0f);
    f.get<PPeq>(1895)->setBand(5, 1.0f);
    f.store();
    EXPECT_FLOAT_EQ(f.s().inputAgc.sideChain->publishedCurve.load().values[0], -3.0f);
    EXPECT_FLOAT_EQ(f.s().compressorB.band->publishedPeqCurve.load().values[255], 2.0f);
    EXPECT_FLOAT_EQ(f.s().phaseEqualizer.publishedDelayCurve.load().values[5], 1.0f);
    // The load pass takes the engine's band values.
    f.s().equalizer.curve.values[3] = -1.25f;
    // The engine value was written without touching its change counter, and the load still has to
    // take it.
    f.load();
    EXPECT_FLOAT_EQ(eq->band(3), -1.25f);
}

TEST(ProcessingTransfer, StoreUpdatesTheAgcCoefficientOnceWhenAsked) {
    Fixture f;
    f.store();
    EXPECT_EQ(f.engine->agcCoefficientUpdates.load(), 0);
    // The flag is a request for one update: the next store carries it out and clears it, and
    // stores without it leave the count alone.
    f.list->setAgcCoefficientFlag();
    f.store();
    EXPECT_EQ(f.engine->agcCoefficientUpdates.load(), 1);
    EXPECT_FALSE(f.list->agcCoefficientFlag());
    f.store();
    EXPECT_EQ(f.engine->agcCoefficientUpdates.load(), 1);
}

TEST(ProcessingTransfer, NewestHearSwitchWinsWithOneNestedLoad) {
    Fixture f;
    f.get<PBool>(4044)->setValue(true);
    f.store();
    EXPECT_EQ(f.passes.nestedLoads(), 0);
    f.get<PBool>(4043)->setValue(true);
    f.store();
    // Two switches were on, so the engine keeps the newer one and the elements are loaded again
    // inside the same store. That is why 4044 reads off below without a load in the test.
    EXPECT_EQ(f.passes.nestedLoads(), 1);
    EXPECT_EQ(f.s().hear.switches[HearSelection::kNoiseRemover], 1);
    EXPECT_EQ(f.s().hear.switches[HearSelection::kDeclipper], 0);
    EXPECT_TRUE(f.get<PBool>(4043)->getValue());
    EXPECT_FALSE(f.get<PBool>(4044)->getValue());
    f.store();
    f.load();
    // Once a single switch is left, further passes find nothing to settle and add no nested load.
    EXPECT_EQ(f.passes.nestedLoads(), 1);
    // A load that finds a second switch on keeps the new one and shows it.
    f.s().hear.switches[HearSelection::kDeclipper] = 1;
    f.load();
    EXPECT_EQ(f.passes.nestedLoads(), 2);
    EXPECT_EQ(f.s().hear.switches[HearSelection::kNoiseRemover], 0);
    EXPECT_EQ(f.s().hear.switches[HearSelection::kDeclipper], 1);
    EXPECT_FALSE(f.get<PBool>(4043)->getValue());
    EXPECT_TRUE(f.get<PBool>(4044)->getValue());
}

TEST(ProcessingTransfer, NoNestedLoadWhileSettingsLoad) {
    Fixture f;
    TempDir dir;
    const std::string path = dir.path() + "/hear.bvp";
    // The stream is a temporary and closes at the end of this statement, so the file is complete
    // before it is loaded. Both sections ask for their switch, which outside of settings loading
    // would cause a nested load.
    std::ofstream(path) << "[PNR]\nHear=1\n[Declipper]\nHear=1\n";
    ASSERT_TRUE(f.list->loadSettings(false, path, kPageRepair, *f.engine));
    EXPECT_EQ(f.passes.nestedLoads(), 0);
    // The engine kept one switch; the elements still show what the file said.
    EXPECT_EQ(
        f.s().hear.switches[HearSelection::kNoiseRemover] + f.s().hear.switches[HearSelection::kDeclipper],
        1);
    EXPECT_TRUE(f.get<PBool>(4043)->getValue());
    EXPECT_TRUE(f.get<PBool>(4044)->getValue());
}

}  // namespace
}  // namespace brevant::testing
