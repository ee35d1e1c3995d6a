// Web edits from several clients while another thread writes and stores
// the list as a host does: every edit lands, the host's store and the
// edits' share the list mutex without a lock-order inversion.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "params/params.h"
#include "remote/assignments.h"
#include "remote/http_server.h"
#include "tests/params/registry_support.h"
#include "tests/remote/web_test_support.h"

namespace brevant {
namespace {

using namespace brevant::testing;

// Stores as the plug-in does: its own store lock, then the list's passes.
class HostLikeEdits : public RemoteEditHost {
public:
    HostLikeEdits(ParamList& list, RegistryCore& core) : list_(list), core_(core) {}
    RegistryCore& registry() override { return core_; }
    bool storesEdits() override { return true; }
    void storeEdit() override { store(); }
    void store() {
        const std::lock_guard<std::mutex> lock(storeLock);
        list_.storeToEngine(core_);
        stores.fetch_add(1);
    }
    std::mutex storeLock;
    std::atomic<int> stores{0};

private:
    ParamList& list_;
    RegistryCore& core_;
};

TEST(AssignmentThreads, FourClientsAssignWhileTheHostWritesAndStores) {
    TestCore core;
    FnCatalogue cat;
    RecordingPasses passes;
    constexpr int kClients = 4, kEdits = 40;
    cat.configuration = [](ParamList& l, int32_t& p) {
        for (int i = 0; i < kClients; ++i)
            put<PInt>(l, p, 20 + i, 0, 1000, 0, 0, makeHostNames(), "S", "Count", makeLabelSet("Count|%d"));
        number(l, p, 30, "S", "Host", 0.0f, 0.0f, 1.0f);
    };
    ParamList list(core, cat, &passes);
    HostLikeEdits edits(list, core);
    std::atomic<RemoteEditHost*> host{&edits};
    HttpServer server(freeWebPort(), nullptr, AffinitySetting{}, default_web_folders(), &list, &host);
    ASSERT_TRUE(holdsWithin(5000, [&] { return server.listening(); }));
    std::atomic<bool> done{false};
    std::thread writer([&] {
        for (uint32_t n = 0; !done.load(); ++n) {
            {
                // A host write: under its store lock, then its store pass.
                const std::lock_guard<std::mutex> lock(edits.storeLock);
                list.find(30)->setNormalized(0, static_cast<float>(n % 5) / 5.0f);
            }
            edits.store();
        }
    });
    std::vector<int> answered(kClients, 0);
    std::vector<std::thread> clients;
    for (int c = 0; c < kClients; ++c)
        clients.emplace_back([&, c] {
            for (int k = 1; k <= kEdits; ++k) {
                // The slider position of value k on 0..1000.
                char request[96];
                std::snprintf(request, sizeof request, "GET /%d=%.4f HTTP/1.0\r\n\r\n", 20 + c, k / 1000.0);
                const std::string reply = webRequest(server.port(), request);
                answered[static_cast<size_t>(c)] += reply.rfind(kHttpAssignmentHeader, 0) == 0;
            }
        });
    for (std::thread& c : clients) c.join();
    done = true;
    writer.join();
    server.stop();
    for (int c = 0; c < kClients; ++c) {
        EXPECT_EQ(answered[static_cast<size_t>(c)], kEdits) << c;
        EXPECT_EQ(static_cast<PInt*>(list.find(20 + c))->getValue(), kEdits) << c;
    }
    EXPECT_GE(edits.stores.load(), kClients * kEdits);
}

}  // namespace
}  // namespace brevant
