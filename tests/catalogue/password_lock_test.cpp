// The password lock of the configuration over the whole list of each
// flavour: what it disables, the log-in and log-out, an older file's clear
// password, and what settings files hold.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "tests/catalogue/whole_list.h"
#include "tests/support/temp_dir.h"

namespace brevant::testing {
namespace {

// Made by Python's hashlib.pbkdf2_hmac('sha256', b'secret', bytes(range(16)), 1000).
const char* const kSecretDigest =
    "pbkdf2-sha256$1000$000102030405060708090a0b0c0d0e0f$"
    "4efb2bbb6d2eb58ea8deaed54417ae2fd87fd50a8a8568709363da60d4560606";

// A file that can't be opened gives an empty text, in which a search for a password finds nothing
// either. The caller therefore asserts that the save succeeded before it reads.
std::string readAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// A missing id fails the test by itself, so an expected false can't be met by an element that
// isn't in the list.
bool enabled(const WholeList& w, int32_t id) {
    const Param* p = w.list->find(id);
    EXPECT_NE(p, nullptr) << id;
    return p != nullptr && p->isEnabled();
}

// Fills the entry that logIn reads. Typing alone changes nothing about the lock.
void typeIn(WholeList& w, const char* text) {
    w.get<PString>(10717)->setValue(text);
}

// The configuration is locked when a password is set, the protection is on and no right log-in has
// followed. The cases take away one condition at a time. A null `typed` skips the attempt, whereas
// an empty text is an attempt that has to fail.
TEST(PasswordLock, EdgeCases) {
    const struct {
        const char* name;
        const char* password;
        bool protection;
        const char* typed;  // null: no log-in
        bool locked;
    } cases[] = {
        {"no password, protection on", "", true, nullptr, false},
        {"password, protection off", kSecretDigest, false, nullptr, false},
        {"password, protection on", kSecretDigest, true, nullptr, true},
        {"wrong log-in", kSecretDigest, true, "secreT", true},
        {"empty log-in", kSecretDigest, true, "", true},
        {"right log-in", kSecretDigest, true, "secret", false},
    };
    // Elements that are disabled while locked and enabled otherwise. The password 3003 and its
    // protection switch 3004 are among them, so the lock can't be lifted by editing the settings
    // that define it.
    const int32_t lockedIds[] = {237, 1545, 10371, 10372, 10373, 10374, 3003, 3004, 10715};
    for (Flavour fl : {Flavour::kConsole, Flavour::kPlugin, Flavour::kStandalone}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.name) + " flavour " + std::to_string(static_cast<int>(fl)));
            WholeList w(fl);
            EXPECT_TRUE(w.list->configUnlocked());
            w.get<PPassword>(3003)->setValue(c.password);
            w.get<PBool>(3004)->setValue(c.protection);
            // The first apply after a change switches; the second finds nothing to do.
            EXPECT_EQ(w.list->applyPasswordLock(w.engine, false), c.protection);
            // The first apply reports a change whenever the protection is on, even with an empty
            // password: nothing gets locked then, but the log-in elements checked below do change.
            EXPECT_FALSE(w.list->applyPasswordLock(w.engine, false));
            if (c.typed != nullptr) {
                typeIn(w, c.typed);
                EXPECT_EQ(w.list->logIn(w.engine), !c.locked);
                EXPECT_STREQ(w.get<PString>(10717)->getText(), "");  // cleared after every attempt
                // logIn has already brought the elements in line with its outcome, so a separate
                // apply finds nothing to do after a right or a wrong attempt.
                EXPECT_FALSE(w.list->applyPasswordLock(w.engine, false));
            }
            EXPECT_EQ(w.list->configUnlocked(), !c.locked);
            for (int32_t id : lockedIds) {
                EXPECT_EQ(enabled(w, id), !c.locked) << id;
                EXPECT_EQ(w.list->passwordLocks(id), c.locked) << id;
            }
            // 10716 follows the protection alone, 10717 and 10718 need the locked state, and 10719
            // the unlocked one. With protection on and no password, 10716 and 10719 are enabled
            // while 10717 and 10718 are not.
            EXPECT_EQ(enabled(w, 10716), c.protection);
            EXPECT_EQ(enabled(w, 10717), c.protection && c.locked);
            EXPECT_EQ(enabled(w, 10718), c.protection && c.locked);
            EXPECT_EQ(enabled(w, 10719), c.protection && !c.locked);
            // The lock covers part of the list only: 10181 stays usable in each case, and 258
            // isn't among the ids it claims.
            EXPECT_TRUE(enabled(w, 10181));
            EXPECT_FALSE(w.list->passwordLocks(258));
            if (fl == Flavour::kStandalone) {
                EXPECT_TRUE(enabled(w, 10185));
                EXPECT_EQ(enabled(w, 10186), !c.locked);
            }
            // The console has no FM output page.
            if (fl != Flavour::kConsole) {
                EXPECT_EQ(enabled(w, 10191), !c.locked);
            }
            // Locking also moves the view: the top page becomes 10178, and setting 527 has to hold
            // the same id.
            if (c.locked) {
                EXPECT_EQ(w.list->topPageId(), 10178);
                EXPECT_EQ(w.get<PInt>(527)->getValue(), 10178);
            }
        }
    }
}

