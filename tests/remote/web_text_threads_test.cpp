// objects.js from a running server while another thread writes values.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "params/params.h"
#include "remote/http_server.h"
#include "tests/params/registry_support.h"
#include "tests/remote/web_test_support.h"

namespace brevant {
namespace {

using namespace brevant::testing;

TEST(ObjectsJsThreads, TenClientsWhileValuesChangeGetWholeRecords) {
    TestCore core;
    FnCatalogue cat;
    cat.configuration = [](ParamList& l, int32_t& p) {
        for (int i = 0; i < 200; ++i) number(l, p, 100 + i, "S", "Level", 0.5f, 0.0f, 1.0f);
        for (int i = 0; i < 50; ++i) yesNo(l, p, 400 + i, "S", "On");
        put<PString>(l, p, 9042, 64, "", makeHostNames(), "RDS", "RadioText", makeLabelSet("RadioText|%s"));
    };
    ParamList list(core, cat);
    HttpServer server(freeWebPort(), nullptr, AffinitySetting{}, default_web_folders(), &list);
    ASSERT_TRUE(holdsWithin(5000, [&] { return server.listening(); }));
    std::atomic<bool> done{false};
    std::thread writer([&] {
        for (uint32_t n = 0; !done.load(); ++n) {
            for (int i = 0; i < 200; ++i)
                list.find(100 + i)->setNormalized(0, static_cast<float>(n % 7) / 7.0f);
            for (int i = 0; i < 50; ++i) list.find(400 + i)->setNormalized(0, static_cast<float>(n & 1));
            static_cast<PString*>(list.find(9042))->setValue((n & 1) != 0 ? "a'\"\\</script>" : "\r\nb");
        }
    });
    std::vector<std::string> replies(10);
    std::vector<std::thread> clients;
    for (std::string& reply : replies)
        clients.emplace_back([&] {
            reply = webRequest(server.port(), "GET /objects.js HTTP/1.0\r\n\r\n", "127.0.0.1", 10000);
        });
    for (std::thread& c : clients) c.join();
    done = true;
    writer.join();
    server.stop();
    if (!haveNode()) GTEST_SKIP() << "node is not installed";
    for (const std::string& reply : replies) {
        const std::string script = reply.substr(reply.find("\r\n\r\n") + 4);
        EXPECT_EQ(runNode(script, "out = String(WIDGET.filter(x => x).length);"), "251");
    }
}

}  // namespace
}  // namespace brevant
