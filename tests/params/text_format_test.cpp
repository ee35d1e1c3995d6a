/*
 * Checks the text helpers behind captions and stored settings against literal results. Caption
 * tests wrap their values in FormatArg and pass them through formatCaption() into a caller's
 * buffer, where arguments are used up in order and a conversion that cannot be served is copied as
 * text. Settings numbers go the other way as well: what formatFloatSetting() writes is read back
 * with parseLeadingDouble() and must give the same float. The tests share no objects and can run
 * in any order; the one that switches the process locale puts it back itself.
 */
#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>

#include "params/caption_format.h"
#include "params/text_util.h"

namespace brevant {
namespace {

// The count is the position of the last text given, not the number of texts: the null in the
// middle keeps its place as an empty text, so the third label stays at index 2. A text of 200
// characters is cut to 128.
TEST(LabelSet, CountIsTheLastTextGiven) {
    const LabelSet s = makeLabelSet("One|%d", nullptr, "Three|%d");
    EXPECT_EQ(s.count, 3);
    EXPECT_STREQ(s.text[0], "One|%d");
    EXPECT_STREQ(s.text[1], "");
    EXPECT_STREQ(s.text[2], "Three|%d");
    EXPECT_EQ(makeLabelSet().count, 0);
    const std::string long200(200, 'x');
    EXPECT_EQ(std::strlen(makeLabelSet(long200.c_str()).text[0]), 128u);
}

// The unit is cut like the name: "dBFSunit9" loses its ninth character. A null unit becomes an
// empty text.
TEST(HostNames, CutToEightCharacters) {
    const HostNames n = makeHostNames("TwelveLetter", nullptr);
    EXPECT_STREQ(n.name, "TwelveLe");
    EXPECT_STREQ(n.unit, "");
    EXPECT_STREQ(makeHostNames("Vol", "dBFSunit9").unit, "dBFSunit");
}

TEST(TextArea, EveryBufferIsItsOwn) {
    TextArea area;
    // The loop compares neighbours and so ends one before the last buffer. A distance of exactly
    // kTextBufferBytes means that a full buffer ends where the next one begins.
    for (int b = 0; b + 1 < kTextBuffers; ++b) {
        EXPECT_EQ(area.buffer(b + 1) - area.buffer(b), kTextBufferBytes);
    }
    EXPECT_EQ(area.buffer(kTextBuffers), nullptr);
    EXPECT_EQ(area.buffer(-1), nullptr);
}

struct CaptionCase {
    const char* caption;
    double number;
    const char* expected;
};

// The '|' separates the label from the value, and conversions are served in the value part alone.
// "%5.1f" of 2.25 gives "  2.2": 2.25 is exact in binary, the tie goes to the even digit, and two
// blanks fill the width of five.
TEST(FormatCaption, NumberCaptions) {
    const CaptionCase cases[] = {
        {"Volume|%+.2f dB", -6.0206, "Volume|-6.02 dB"},
        {"Mix|%.0f%%", 42.4, "Mix|42%"},
        {"Gain|%d", 7.9, "Gain|7"},  // a number into an integer conversion
        {"Gain|%5.1f", 2.25, "Gain|  2.2"},
        {"Frequency|%.0f Hz", 1e30, "Frequency|1000000000000000019884624838656 Hz"},
        {"No bar %d here", 3.0, "No bar %d here"},  // all label: copied as text
        {"Label 86%% done|%.1f", 1.0, "Label 86% done|1.0"},
        {"Lautst\xE4rke 50 %|%.1f", 1.0, "Lautst\xE4rke 50 %|1.0"},  // '%' of a translation
        {"Bad|%n", 1.0, "Bad|%n"},                                   // never a write conversion
        {"Bad|%s", 1.0, "Bad|%s"},                                   // text asked, number given
        {"Bad|%*d", 1.0, "Bad|%*d"},
        {"Bad|%1234f", 1.0, "Bad|%1234f"},       // width beyond three digits
        {"Two|%.1f %.1f", 1.0, "Two|1.0 %.1f"},  // a missing argument
        {"Len|%lld %hhd", 5.0, "Len|5 %hhd"},
        {"Trailing|%", 1.0, "Trailing|%"},
        {"Nan|%.1f", std::nan(""), "Nan|nan"},
    };
    for (const auto& c : cases) {
        char out[kTextBufferBytes];
        // Each caption gets this single argument, so a second conversion finds none left and stays
        // in the output as written.
        const FormatArg arg = FormatArg::num(c.number);
        formatCaption(out, sizeof out, c.caption, &arg, 1);
        EXPECT_STREQ(out, c.expected) << c.caption;
    }
}

TEST(FormatCaption, TextAndIntegerArguments) {
    char out[kTextBufferBytes];
    const FormatArg two[2] = {FormatArg::str("+75 us"), FormatArg::str("DISABLED")};
    EXPECT_STREQ(formatCaption(out, sizeof out, "RC 2|(%s)   %s", two, 2), "RC 2|(+75 us)   DISABLED");
    const FormatArg i = FormatArg::integ(-12);
    EXPECT_STREQ(formatCaption(out, sizeof out, "Bands|%d", &i, 1), "Bands|-12");
    // In hexadecimal, -12 appears as its 64-bit pattern, 2^64 - 12. The "%f" behind it has no
    // argument left and is copied.
    EXPECT_STREQ(formatCaption(out, sizeof out, "Bands|%x %f", &i, 1), "Bands|fffffffffffffff4 %f");
    const FormatArg big = FormatArg::num(1e300);
    // 1e300 does not fit an integer conversion, so it is limited to the largest 64-bit value
    // rather than cast.
    EXPECT_STREQ(formatCaption(out, sizeof out, "Sat|%d", &big, 1), "Sat|9223372036854775807");
    const FormatArg text = FormatArg::str("%n%s");  // a text argument is never a format
    EXPECT_STREQ(formatCaption(out, sizeof out, "T|%s", &text, 1), "T|%n%s");
}

// Eight bytes hold seven characters and the terminator: "Abc|123456.000" ends after "Abc|123". The
// second caption shows that the cut may fall inside the label as well.
TEST(FormatCaption, OutputIsCutAndTerminated) {
    char out[8];
    const FormatArg arg = FormatArg::num(123456.0);
    formatCaption(out, sizeof out, "Abc|%.3f", &arg, 1);
    EXPECT_STREQ(out, "Abc|123");
    formatCaption(out, sizeof out, "A very long label|%.3f", &arg, 1);
    EXPECT_STREQ(out, "A very ");
}

TEST(FormatCaption, NumbersIgnoreTheProcessLocale) {
    const char* previous = std::setlocale(LC_NUMERIC, nullptr);
    // The returned pointer may be overwritten by the next setlocale() call, so the name is copied
    // before the locale is switched.
    const std::string saved = previous != nullptr ? previous : "C";
    if (std::setlocale(LC_NUMERIC, "de_DE.UTF-8") == nullptr) GTEST_SKIP() << "no German locale";
    char out[32];
    const FormatArg arg = FormatArg::num(1.5);
    formatCaption(out, sizeof out, "X|%.1f", &arg, 1);
    // Restored before the check, so that the tests that follow run with the former locale whatever
    // the result is.
    std::setlocale(LC_NUMERIC, saved.c_str());
    EXPECT_STREQ(out, "X|1.5");
}

// The search starts behind the '|', so the "%%" of a label is not mistaken for a conversion. With
// 'f' the bare first conversion is returned, with 'i' the text behind it comes along, and without
// any conversion the result is empty.
TEST(ExtractConversion, FromTheValuePart) {
    char f[32];
    extractConversion(f, "Rise Time|%.4f s (%.0fHz)", 'f');
    EXPECT_STREQ(f, "%.4f");
    extractConversion(f, "Very low bass - Clipping from 0 Hz upto|%d Hz", 'i');
    EXPECT_STREQ(f, "%d Hz");
    extractConversion(f, "No conversion|dB", 'f');
    EXPECT_STREQ(f, "");
    extractConversion(f, "Drop 86%% label|%.1f", 'f');
    EXPECT_STREQ(f, "%.1f");
}

// The decimals are an upper limit: the number is rounded to them, then trailing zeros and a bare
// point are dropped. Zeros before the point must survive, so 100 with no decimals stays "100".
TEST(FormatTrimmed, SettingsNumbers) {
    const struct {
        double v;
        int decimals;
        const char* text;
    } cases[] = {
        {1.5, 9, "1.5"},     {2.0, 9, "2"},    {0.000001, 9, "0.000001"}, {100.0, 9, "100"},
        {-0.25, 9, "-0.25"}, {0.0, 9, "0"},    {-16.0, 7, "-16"},         {0.12345678, 7, "0.1234568"},
        {100.0, 0, "100"},   {250.4, 0, "250"}};
    for (const auto& c : cases) {
        char out[64];
        formatTrimmed(out, sizeof out, c.v, c.decimals);
        EXPECT_STREQ(out, c.text) << c.v;
    }
}

// Nine decimals are not enough for tiny values: 3.3e-9 would become 0.000000003, which is another
// float, so such a value needs a longer form.
TEST(FormatFloatSetting, EveryFloatReadsBack) {
    const float values[] = {1.5f, 0.1f, 1e-7f, 3.3e-9f, -2.5e-12f, 123456.789f, 16384.0f, 0.0f};
    for (const float v : values) {
        char out[64];
        formatFloatSetting(out, sizeof out, v, 9);
        double back = 0.0;
        ASSERT_TRUE(parseLeadingDouble(out, back)) << out;
        EXPECT_EQ(static_cast<float>(back), v) << out;
    }
    char out[64];
    formatFloatSetting(out, sizeof out, 1.5f, 9);
    EXPECT_STREQ(out, "1.5");  // the plain form wherever it reads back
}

TEST(ParseLeading, AsTheCConversion) {
    const struct {
        const char* text;
        bool found;
        double value;
    } cases[] = {{"12.5 dB", true, 12.5},   {"  -3", true, -3.0},   {"+7", true, 7.0}, {"1e3", true, 1000.0},
                 {".5", true, 0.5},         {"abc", false, 0.0},    {"", false, 0.0},  {"+-1", false, 0.0},
                 {"1e999", true, HUGE_VAL}, {"\t\r\n 4", true, 4.0}};
    for (const auto& c : cases) {
        // Starts at -1 so that the zero expected for "abc" proves that the output is written even
        // when no number is found.
        double v = -1.0;
        EXPECT_EQ(parseLeadingDouble(c.text, v), c.found) << c.text;
        EXPECT_EQ(v, c.value) << c.text;
    }
    // Beyond a double's range, tiny or huge as the C conversion has it.
    const std::string zeros(400, '0');
    // The digits and the exponent have to be weighed together. A 1 with 400 zeros is too large for
    // a double by itself, but with "e-700" it is 1e-300, which fits.
    for (const std::string& text :
         {"0." + zeros + "1", "-0." + zeros + "7e3", std::string("1e-999"), "12" + zeros,
          std::string("0.0001e400"), zeros + "5." + zeros, "1" + zeros + "e-700"}) {
        double v = -1.0;
        EXPECT_TRUE(parseLeadingDouble(text.c_str(), v)) << text;
        EXPECT_EQ(v, std::strtod(text.c_str(), nullptr)) << text;
    }
    int64_t i = 0;
    EXPECT_TRUE(parseLeadingInteger("99999999999999999999999", i));
    EXPECT_EQ(i, std::numeric_limits<int64_t>::max());
    // The smallest value has no positive counterpart in 64 bits, so it cannot be read as a
    // positive number and then negated. Its neighbour below shows that values close to the limit
    // are still read exactly.
    EXPECT_TRUE(parseLeadingInteger("-9223372036854775808", i));
    EXPECT_EQ(i, std::numeric_limits<int64_t>::min());
    EXPECT_TRUE(parseLeadingInteger("-9223372036854775807", i));
    EXPECT_EQ(i, std::numeric_limits<int64_t>::min() + 1);
    EXPECT_TRUE(parseLeadingInteger("42 Hz", i));
    EXPECT_EQ(i, 42);
}

// Casting a double that is out of range to an integer is undefined in C++, so the range is checked
// first. NaN gives the fallback, 5 in the first call and 0 where none is passed, and fractions are
// cut toward zero.
TEST(SafeConversions, OutsideValuesSaturate) {
    constexpr double kInf = std::numeric_limits<double>::infinity();
    EXPECT_EQ(toInt64Saturated(std::nan(""), 5), 5);
    EXPECT_EQ(toInt64Saturated(kInf), std::numeric_limits<int64_t>::max());
    EXPECT_EQ(toInt64Saturated(-kInf), std::numeric_limits<int64_t>::min());
    EXPECT_EQ(toInt64Saturated(-3.9), -3);
    EXPECT_EQ(toInt32Saturated(1e12), std::numeric_limits<int32_t>::max());
    EXPECT_EQ(toInt32Saturated(-1e12), std::numeric_limits<int32_t>::min());
    EXPECT_EQ(toInt32Saturated(std::nan("")), 0);
    // Exactly one past the largest value is outside already.
    EXPECT_EQ(toInt64Saturated(9223372036854775808.0), std::numeric_limits<int64_t>::max());
    EXPECT_EQ(toInt32Saturated(2147483648.0), std::numeric_limits<int32_t>::max());
    EXPECT_EQ(toInt32Saturated(2147483647.9), std::numeric_limits<int32_t>::max());
}

}  // namespace
}  // namespace brevant
