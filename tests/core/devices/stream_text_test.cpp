/*
 * Checks how StreamText cuts a stream text into a location, library arguments and media options.
 * An input split puts 4 fixed arguments first, an output split the 10 handed in; the text's own
 * tokens follow, except that sout tokens become media options. Tests split more than once with one
 * object, so each split has to replace the results of the one before.
 */
#include "core/devices/stream_text.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace brevant {
namespace {

// The array's length is kOutputFixed, so the table and the class must change together; the tests
// below count on 10.
const char* const kImem[StreamText::kOutputFixed] = {
    "--imem-get=1",          "--imem-release=2",  "--imem-data=3",           "--imem-cat=1",
    "--imem-codec=s16l",     "--imem-channels=2", "--imem-samplerate=48000", "--imem-id=1",
    "--imem-cookie=qLleoys", "--sout-keep"};

// The arguments behind the first `fixed` ones: 4 after an input split, 10 after an output split.
std::vector<std::string> extraArguments(const StreamText& t, int fixed) {
    std::vector<std::string> v;
    for (int i = fixed; i < t.argumentCount(); ++i) v.emplace_back(t.arguments()[i]);
    return v;
}

std::vector<std::string> options(const StreamText& t) {
    std::vector<std::string> v;
    for (int i = 0; i < t.optionCount(); ++i) v.emplace_back(t.option(i));
    return v;
}

// Every token brings its own leading space: tokens(2) is " --o0 --o1". The output test skips the
// first space with + 1.
std::string tokens(int n) {
    std::string s;
    for (int i = 0; i < n; ++i) s += " --o" + std::to_string(i);
    return s;
}

TEST(StreamText, InputSplit) {
    struct Case {
        std::string text;
        const char* location;
        std::vector<std::string> extra;
        std::vector<std::string> options;  // after the decoder's chain
    };
    // A space alone doesn't end the location ("a b" stays whole); a space before "--" or ":" does.
    // Double and trailing spaces make no empty token, and "--sout=" comes out as ":sout=".
    const Case cases[] = {
        {"http://h/a b", "http://h/a b", {}, {}},
        {"http://h/a --x", "http://h/a", {"--x"}, {}},
        {"udp://@:5000 :network-caching=300", "udp://@:5000", {":network-caching=300"}, {}},
        {"http://h/a --x  --y ", "http://h/a", {"--x", "--y"}, {}},
        {"file:///t/a.wav --sout=#std{dst=x} :sout=#y",
         "file:///t/a.wav",
         {},
         {":sout=#std{dst=x}", ":sout=#y"}},
        {"", "", {}, {}},
    };
    auto t = std::make_unique<StreamText>();
    for (const Case& c : cases) {
        t->splitInput(c.text.c_str(), "#smem{}");
        EXPECT_STREQ(t->location(), c.location) << c.text;
        EXPECT_EQ(extraArguments(*t, 4), c.extra) << c.text;
        std::vector<std::string> want = {":sout=#smem{}"};
        // The chain given to splitInput is the first option, ahead of any sout from the text.
        want.insert(want.end(), c.options.begin(), c.options.end());
        EXPECT_EQ(options(*t), want) << c.text;
        const std::vector<std::string> fixed = {"-I", "dummy", "--ignore-config", "--no-sout-smem-time-sync"};
        EXPECT_EQ(std::vector<std::string>(t->arguments(), t->arguments() + 4), fixed);
    }
}

// 64 arguments in all: 58 tokens of an input, 54 of an output.
TEST(StreamText, TokensBeyondSixtyFourArgumentsAreDropped) {
    auto t = std::make_unique<StreamText>();
    // Of 70 tokens --o0 to --o57 are taken and the last 12 dropped; --o57 lands at index 4 + 57 =
    // 61.
    t->splitInput(("http://h/a" + tokens(70)).c_str(), "#smem{}");
    EXPECT_EQ(t->tokensTaken(), 58);
    EXPECT_EQ(t->argumentCount(), 4 + 58);
    EXPECT_STREQ(t->arguments()[4 + 57], "--o57");
    // Here 10 fixed arguments and 54 tokens fill all 64 places.
    t->splitOutput(tokens(70).c_str() + 1, kImem);
    EXPECT_EQ(t->tokensTaken(), 54);
    EXPECT_EQ(t->argumentCount(), 10 + 54);
    EXPECT_STREQ(t->arguments()[0], "--imem-get=1");
    EXPECT_STREQ(t->arguments()[10 + 53], "--o53");
}

// A token of 5,000 characters with control bytes: cut at 1,023, terminated.
TEST(StreamText, LongTokensAreCutAndTerminated) {
    std::string big(5000, 'a');
    // Positions 7, 20, 33 and so on get values from 1 to 31: never 0, which would end the C string
    // early, and never 32, a space that could split the token.
    for (size_t i = 7; i < big.size(); i += 13) big[i] = static_cast<char>(1 + i % 31);
    auto t = std::make_unique<StreamText>();
    t->splitInput(("http://h/" + big + " --" + big).c_str(), "#smem{}");
    EXPECT_EQ(std::strlen(t->location()), 1023u);
    ASSERT_EQ(t->argumentCount(), 5);
    EXPECT_EQ(std::strlen(t->arguments()[4]), 1023u);
    EXPECT_EQ(std::string(t->arguments()[4], 2), "--");
    t->splitOutput(("--sout=" + big + " " + big).c_str(), kImem);
    ASSERT_EQ(t->optionCount(), 1);
    // The token is cut to 1,023 characters first and then loses one dash: 6 for ":sout=" and 1,016
    // of the value.
    EXPECT_EQ(std::strlen(t->option(0)), 1022u);  // ":sout=" from a cut "--sout="
    ASSERT_EQ(t->argumentCount(), 11);
    EXPECT_EQ(std::strlen(t->arguments()[10]), 1023u);
}

TEST(StreamText, OutputDefaultTextIsAMediaOption) {
    auto t = std::make_unique<StreamText>();
    // The ":std" inside the chain has no space before it, so it starts no new token.
    t->splitOutput("--sout=#transcode{acodec=s16l}:std{access=file,mux=wav,dst=/tmp/x.wav} --no-video",
                   kImem);
    EXPECT_EQ(options(*t), std::vector<std::string>{
                               ":sout=#transcode{acodec=s16l}:std{access=file,mux=wav,dst=/tmp/x.wav}"});
    EXPECT_EQ(extraArguments(*t, 10), std::vector<std::string>{"--no-video"});
}

}  // namespace
}  // namespace brevant