TEST(PasswordLock, LogOutLocksAgainAndForceReapplies) {
    WholeList w(Flavour::kPlugin);
    w.get<PPassword>(3003)->setValue(kSecretDigest);
    w.get<PBool>(3004)->setValue(true);
    w.list->applyPasswordLock(w.engine, false);
    typeIn(w, "secret");
    ASSERT_TRUE(w.list->logIn(w.engine));
    EXPECT_TRUE(enabled(w, 237));
    w.list->logOut(w.engine);
    EXPECT_FALSE(w.list->loggedIn());
    EXPECT_FALSE(enabled(w, 237));
    // A pass that enabled an element behind the lock's back is undone by a forced apply.
    w.list->find(237)->setEnabled(true);
    // An unforced apply looks at whether the lock state has changed, not at the elements. It
    // returns false here and leaves 237 wrongly enabled, which is why the forced form exists.
    EXPECT_FALSE(w.list->applyPasswordLock(w.engine, false));
    EXPECT_TRUE(w.list->applyPasswordLock(w.engine, true));
    EXPECT_FALSE(enabled(w, 237));
    // The protection switch stored to the engine applies the lock through
    // the configuration pass when it changes there.
    w.list->storeToEngine(w.engine);
    // This first store leaves the lock as it is and hands the engine the protection switched on.
    // The two stores that follow are then real changes: off unlocks, and on locks again, as nobody
    // is logged in.
    EXPECT_FALSE(w.list->configUnlocked());
    w.get<PBool>(3004)->setValue(false);
    w.list->storeToEngine(w.engine);
    EXPECT_TRUE(w.list->configUnlocked());
    EXPECT_TRUE(enabled(w, 237));
    w.get<PBool>(3004)->setValue(true);
    w.list->storeToEngine(w.engine);
    EXPECT_FALSE(w.list->configUnlocked());
    EXPECT_FALSE(enabled(w, 237));
}

TEST(PasswordLock, AnOlderFilesClearPasswordLogsInAndIsSavedAsADigest) {
    TempDir dir("brevant-lock");
    ASSERT_TRUE(dir.ok());
    const std::string old = dir / "old.ini";
    // The temporary stream is destroyed at the end of the statement, which writes and closes the
    // file before loadSettings opens it.
    std::ofstream(old) << "[Brevant Configuration]\r\nPassword=hunter2\r\nPassword protection enabled=1\r\n";
    WholeList w(Flavour::kPlugin);
    ASSERT_TRUE(w.list->loadSettings(false, old, kScopeSettingsPart, w.engine));
    w.list->applyPasswordLock(w.engine, false);
    EXPECT_FALSE(w.list->configUnlocked());
    // By now the clear text from the file has been replaced by a digest, and the log-in below
    // shows that the digest still matches the old password.
    EXPECT_TRUE(PPassword::isDigestText(w.get<PPassword>(3003)->getText()));
    typeIn(w, "hunter2");
    EXPECT_TRUE(w.list->logIn(w.engine));
    EXPECT_TRUE(w.list->configUnlocked());
    // Neither the instance's file nor an exported preset holds the clear or
    // the typed password.
    typeIn(w, "typed-secret");
    // No log-in follows the last typing, so the entry still holds its text during the saves and
    // could end up in a file. Each scope is checked for the absence of both texts; the digest line
    // is required in the settings part alone.
    for (int32_t scope : {kScopeSettingsPart, kScopeAllSettings, kScopeAllAudio, kScopeAllAudioFm}) {
        SCOPED_TRACE(scope);
        const std::string path = dir / "saved.bvp";
        ASSERT_TRUE(w.list->saveSettings(path, scope, false, w.engine));
        const std::string text = readAll(path);
        EXPECT_EQ(text.find("hunter2"), std::string::npos);
        EXPECT_EQ(text.find("typed-secret"), std::string::npos);
        if (scope == kScopeSettingsPart) {
            EXPECT_NE(text.find("Password=pbkdf2-sha256$"), std::string::npos);
        }
    }
}

}  // namespace
}  // namespace brevant::testing
