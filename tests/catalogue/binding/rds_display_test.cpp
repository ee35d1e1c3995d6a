// The RDS display adapter: the items on air, a RadioText cut at its first
// carriage return, and the changed flag taken only when asked for.
#include <gtest/gtest.h>

#include <cstring>

#include "catalogue/binding/display_binding.h"
#include "dsp/mpx/rds_data.h"

namespace brevant {
namespace {

TEST(RdsDisplay, OnAirTextsAndTheirChangedFlags) {
    RdsData rds(false);
    CoreRdsDisplay display(rds);
    char text[80];
    int32_t length = -1;
    bool changed = true;
    // Nothing on air yet: an empty text, no change.
    display.getPsText(text, sizeof text, &length, &changed);
    EXPECT_STREQ(text, "");
    EXPECT_EQ(length, 0);
    EXPECT_FALSE(changed);

    rds.publishOnAir(0, "RADIO 1 ", 8);
    rds.publishOnAir(1, "Now playing\r\r\r\r", 15);
    // Read without a flag (a painter): the flag stays for the poll.
    display.getPsText(text, sizeof text, &length, nullptr);
    EXPECT_STREQ(text, "RADIO 1 ");
    EXPECT_EQ(length, 8);
    display.getPsText(text, sizeof text, &length, &changed);
    EXPECT_TRUE(changed);
    display.getPsText(text, sizeof text, &length, &changed);
    EXPECT_FALSE(changed);
    display.getRadioText(text, sizeof text, &length, &changed);
    EXPECT_STREQ(text, "Now playing");
    EXPECT_EQ(length, 11);
    EXPECT_TRUE(changed);
    // A short buffer takes what fits.
    char shortText[4];
    display.getRadioText(shortText, sizeof shortText, &length, nullptr);
    EXPECT_STREQ(shortText, "Now");
    EXPECT_EQ(length, 3);
}

}  // namespace
}  // namespace brevant
