// The framework plans the DFT set-ups of its rate conversion from a list of
// lengths; every geometry the settings application derives must be on it,
// or its blocks would wait for set-ups outside the list.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "core/host/run_flags.h"
#include "core/host/settings_application.h"
#include "engine/framework/dft_plans.h"

namespace brevant {
namespace {

TEST(ConversionSetups, EveryDerivedGeometryIsListed) {
    const std::vector<int> listed = conversionDftLengths(kMaxHostLength);
    int withDft = 0;
    for (float rate : {8000.0f, 11025.0f, 22050.0f, 32000.0f, 44100.0f, 48000.0f, 88200.0f, 96000.0f,
                       176400.0f, 192000.0f}) {
        for (bool fm : {false, true}) {
            for (int E = 6; E <= 12; ++E) {
                for (float cutoff : {6000.0f, 12000.0f, 15000.0f, 16000.0f, 17500.0f, 19000.0f, 21000.0f}) {
                    HostSettings s;
                    s.latencyExponent = E;
                    s.ignoreHighs = true;
                    s.ignoreHighsHz = cutoff;
                    s.fmOn = fm;
                    RunFlags flags;
                    RunFlagInputs in;
                    ApplyInputs ai;
                    ai.hostRate = rate;
                    ApplyState state;
                    AppliedSettings out;
                    for (int i = 0; i < 2; ++i) {
                        in.outputRate = out.outputRate;
                        in.fmOnBefore = i > 0 && fm;
                        deriveRunFlags(s, in, flags);
                        deriveSettings(s, flags, ai, state, out);
                    }
                    BlockParams p = out.params;
                    ASSERT_TRUE(normalizeBlockParams(p));
                    int lengths[3];
                    const int count = blockDftLengths(p, lengths);
                    withDft += count > 0;
                    for (int k = 0; k < count; ++k)
                        EXPECT_TRUE(std::binary_search(listed.begin(), listed.end(), lengths[k]))
                            << lengths[k] << " points: " << rate << " Hz, E " << E << ", cut-off " << cutoff
                            << ", FM " << fm;
                }
            }
        }
    }
    EXPECT_GT(withDft, 100);  // the reduced rates were reached
}

}  // namespace
}  // namespace brevant
