// The multiplex, RDS and BS412 values of a settings file outside their
// ranges or not finite, through the whole chain and its host block
// interface (FM with stereo, RDS, both side channels and the BS412 limiter,
// the multiplex always generated): the programme stays audible and finite.
// Far past their ranges the subcarriers left the main channel no deviation,
// the limiter's targets fell to nothing or its gains left the float range,
// and the output went silent.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "tests/hosts/console/console_support.h"
#include "tests/hosts/console/whole_chain_host_support.h"
#include "tests/hosts/console/whole_chain_support.h"

namespace brevant {
namespace {

using namespace brevant::testing;

constexpr int kRate = 44100;

class MultiplexValuesHost : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        char name[] = "/tmp/multiplex-values-host-XXXXXX";
        home_ = new std::string(::mkdtemp(name));
        base_ = new std::string(changeSettings(
            resetSettings(*home_),
            fmChain() + std::vector<SettingsEdit>{
                            {"[BS412]", "Enabled=", "1"},
                            {"[FM Transmitter]",
                             "Calculate FM signal even if no FM high samplerate output is generated=", "1"},
                            {"[Side Channels]", "Channel 1 Enabled=", "1"},
                            {"[Side Channels]", "Channel 2 Enabled=", "1"},
                            {"[Side Channels]", "Channel 2 Frequency=", "60000"}}));
    }
    static void TearDownTestSuite() {
        std::system(("rm -rf '" + *home_ + "'").c_str());
        delete home_;
        delete base_;
    }
    // The RMS of the second half of the output (after the limiter's start),
    // or -1 when a sample is not finite or the run gave nothing.
    static double level(const std::string& text) {
        HostRig rig(text, *home_);
        EXPECT_TRUE(rig.loaded);
        const std::vector<float> out = rig.run(programme(kRate, 1.0), kRate);
        if (out.empty()) return -1.0;
        double e = 0.0;
        for (size_t i = 0; i < out.size(); ++i) {
            if (!std::isfinite(out[i])) return -1.0;
            if (i >= out.size() / 2) e += static_cast<double>(out[i]) * out[i];
        }
        return std::sqrt(e / static_cast<double>(out.size() - out.size() / 2));
    }
    static const std::string& base() { return *base_; }

private:
    static std::string* home_;
    static std::string* base_;
};
std::string* MultiplexValuesHost::home_ = nullptr;
std::string* MultiplexValuesHost::base_ = nullptr;

TEST_F(MultiplexValuesHost, ValuesPastTheirRangesLeaveTheProgrammeAudible) {
    ASSERT_FALSE(base().empty());
    const double reference = level(base());
    ASSERT_GT(reference, 1000.0);
    struct Row {
        const char *section, *key;
        std::vector<const char*> values;
    };
    // Each setting past its range, far past it and not finite (NaN and the
    // infinities take the default as the file is read).
    const Row rows[] = {
        {"[FM Transmitter]", "RDS signal volume=", {"100", "-1e30", "nan"}},
        {"[FM Transmitter]", "Pilot signal volume=", {"180", "-1e30", "inf"}},
        {"[Side Channels]", "Channel 1 Volume=", {"200", "1e30"}},
        {"[Side Channels]", "Channel 2 Volume=", {"-1e30"}},
        {"[BS412]", "Target maximum level (dB)=", {"-700", "-inf"}},
        {"[BS412]", "Max MPX deviation=", {"-1", "1e30"}},
        {"[BS412]", "Headroom=", {"20", "-1e30"}},
        {"[BS412]", "Allowed dynamics (dB)=", {"-1e30", "1e30"}},
        {"[BS412]", "De-esser threshold (dB)=", {"-1e30"}},
        {"[BS412]", "De-basser threshold (dB)=", {"1e30"}},
        {"[BS412]", "De-basser pumping vs. bass reduction=", {"-1e30", "1e30"}},
        {"[BS412]", "Volume dropping shape (power)=", {"5000000", "-1e30"}},
        {"[BS412]", "Input amplification=", {"-1e30"}},
    };
    for (const Row& r : rows)
        for (const char* v : r.values) {
            SCOPED_TRACE(std::string(r.section) + " " + r.key + v);
            const std::string text = changeSettings(base(), {{r.section, r.key, v}});
            ASSERT_NE(text, base()) << "the edit found its line";
            const double l = level(text);
            EXPECT_GT(l, 0.3 * reference);
            EXPECT_LT(l, 2.5 * reference);
        }
}

}  // namespace
}  // namespace brevant
