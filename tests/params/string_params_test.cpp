// PString and the password kind.
#include "params/string_params.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace brevant {
namespace {

// Peeks at the flags without clearing them, whereas pollChanged() takes the flag of its slot. A
// test can therefore ask first and still poll afterwards.
bool anyPending(const Param& p) {
    for (int s = 0; s < kObserverSlots; ++s) {
        if (p.valueChangedPending(s)) return true;
    }
    return false;
}

// The maximum length of 8 is applied before the new text is compared with the held one.
// "abcdefghij" is kept as "abcdefgh", so a later "abcdefghXY" is cut to the same text and raises
// no change flag.
TEST(PString, CutToTheMaximumLength) {
    TextArea area;
    PString s(&area, 9054, 8, "default", HostNames{}, "S", "Recent file 1", makeLabelSet("File|%s"));
    EXPECT_EQ(s.getType(), kTypeString);
    EXPECT_FALSE(s.isHostParameter());
    // A text has no position between 0 and 1, and -1 says so.
    EXPECT_EQ(s.getNormalized(0), -1.0f);
    s.setValue("abcdefghij");
    EXPECT_STREQ(s.getText(), "abcdefgh");
    EXPECT_TRUE(s.pollChanged(0));
    // Slot 0 was polled above. Clearing the remaining slots too means that a flag seen after the
    // next setValue() can come from that call alone.
    for (int o = 1; o < kObserverSlots; ++o) s.pollChanged(o);
    s.setValue("abcdefghXY");  // the same first eight characters
    EXPECT_FALSE(anyPending(s));
    s.setValue("abcdefgX");  // the eighth character counts
    EXPECT_STREQ(s.getText(), "abcdefgX");
    EXPECT_TRUE(s.pollChanged(0));
    s.setValue("abcdefgh");
    EXPECT_STREQ(s.lineText(2, 0), "File|abcdefgh");
    EXPECT_STREQ(s.valueToText(0), "abcdefgh");
    EXPECT_STREQ(s.displayText(), "abcdefgh");
}

// Follows two texts, the current one and the stored copy. Loading through valueFromText() sets
// both, while setValue() changes just the current one, which is why the reset to the stored copy
// turns "typed" back into "loaded". The resets to the second default and to the default write both
// texts again.
TEST(PString, SettingsTextsAndResets) {
    TextArea area;
    PString s(&area, 1, 16, "start", HostNames{}, "S", "K", makeLabelSet("T|%s"));
    s.valueFromText(0, "loaded");
    EXPECT_STREQ(s.getStoredCopy(), "loaded");
    s.setValue("typed");
    s.resetTo(kResetToStored);
    EXPECT_STREQ(s.getText(), "loaded");
    s.setSecondDefault("second");
    s.resetTo(kResetSecondIfDiffers);
    EXPECT_STREQ(s.getText(), "second");
    EXPECT_STREQ(s.getStoredCopy(), "second");
    s.resetTo(kResetDefault);
    EXPECT_STREQ(s.getText(), "start");
    EXPECT_STREQ(s.getStoredCopy(), "start");
    s.valueFromText(0, "");
    EXPECT_STREQ(s.getText(), "");
    // A null text is accepted, and the element stays empty as the line before left it.
    s.valueFromText(0, nullptr);
    EXPECT_STREQ(s.getText(), "");
}

TEST(PString, MaskedTextsNeverShow) {
    TextArea area;
    PString login(&area, 10717, 20, "", HostNames{}, "Brevant Configuration", "",
                  makeLabelSet("Password|%s"));
    login.setMasked(true)->setStored(false);
    login.setValue("hunter2");
    EXPECT_FALSE(login.isRemoteReadable());
    // A short masked text gets one star for each character: "hunter2" has seven, so seven stars
    // appear in the caption and in the display text.
    EXPECT_STREQ(login.lineText(0, 0), "Password|*******");
    EXPECT_STREQ(login.displayText(), "*******");
    // The host's short text holds at most 31 of them, whatever the length.
    PString longer(&area, 10718, 60, "", HostNames{}, "S", "K", makeLabelSet("Key|%s"));
    longer.setMasked(true);
    // 31 just fits, 32 is the first length to be cut, and 60 is the maximum length of this
    // element.
    for (const size_t n : {31u, 32u, 60u}) {
        longer.setValue(std::string(n, 'x').c_str());
        EXPECT_EQ(std::string(longer.displayText()), std::string(31, '*')) << n;
    }
}

// The "%d" at the end belongs to the password. If the text were ever used as a format it would
// change, and matches() would then fail for the full text.
constexpr const char* kSecret = "S3cret!Pass%d";

// Compares raw bytes and does not stop at a zero byte as strstr() would, so leftovers behind a
// terminator are found as well. Writing the bound as i + m <= n keeps memcmp() inside the range
// and, unlike n - m, cannot wrap when the needle is longer than the range.
bool contains(const char* begin, size_t n, const char* needle) {
    const size_t m = std::strlen(needle);
    for (size_t i = 0; i + m <= n; ++i) {
        if (std::memcmp(begin + i, needle, m) == 0) return true;
    }
    return false;
}

// The lowest iteration count keeps the tests quick, as each setValue() with a new password and
// each matches() against a digest derives a key.
PPassword makePassword(TextArea& area) {
    return PPassword(&area, 3003, makeHostNames("PASSWORD"), "Brevant Configuration", "Password",
                     makeLabelSet("Password|%s"), PPassword::kMinIterations);
}

// Sets a password, calls the getters that return text, and then searches both their results and
// the memory behind them for the start of the clear text. The calls have to come before the memory
// scan, because they are what fills the buffers.
TEST(PPassword, ClearTextIsNeverKeptOrWritten) {
    TextArea area;
    PPassword p(&area, 3003, makeHostNames("PASSWORD"), "Brevant Configuration", "Password",
                makeLabelSet("Password|%s"), PPassword::kMinIterations);
    // Asks for a host parameter on purpose; the check further down expects the element to stay out
    // of the host's reach all the same.
    p.setHostParameter(true);
    p.setValue(kSecret);
    // Without a password set, the searches below would find nothing and pass without proving
    // anything.
    ASSERT_TRUE(p.hasPassword());
    // Everything the element can hand out, and every buffer it can write.
    std::string outputs;
    for (int b = 0; b < kObserverSlots; ++b) {
        const char* line = p.lineText(b, 0);
        ASSERT_NE(line, nullptr);
        outputs += line;
    }
    outputs += p.displayText();
    // Copied into a string before it is loaded back, so the input of valueFromText() does not
    // depend on a buffer that the element may rewrite.
    const std::string saved = p.valueToText(0);
    p.valueFromText(0, saved.c_str());
    outputs += saved;
    outputs += p.getText();
    outputs += p.getStoredCopy();
    outputs += p.getDefault();
    outputs += p.getSecondDefault();
    EXPECT_EQ(outputs.find("S3cret"), std::string::npos);
    for (int b = 0; b < kTextBuffers; ++b) {
        EXPECT_FALSE(contains(area.buffer(b), kTextBufferBytes, "S3cret")) << b;
    }
    // sizeof p covers the object itself but no memory it points to. The next line therefore scans
    // from getText() over the room of four digests with their terminators, which requires those
    // four texts to lie in one block.
    EXPECT_FALSE(contains(reinterpret_cast<const char*>(&p), sizeof p, "S3cret"));
    EXPECT_FALSE(contains(p.getText(), 4 * (PPassword::kDigestChars + 1), "S3cret"));
    // Never a host value, never readable remotely, captions masked.
    EXPECT_FALSE(p.isHostParameter());
    EXPECT_FALSE(p.isRemoteReadable());
    EXPECT_EQ(p.getNormalized(0), -1.0f);
    // Thirteen characters were set but eight stars are shown, so the caption does not give away
    // the length of the password.
    EXPECT_STREQ(p.lineText(0, 0), "Password|********");
    EXPECT_TRUE(PPassword::isDigestText(saved.c_str()));
    // rfind() with position 0 can match at the very start only, which makes this a test for the
    // prefix.
    EXPECT_EQ(saved.rfind("pbkdf2-sha256$1000$", 0), 0u);
    EXPECT_TRUE(p.matches(kSecret));
    EXPECT_FALSE(p.matches("S3cret!Pass"));
    EXPECT_FALSE(p.matches(""));
}

// Equal passwords give different digests because the salt differs, so two digests cannot be
// compared to find out whether the passwords agree; matches() has to be used.
TEST(PPassword, SaltedDigests) {
    TextArea area;
    PPassword a = makePassword(area);
    PPassword b = makePassword(area);
    a.setValue("same");
    b.setValue("same");
    EXPECT_STRNE(a.getText(), b.getText());  // a fresh random salt each time
    EXPECT_TRUE(a.matches("same"));
    EXPECT_TRUE(b.matches("same"));
    const std::string before = a.getText();
    for (int o = 0; o < kObserverSlots; ++o) a.pollChanged(o);
    // Hashing again would draw a new salt, and the digest would change although the password did
    // not. The check against the current digest avoids this, and with it a needless change flag.
    a.setValue("same");  // matches the current digest: nothing changes
    EXPECT_EQ(before, a.getText());
    EXPECT_FALSE(anyPending(a));
}

// The cut applies when setting and when matching. The 26 letters are reduced to "a" to "t", and a
// typed text with "XYZ" behind the "t" is reduced to the same 20, while 19 characters remain a
// different password.
TEST(PPassword, OnlyTheFirstTwentyCharactersCount) {
    TextArea area;
    PPassword p = makePassword(area);
    p.setValue("abcdefghijklmnopqrstuvwxyz");
    EXPECT_TRUE(p.matches("abcdefghijklmnopqrst"));
    EXPECT_TRUE(p.matches("abcdefghijklmnopqrstXYZ"));
    EXPECT_FALSE(p.matches("abcdefghijklmnopqrs"));
}

TEST(PPassword, PlainTextOfAnOlderFileBecomesADigest) {
    TextArea area;
    PPassword p = makePassword(area);
    p.valueFromText(0, "oldplain");
    // Reading the flag clears it, so the second call returns false and an upgrade is reported
    // once.
    EXPECT_TRUE(p.takeUpgradedFlag());
    EXPECT_FALSE(p.takeUpgradedFlag());
    EXPECT_TRUE(PPassword::isDigestText(p.getText()));
    // The stored copy has to be the digest too, or a reset to the stored value would bring the
    // plain text back.
    EXPECT_STREQ(p.getText(), p.getStoredCopy());
    EXPECT_TRUE(p.matches("oldplain"));
    // A digest read back is kept as it is.
    const std::string digest = p.getText();
    PPassword q = makePassword(area);
    q.valueFromText(0, digest.c_str());
    EXPECT_FALSE(q.takeUpgradedFlag());
    EXPECT_EQ(digest, q.getText());
    EXPECT_TRUE(q.matches("oldplain"));
    // Blanks an editor leaves after a digest, or after nothing, are no
    // plain password; a plain one keeps its blanks.
    for (const std::string& text : {digest + "  \t", std::string("  ")}) {
        PPassword r = makePassword(area);
        r.valueFromText(0, text.c_str());
        EXPECT_FALSE(r.takeUpgradedFlag()) << text;
        EXPECT_EQ(std::string(r.getText()), text == "  " ? "" : digest);
    }
    PPassword r = makePassword(area);
    r.valueFromText(0, "pass  ");
    EXPECT_TRUE(r.matches("pass  "));
    EXPECT_FALSE(r.matches("pass"));
}

// "Password= <digest>" (a blank after the '=', as people write it) keeps the
// digest: before, the text with its blank was taken as a plain password and
// replaced by a digest of itself, so the real password no longer unlocked.
TEST(PPassword, BlanksAroundADigestAreNoPassword) {
    TextArea area;
    PPassword p = makePassword(area);
    p.valueFromText(0, "oldplain");
    const std::string digest = p.getText();
    // Blanks before, behind and on both sides of the digest are dropped, and a text of nothing but
    // blanks counts as no password. None of them is hashed, so the upgraded flag stays down.
    for (const std::string& text :
         {" " + digest, "\t" + digest, "  " + digest + " \t", std::string(" \t ")}) {
        PPassword q = makePassword(area);
        q.valueFromText(0, text.c_str());
        EXPECT_FALSE(q.takeUpgradedFlag()) << text;
        EXPECT_EQ(std::string(q.getText()), text == " \t " ? "" : digest) << text;
        EXPECT_STREQ(q.getText(), q.getStoredCopy());
        EXPECT_EQ(q.matches("oldplain"), text != " \t ") << text;
    }
    // A plain password keeps the blanks on either side.
    PPassword r = makePassword(area);
    r.valueFromText(0, " pass ");
    EXPECT_TRUE(r.takeUpgradedFlag());
    EXPECT_TRUE(r.matches(" pass "));
    EXPECT_FALSE(r.matches("pass "));
    EXPECT_FALSE(r.matches(" pass"));
}

// A digest is the method name, the count, a salt of 32 hex digits and a hash of 64, joined by '$'.
// Each bad text breaks one part of the valid one above it, or is empty; "G" is no hex digit.
TEST(PPassword, MalformedDigestsAreNoDigests) {
    const std::string salt(32, 'a'), hash(64, 'b');
    EXPECT_TRUE(PPassword::isDigestText(("pbkdf2-sha256$600000$" + salt + "$" + hash).c_str()));
    const std::string bad[] = {
        "pbkdf2-sha256$5$" + salt + "$" + hash,         // too few iterations
        "pbkdf2-sha256$99999999$" + salt + "$" + hash,  // too many
        "pbkdf2-sha256$600000$" + salt + "$" + hash + "0",
        "pbkdf2-sha256$600000$" + salt + "$" + std::string(64, 'G'),
        "pbkdf2-sha1$600000$" + salt + "$" + hash,
        "",
    };
    for (const auto& b : bad) EXPECT_FALSE(PPassword::isDigestText(b.c_str())) << b;
}

// With the password gone the stars vanish from the caption, and an empty input does not match: no
// password is not the same as an empty one.
TEST(PPassword, EmptyRemovesThePassword) {
    TextArea area;
    PPassword p = makePassword(area);
    p.setValue("x");
    p.setValue("");
    EXPECT_FALSE(p.hasPassword());
    EXPECT_STREQ(p.lineText(0, 0), "Password|");
    EXPECT_FALSE(p.matches(""));
}

// The constructor call leaves the count out, so the digest must carry the default of 600000.
TEST(PPassword, DefaultIterationCount) {
    TextArea area;
    PPassword p(&area, 3003, HostNames{}, "S", "Password", makeLabelSet("Password|%s"));
    p.setValue("pw");
    EXPECT_EQ(std::string(p.getText()).rfind("pbkdf2-sha256$600000$", 0), 0u);
    EXPECT_TRUE(p.matches("pw"));
}

}  // namespace
// Digests made by Python's hashlib.pbkdf2_hmac('sha256', password, salt,
// count) for the stored salt and count: the landed digest is the standard
// one, at the iteration count the element uses and with the 20-character cut.
TEST(PPassword, DigestsAgreeWithPythonsHashlib) {
    const struct {
        const char* digest;
        const char* right;
        const char* wrong;
    } cases[] = {
        {"pbkdf2-sha256$1000$000102030405060708090a0b0c0d0e0f$"
         "4efb2bbb6d2eb58ea8deaed54417ae2fd87fd50a8a8568709363da60d4560606",
         "secret", "secre"},
        {"pbkdf2-sha256$600000$a3f1c2e4b5d60718293a4b5c6d7e8f90$"
         "16aba1e40f4b78f9e66fc0edb00d2b6b43786d97870533541a0e232916a8deab",
         "Zw9#kq!plA", "zw9#kq!plA"},
        // The password of 20 characters; typed longer, the rest is not read.
        {"pbkdf2-sha256$1000$00ff00ff00ff00ff00ff00ff00ff00ff$"
         "cd0c359d5d56dfd1071578d2570052230ddbf998c3fe82bd915e8164a5b66189",
         "abcdefghijklmnopqrstuvwxyz", "abcdefghijklmnopqrs"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.right);
        TextArea area;
        PPassword p = makePassword(area);
        // A text that already has the digest form is taken over unchanged instead of being hashed
        // as a password.
        p.setValue(c.digest);
        ASSERT_STREQ(p.getText(), c.digest);
        // The element was made with the minimum count, yet the second digest was derived with
        // 600000 rounds. It matches because the count and the salt are read from the digest, so
        // digests stay valid when the element's own count differs.
        EXPECT_TRUE(p.matches(c.right));
        EXPECT_FALSE(p.matches(c.wrong));
    }
}

}  // namespace brevant
