// The instance's web server: its upkeep made when the registry holds the
// web settings, the server made through the instance's hooks, its
// allow-list read from the "Whitelist" element at each connection, gone
// with the instance.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <string>

#include "app/app_instance.h"
#include "app/instance_steps.h"
#include "params/string_params.h"
#include "platform/fft/fft.h"
#include "tests/remote/web_test_support.h"
#include "tests/support/temp_dir.h"

namespace brevant {
namespace {

using namespace brevant::testing;

constexpr int32_t kWhitelist = 4121;

TEST(AppInstanceWeb, TheHooksMakeTheServerAndTheElementsListAppliesFromTheNextConnection) {
    ASSERT_TRUE(init_fft());
    TempDir home("app-web");
    ::setenv("XDG_CONFIG_HOME", home.path().c_str(), 1);
    FlavourSteps steps(Flavour::kStandalone);
    AppInstance app(&steps);
    steps.bind(&app);
    ASSERT_TRUE(app.start_instance(HostWindow{}));
    ASSERT_NE(app.webUpkeep(), nullptr);
    EXPECT_EQ(app.webUpkeep()->server(), nullptr);  // off by default
    auto* list = dynamic_cast<PString*>(app.params()->find(kWhitelist));
    ASSERT_NE(list, nullptr);
    EXPECT_STREQ(list->getText(), "127.0.0.1/32");

    const uint16_t port = freeWebPort();
    app.core()->config.webRemotePort = port;
    app.core()->config.webEnabled = 1;
    app.updateServers();
    HostBlockHooks* hooks = app.serverHooks();
    ASSERT_NE(hooks, nullptr);
    hooks->updateServers();
    ASSERT_NE(app.webUpkeep()->server(), nullptr);
    ASSERT_TRUE(holdsWithin(3000, [&] { return listeningOn(port) == 0x7F000001; }));
    EXPECT_EQ(webRequest(port, kGet, "127.0.0.1"), kHttpNotFoundReply);
    EXPECT_EQ(webRequest(port, kGet, "127.0.0.2"), refusal_page("127.0.0.2"));

    list->setValue("127.0.0.0/8");
    EXPECT_EQ(webRequest(port, kGet, "127.0.0.2"), kHttpNotFoundReply);
    list->setValue("127.0.0.1/32 192.168.0.0/16");
    EXPECT_TRUE(holdsWithin(3000, [&] { return listeningOn(port) == 0; }));
    EXPECT_EQ(webRequest(port, kGet, "127.0.0.2"), refusal_page("127.0.0.2"));
    EXPECT_EQ(app.webUpkeep()->creations(), 1);  // the same server throughout

    app.shutdown();
    EXPECT_EQ(app.webUpkeep(), nullptr);
    EXPECT_EQ(listeningOn(port), -1);
}

}  // namespace
}  // namespace brevant
