// PAsioLatency, the stand-alone program's latency line.
#include "params/asio_latency.h"

#include <gtest/gtest.h>

#include <limits>

namespace brevant {
namespace {

TEST(PAsioLatency, LatencyLine) {
    TextArea area;
    PAsioLatency a(&area, 10435,
                   makeLabelSet("|ASIO granularity %d smp. Latency: %.3f proc + %.3f buff = %.3f sec"));
    EXPECT_EQ(a.getType(), kTypeAsioLatency);
    EXPECT_FALSE(a.isHostParameter());
    EXPECT_FALSE(a.getStored());
    a.setValues(48000.0f, 64, 4096, 0.01f);
    EXPECT_TRUE(a.pollChanged(0));
    // d = 64 x floor((480 + 191) / 64) = 640
    EXPECT_STREQ(a.lineText(0, 0), "|ASIO granularity 64 smp. Latency: 0.085 proc + 0.013 buff = 0.099 sec");
    a.setValues(48000.0f, 64, 4096, 0.01f);
    EXPECT_FALSE(a.pollChanged(0));
    a.setValues(48000.0f, 0, 4096, 0.01f);
    EXPECT_STREQ(a.lineText(0, 0), "");
    EXPECT_EQ(a.lineText(0, 1), nullptr);
    a.setValues(0.0f, 64, 4096, 1e30f);  // no rate: no integer conversion of the odd values
    EXPECT_NE(a.lineText(0, 0), nullptr);
    // The rate is kept at least 1: d = 64 x floor((0 + 191) / 64) = 128.
    for (float rate : {0.0f, -5.0f, std::numeric_limits<float>::quiet_NaN()}) {
        a.setValues(rate, 64, 4096, 0.01f);
        EXPECT_STREQ(a.lineText(0, 0),
                     "|ASIO granularity 64 smp. Latency: 4096.000 proc + 128.000 buff = 4224.000 sec")
            << rate;
    }
}

}  // namespace
}  // namespace brevant
