// The stereo step's two image objects: which one does the image
// processing, and the image fields the second one takes.
#include "core/host/stereo_split.h"

#include <gtest/gtest.h>

namespace brevant {
namespace {

// Each image field gets a value of its own, so two fields exchanged on the way to the second
// object would fail the comparisons below.
StereoSettings firstBlock(bool imageOn) {
    StereoSettings s;
    s.imageEnabled = imageOn;
    s.imageDifference = true;
    s.phaseAmplifier = 1.5f;
    s.widthAmplifier = 0.75f;
    s.phaseShift = 0.25f;
    s.maxAngle = 0.5f;
    s.maxSeparation = 0.8f;
    s.monoStereo = -0.3f;
    s.centerBass = true;
    s.azimuthLimit = 45.0f;
    return s;
}

// The rows pin down the choice. The boost path splits whatever the hear selection is. Without it,
// only an active selection decides: 0 and 12 split, while 13 and no selection do not.
TEST(StereoSplit, ImageMovesBehindTheBoostOrBeforeAnEarlyHear) {
    const struct {
        bool boostPath;
        uint8_t hearActive;
        int32_t hearSelected;
        bool imageOn;
        bool split;
    } cases[] = {
        {false, 1, HearSelection::kNoneSelected, true, false},
        {false, 1, HearSelection::kNoneSelected, false, false},
        {false, 0, 3, true, false},  // an inactive selection counts as none
        {false, 1, 13, true, false},
        {false, 1, 12, true, true},
        {false, 1, 0, false, true},
        {true, 1, HearSelection::kNoneSelected, true, true},
        {true, 0, HearSelection::kNoneSelected, false, true},
    };
    for (const auto& c : cases) {
        HearSelection hear;
        hear.active = c.hearActive;
        hear.selected = c.hearSelected;
        StereoSettings first = firstBlock(c.imageOn);
        StereoSettings second;
        // Both selector bytes start at 1 in the second object, so a 0 found later was written by
        // the call.
        second.azimuthActive = 1;
        second.imageActive = 1;
        // The copy is taken just before the call, as the reference for fields that must stay as
        // they are without a split.
        const StereoSettings untouched = second;
        EXPECT_EQ(splitStereoStages(hear, c.boostPath, first, second), c.split) << c.hearSelected;
        EXPECT_EQ(first.azimuthActive, 1);
        EXPECT_EQ(second.azimuthActive, 0);
        if (c.split) {
            EXPECT_EQ(first.imageActive, 0);
            EXPECT_EQ(second.imageActive, 1);
            // After a split the second object is selected even with the image switched off. The
            // switch itself travels in imageEnabled, as the rows with imageOn false show.
            EXPECT_EQ(second.imageEnabled, c.imageOn);
            EXPECT_TRUE(second.imageDifference);
            EXPECT_EQ(second.phaseAmplifier, 1.5f);
            EXPECT_EQ(second.widthAmplifier, 0.75f);
            EXPECT_EQ(second.phaseShift, 0.25f);
            EXPECT_EQ(second.maxAngle, 0.5f);
            EXPECT_EQ(second.maxSeparation, 0.8f);
            EXPECT_EQ(second.monoStereo, -0.3f);
            EXPECT_TRUE(second.centerBass);
        } else {
            // Without a split the first object's selector follows the image switch, so with the
            // image off neither object is selected.
            EXPECT_EQ(first.imageActive, c.imageOn ? 1 : 0);
            EXPECT_EQ(second.imageActive, 0);
            // Only the two selector bytes change.
            EXPECT_EQ(second.phaseAmplifier, untouched.phaseAmplifier);
            EXPECT_EQ(second.imageEnabled, untouched.imageEnabled);
        }
        // The azimuth fields are the first object's own.
        EXPECT_EQ(second.azimuthLimit, StereoSettings{}.azimuthLimit);
    }
}

}  // namespace
}  // namespace brevant
