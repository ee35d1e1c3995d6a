// The polled settings file: one stat a look, a load only of a file that
// stayed the same while it was read and holds settings, one message for a
// file that does not.
#include "ui/window/poll.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <string>

#include "params/float_params.h"
#include "params/int_params.h"
#include "params/param_list.h"
#include "params/string_params.h"
#include "tests/ui/window/plugin_instance.h"

namespace brevant::ui {
namespace {

using testing::PluginInstance;
using Look = PolledSettingsFile::Look;

// Drives one PolledSettingsFile through a series of changes to a file on disk and checks, after
// each look, the result, the number of stats, the message and the value that reached the
// parameter. The stat function is replaced by a counting one, whose two globals let a step pretend
// that the file grew between the two stats of one look. The steps share the poller, the file and
// the parameter, so each starts from what the one before left and their order matters.
constexpr int32_t kPreAmp = 6;

int g_stats = 0;
int g_changeOnStat = 0;  // the look's stat of this number sees another size
int countingStat(const char* path, struct stat* st) {
    ++g_stats;
    const int r = ::stat(path, st);
    // The count is raised before this comparison, so a g_changeOnStat of 0 matches no stat and
    // leaves the size alone.
    if (g_stats == g_changeOnStat) st->st_size += 1;
    return r;
}

void writeFile(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

// Written beside and renamed into place, as the README asks of writers.
void replaceFile(const std::string& path, const std::string& text) {
    // A rename within one directory swaps the name in one step on POSIX, so a look meets the old
    // file or the whole new one.
    writeFile(path + ".tmp", text);
    ASSERT_EQ(std::rename((path + ".tmp").c_str(), path.c_str()), 0);
}

TEST(PolledSettingsFile, LoadsOnlyACompleteStableFileAndStatsOnceALook) {
    PluginInstance instance("polled-file");
    ASSERT_TRUE(instance.started);
    ParamList& list = *instance.app.params();
    RegistryCore& registry = instance.app.registry();
    auto* pre = dynamic_cast<PFloat*>(list.find(kPreAmp));
    auto* on = dynamic_cast<PBool*>(list.find(kPollEnabledElement));
    auto* name = dynamic_cast<PString*>(list.find(kPollFileElement));
    ASSERT_TRUE(pre != nullptr && on != nullptr && name != nullptr);
    const float start = pre->getValue();
    ASSERT_NE(start, 3.0f);
    const std::string path = instance.file("polled.bvp");
    const std::string whole = "[Common]\r\nPre amplifier=3\r\n";
    // The cut drops eight characters, "fier=3" and the line end, which leaves the section header
    // and a key without a value.
    const std::string half = whole.substr(0, whole.size() - 8);  // "Pre amp"

    PolledSettingsFile poll;
    poll.setStat(&countingStat);
    std::string message;
    name->setValue(path.c_str());
    on->setValue(false);
    EXPECT_EQ(poll.look(list, registry, message), Look::kOff);
    on->setValue(true);
    list.storeToEngine(registry);

    // A file refused for its content gives kUnchanged at the next look, while one refused for
    // changing during the read is loaded then. Steps that put start back show by the value whether
    // the file was read again.
    const struct {
        const char* what;
        std::function<void()> change;
        Look look;
        int stats;  // of this look
        bool message;
        float preAmp;
    } steps[] = {
        {"missing", [] {}, Look::kMissing, 1, false, start},
        {"half of its last line", [&] { writeFile(path, half); }, Look::kRefused, 2, true, start},
        {"still half: no read, no second message", [] {}, Look::kUnchanged, 1, false, start},
        {"complete, moved into place", [&] { replaceFile(path, whole); }, Look::kLoaded, 2, false, 3.0f},
        {"unchanged: one stat, no read", [&] { pre->setValue(start); }, Look::kUnchanged, 1, false, start},
        {"changing while read",
         [&] {
             replaceFile(path, whole + "\r\n");
             g_changeOnStat = 2;
         },
         Look::kRefused, 2, true, start},
        {"the same file once it stays", [] {}, Look::kLoaded, 2, false, 3.0f},
        {"removed",
         [&] {
             std::remove(path.c_str());
             pre->setValue(start);
         },
         Look::kMissing, 1, false, start},
        {"back again", [&] { replaceFile(path, whole); }, Look::kLoaded, 2, false, 3.0f},
    };
    for (const auto& s : steps) {
        s.change();
        // Zeroed after the change, so the count covers this look alone. The message is not emptied
        // between steps: an empty one after a refusal shows that look cleared it.
        g_stats = 0;
        EXPECT_EQ(poll.look(list, registry, message), s.look) << s.what;
        g_changeOnStat = 0;
        EXPECT_EQ(g_stats, s.stats) << s.what;
        EXPECT_EQ(!message.empty(), s.message) << s.what << ": " << message;
        EXPECT_NEAR(pre->getValue(), s.preAmp, 1e-5f) << s.what;
        if (s.look == Look::kMissing) {
            EXPECT_EQ(poll.loadedTime(), -1) << s.what;
        }
    }

    // Looks at an unchanged file cost far under 0.1 % of a core at four a second.
    poll.setStat(&::stat);
    constexpr int kLooks = 2000;
    const auto t0 = std::chrono::steady_clock::now();
    for (int i = 0; i < kLooks; ++i) ASSERT_EQ(poll.look(list, registry, message), Look::kUnchanged);
    const double us =
        std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - t0).count() / kLooks;
    std::printf("one look at an unchanged file: %.2f us (%.5f %% of a core at 4 a second)\n", us,
                us * 4 / 1e4);
    // Four looks may take 1000 us of each second, which is 0.1 %; at 2 us a look they take 8 us,
    // or 0.0008 %.
    EXPECT_LT(us * 4, 1000.0);
}

}  // namespace
}  // namespace brevant::ui
