// The columns the singleband and post-AGC compressors share.
#include <gtest/gtest.h>

#include <cstdint>

#include "tests/catalogue/bands/bands_support.h"

namespace brevant::testing {
namespace {

// A host value is the frequency over the top of its 40..400 Hz range, in both
// compressors; a host value sets the frequency back.
TEST(CompressorCells, BassDetectionHostValueSpansItsRange) {
    BandsFixture f(false);
    struct Case {
        float hz, host;
    };
    const Case cases[] = {{40, 0.1f}, {160, 0.4f}, {234, 0.585f}, {400, 1.0f}};
    for (int32_t id : {2619, 2615}) {
        auto* p = f.get<PFloat>(id);
        ASSERT_NE(p, nullptr) << id;
        for (const Case& c : cases) {
            p->setValue(c.hz);
            EXPECT_NEAR(p->getNormalized(0), c.host, 1e-6f) << id << " at " << c.hz << " Hz";
            p->setValue(0);
            p->setNormalized(0, c.host);
            EXPECT_NEAR(p->getValue(), c.hz, 1e-3f) << id << " from " << c.host;
        }
    }
}

}  // namespace
}  // namespace brevant::testing
