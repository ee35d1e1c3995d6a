// The driver in the stand-alone registry: latency lines made as their own
// kind and fed from the open driver, and the drivers as the third device
// table.
#include "hosts/standalone/asio_lines.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "catalogue/configuration/configuration_section.h"
#include "catalogue/detached_engine.h"
#include "catalogue/transfer_passes.h"
#include "hosts/standalone/jack_asio_device.h"
#include "params/asio_latency.h"
#include "params/params.h"
#include "tests/hosts/standalone/fake_asio_device.h"

namespace brevant {
namespace {

// The least engine a ParamList with a configuration section can work on: it owns the values and
// hands them out by reference, so they live as long as the engine.
class ConfigEngine : public DetachedEngine, public ConfigurationEngine {
public:
    ConfigurationValues& configurationValues() override { return values; }
    ConfigurationValues values;
};

// The member order matters: the catalogue points to the section and the list is built on engine
// and catalogue. Members are made in the order declared and destroyed in reverse, so the list goes
// first.
struct Registry {
    Registry()
        : section(Flavour::kStandalone),
          catalogue(CatalogueSections{&section, nullptr, nullptr, nullptr}),
          list(std::make_unique<ParamList>(engine, catalogue, nullptr)) {}
    ConfigEngine engine;
    ConfigurationSection section;
    Catalogue catalogue;
    std::unique_ptr<ParamList> list;
};

// The low-latency line's processing is its own path's longest block (256
// samples at the chain rate), the others' the engine's figure.
TEST(AsioLines, LinesShowTheOpenDriver) {
    // The install must come before the registry, since the lines are made while it is built. The
    // factory is static and is taken back right after, so later registries do not inherit it.
    installAsioLatencyLines();
    Registry r;
    ConfigurationSection::setAsioLatencyFactory(nullptr);
    // 256 samples at the chain rate become 512 at 96 kHz and 1024 at 192 kHz.
    struct Case {
        int32_t rate, lowLatencyProcessing;
    } cases[] = {{44100, 256}, {48000, 256}, {96000, 512}, {192000, 1024}};
    for (const Case& c : cases) {
        // Settings and driver are new for each rate but the registry stays, so feeding must
        // overwrite the figures of the rate before.
        SoundcardSet set;
        testing::FakeAsio asio;
        asio.block = 64;
        StandaloneSlots slots(set, &asio);
        set.asioEnabled = 1;
        set.asioDriver = 0;
        set.channelPair[2][0] = 0;
        set.channelPair[2][1] = 1;
        set.rate[2] = c.rate;
        for (int j : {0, 1, 4}) set.enabled[j] = 1;
        // Three different latencies, so values fed to the wrong line would show.
        set.latency[4] = 1.0f;
        set.latency[0] = 0.5f;
        set.latency[1] = 0.08f;
        slots.pollStatus();
        slots.openSoundcards();
        // The feed below takes its figures from the open driver, so going on without one would
        // prove nothing.
        ASSERT_TRUE(asio.running());
        feedAsioLatencyLines(*r.list, slots, 300);
        struct Line {
            int32_t id;
            float buffer;
            int32_t processing;
        };
        for (Line l :
             {Line{10435, 1.0f, 300}, Line{10436, 0.5f, 300}, Line{10437, 0.08f, c.lowLatencyProcessing}}) {
            // The cast gives null for a line of the ordinary kind, so it also checks that the
            // factory was used.
            auto* line = dynamic_cast<PAsioLatency*>(r.list->get(l.id));
            ASSERT_NE(line, nullptr) << l.id;
            EXPECT_EQ(line->granularity(), 64) << l.id;
            EXPECT_EQ(line->rate(), static_cast<float>(c.rate)) << l.id;
            EXPECT_EQ(line->processingLength(), l.processing) << l.id << " at " << c.rate;
            EXPECT_EQ(line->bufferTime(), l.buffer) << l.id;
        }
    }
}

TEST(AsioLines, TheDriversAreTheThirdDeviceTable) {
    ::setenv("JACK_DEFAULT_SERVER", "brevant_lines", 1);
    Registry r;
    SoundcardSet set;
    JackAsioDevice jack;
    StandaloneSlots slots(set, &jack);
    r.list->fillThirdDeviceTable(StandaloneCardList(slots));
    const OptionTable t = r.list->thirdDeviceTable();
    // A blank entry comes first and the one driver second, with the value 0.
    ASSERT_EQ(t.count, 2);
    EXPECT_EQ(t.options[1].value, 0);
    EXPECT_STREQ(t.options[1].settingsText, "JACK (brevant_lines)");
    EXPECT_STREQ(t.options[0].settingsText, "");
    ::unsetenv("JACK_DEFAULT_SERVER");
    // The name follows the variable at the time of asking: the same slots, made while it was set,
    // now give the default.
    EXPECT_EQ(slots.sound_card_name(2, 0), "JACK (default)");
}

}  // namespace
}  // namespace brevant
