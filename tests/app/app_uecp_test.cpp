// The instance's UECP server: made from the settings record through the
// instance's hooks, its allow-list from the instance's ini file, gone with
// the instance.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "app/app_instance.h"
#include "platform/fft/fft.h"
#include "tests/core/uecp/uecp_test_support.h"
#include "tests/support/temp_dir.h"

namespace brevant {
namespace {

using namespace brevant::testing;

constexpr int kSettleMs = 5000;

TEST(AppInstanceUecp, TheHooksMakeTheServerWithTheIniFilesAllowList) {
    ASSERT_TRUE(init_fft());
    // The instance's ini file in a folder of the test's own.
    TempDir home("app-uecp");
    ::setenv("XDG_CONFIG_HOME", home.path().c_str(), 1);
    AppInstance instance;
    ASSERT_TRUE(instance.start_instance(HostWindow{}));
    ProcessorCore& core = *instance.core();
    ASSERT_NE(instance.uecpUpkeep(), nullptr);
    EXPECT_EQ(instance.uecpUpkeep()->server(), nullptr);  // off by default
    ASSERT_EQ(std::string(core.iniPath).rfind(home.path(), 0), 0u) << core.iniPath;
    std::filesystem::create_directories(std::filesystem::path(core.iniPath).parent_path());
    {
        std::ofstream ini(core.iniPath);
        ini << "[UECP]\nAllowed peers=127.0.0.0/8\n";
        ASSERT_TRUE(ini.good());
    }
    const uint16_t port = freePort();
    core.uecpLink->mode = 1;
    core.uecpLink->port = port;
    core.uecpLink->enabled = 1;
    instance.updateServers();
    HostBlockHooks* hooks = instance.serverHooks();
    ASSERT_NE(hooks, nullptr);
    hooks->updateServers();
    ASSERT_NE(instance.uecpUpkeep()->server(), nullptr);
    const int fd = connectWithin(port, kSettleMs, "127.0.0.2");
    ASSERT_TRUE(sendAll(fd, bytesOf("PS=INSTANCE\n")));
    EXPECT_TRUE(within(kSettleMs, [&] { return textOf(core.rds->livePs()) == "INSTANCE"; }));
    instance.shutdown();
    EXPECT_TRUE(closedByPeer(fd, kSettleMs));
    ::close(fd);
    EXPECT_EQ(instance.uecpUpkeep(), nullptr);
}

}  // namespace
}  // namespace brevant
