// The shared log-in: the back-off after the third failure in a row, what it
// costs in digests, and the messages of remote attempts.
#include "params/login_gate.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "params/params.h"
#include "platform/log/error_state.h"
#include "tests/params/registry_support.h"

namespace brevant {
namespace {

using namespace brevant::testing;
using Result = LoginGate::Result;

class GateList {
public:
    GateList() {
        cat.configuration = [](ParamList& l, int32_t& p) {
            put<PPassword>(l, p, 3003, makeHostNames(), "S", "Password", makeLabelSet("Password|%s"),
                           PPassword::kMinIterations);
            yesNo(l, p, 3004, "S", "Protection", true);
            put<PString>(l, p, 10717, 32, "", makeHostNames(), "S", "", makeLabelSet("Password|%s"))
                ->setMasked(true);
        };
        list = std::make_unique<ParamList>(core, cat);
        static_cast<PPassword*>(list->find(3003))->setValue("right");
        gate = std::make_unique<LoginGate>(*list);
        gate->setClock([this] { return now; });
        gate->setCheck([this](RegistryCore& c, const LogInRequest*) {
            ++digests;
            return list->logIn(c);
        });
    }
    Result attempt(const char* typed, const char* client = "192.0.2.9") {
        static_cast<PString*>(list->find(10717))->setValue(typed);
        return gate->logIn(core, client);
    }
    void wait(double seconds) {
        now += std::chrono::duration_cast<LoginGate::Clock::duration>(std::chrono::duration<double>(seconds));
    }

    TestCore core;
    FnCatalogue cat;
    std::unique_ptr<ParamList> list;
    std::unique_ptr<LoginGate> gate;
    LoginGate::Clock::time_point now{std::chrono::hours(1)};
    int digests = 0;
};

TEST(LoginGate, TenWrongAttemptsInASecondComputeThreeDigests) {
    GateList g;
    reset_error_state();
    for (int k = 0; k < 10; ++k) {
        EXPECT_EQ(g.attempt("wrong"), k < 3 ? Result::kRejected : Result::kRefused) << k;
        g.wait(0.09);
    }
    EXPECT_EQ(g.digests, 3);
    EXPECT_EQ(g.gate->failures(), 3);  // refusals are not counted
    EXPECT_EQ(error_state().errorCount.load(), 10);
    EXPECT_NE(last_message().find("192.0.2.9"), std::string::npos);
    // A refused attempt leaves no typed text behind.
    char typed[32];
    static_cast<PString*>(g.list->find(10717))->copyText(typed, sizeof typed);
    EXPECT_STREQ(typed, "");
    reset_error_state();
}

TEST(LoginGate, TheBackOffDoublesFromTheThirdFailureAndASuccessResetsIt) {
    GateList g;
    // Failures 1-3 at once; the fourth after the 1 s the third asks.
    for (int k = 0; k < 3; ++k) EXPECT_EQ(g.attempt("wrong", nullptr), Result::kRejected);
    g.wait(1.01);
    EXPECT_EQ(g.attempt("wrong", nullptr), Result::kRejected);
    // Four failures: 2 s, the right password included.
    g.wait(1.9);
    EXPECT_EQ(g.attempt("right", nullptr), Result::kRefused);
    EXPECT_FALSE(g.list->loggedIn());
    g.wait(0.2);
    EXPECT_EQ(g.attempt("right", nullptr), Result::kAccepted);
    EXPECT_TRUE(g.list->loggedIn());
    EXPECT_EQ(g.gate->failures(), 0);
    EXPECT_EQ(g.digests, 5);
    // Reset: three wrong ones again before a refusal.
    g.gate->logOut(g.core);
    for (int k = 0; k < 3; ++k) EXPECT_EQ(g.attempt("wrong", nullptr), Result::kRejected) << k;
    EXPECT_EQ(g.attempt("wrong", nullptr), Result::kRefused);
}

TEST(LoginGate, TheBackOffStopsAtThirtySeconds) {
    GateList g;
    for (int k = 0; k < 12; ++k) {
        (void)g.attempt("wrong", nullptr);
        g.wait(31);
    }
    EXPECT_EQ(g.digests, 12);
    EXPECT_EQ(g.attempt("wrong", nullptr), Result::kRejected);
    g.wait(29.9);
    EXPECT_EQ(g.attempt("right", nullptr), Result::kRefused);
    g.wait(0.2);
    EXPECT_EQ(g.attempt("right", nullptr), Result::kAccepted);
}

}  // namespace
}  // namespace brevant
