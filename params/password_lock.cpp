// ParamList::applyPasswordLock and the log-in and log-out actions: while
// the settings are locked, the elements that change or export settings are
// disabled and only the log-in fields remain.
#include <openssl/crypto.h>

#include <algorithm>
#include <iterator>

#include "params/int_params.h"
#include "params/param_list.h"
#include "params/string_params.h"

namespace brevant {

namespace {

constexpr int32_t kPasswordHeading = 10715;
constexpr int32_t kPassword = 3003;
constexpr int32_t kProtection = 3004;
constexpr int32_t kLogInHeading = 10716;
constexpr int32_t kTypedPassword = 10717;
constexpr int32_t kLogIn = 10718;
constexpr int32_t kLogOut = 10719;
constexpr int32_t kCpuLatencyPage = 10181;
constexpr int32_t kConfigurationPage = 10178;
constexpr int32_t kStartupTop = 527;
constexpr int32_t kSoundCardPage = 10185;  // the stand-alone program's alone
constexpr int32_t kFmOutputPage = 10191;

// The elements that follow the unlocked state, in the order switched.
constexpr int32_t kLocked[] = {
    // configuration page
    10076, 237, 10611, 2607, 10612, 3963, 3952, 1545, 3817, 10629, 2713, 3810, 2592, 3707,
    // CPU and latency
    10077, 416, 263, 4057, 1, 3826, 3827, 4042, 11037, 4092, 4091, 4094, 4093, 11038, 10695, 4058, 4059, 4060,
    4061, 4062, 4063, 4064, 4066, 4067, 4068, 4069, 4070, 4071, 4072, 4074, 4075, 4076, 4077, 4078, 4079,
    4080, 4082, 4083, 4084, 4085, 4086, 4087, 4088, 3009, 2854, 3010, 2855, 10664, 10667, 11051, 11052,
    // other pages
    10182, 10183, 10184, 10245, 10525,
    // processing sub-levels
    10699, 10194, 10764, 10642, 10206, 6, 10081, 7, 540, 1890, 1891, 228, 8, 3914, 3949,
    // processing headings
    10978, 10979, 10985, 10987, 10980, 10981, 10983, 10984, 10982, 10988, 10989, 10990, 10991, 10992, 10994,
    10996, 10997, 10998, 10995, 10999, 11000, 11001, 11002,
    // band and clipper sub-levels
    10555, 10212, 10218, 10480, 10223, 10461, 10781, 10880, 10898, 10228, 10229, 10231, 10507, 10442, 10234,
    10236,
    // bottom bar actions: reset, load, save, preset
    10371, 10372, 10373, 10374};

// The sound-card pages of the stand-alone program.
constexpr int32_t kStandaloneLocked[] = {10299, 526, 10186, 10188, 10189, 10190, 10191, 10248, 10192};

// What the web remote never writes: the web server's reach (switch, port,
// allow-list), the password, the files a later load or the window reads
// (recent slots, the polled settings file) and the stream texts a player
// takes as given (an output chain can write any file).
constexpr int32_t kWebEnable = 524;
constexpr int32_t kWebPort = 525;
constexpr int32_t kWebAllowList = 4121;
constexpr int32_t kPolledFile = 9047;
constexpr int32_t kRecentFirst = 9054;
constexpr int32_t kRecentLast = 9073;
constexpr int32_t kNeverRemote[] = {kWebEnable,  kWebPort, kWebAllowList, kPassword,
                                    kPolledFile, 2714,     2793,          2794};

bool contains(const int32_t* first, const int32_t* last, int32_t id) {
    return std::find(first, last, id) != last;
}

}  // namespace

bool ParamList::applyPasswordLock(RegistryCore& /*core*/, bool force) {
    ListLock lock(mutex_);
    auto* password = dynamic_cast<PPassword*>(find(kPassword));
    auto* protection = dynamic_cast<PBool*>(find(kProtection));
    const bool protectionOn = protection != nullptr && protection->getValue();
    const bool unlocked =
        loggedIn_.load() != 0 || password == nullptr || !password->hasPassword() || !protectionOn;
    // The protection switch counts too: the log-in fields follow it.
    const int8_t state = static_cast<int8_t>((unlocked ? 1 : 0) | (protectionOn ? 2 : 0));
    if (lastState_ == state && !force) return false;
    if (!unlocked) {
        if (auto* top = dynamic_cast<PInt*>(find(kStartupTop))) top->setValue(kConfigurationPage);
        setTopPageId(kConfigurationPage);
    }
    lastState_ = state;
    setConfigUnlocked(unlocked);
    const auto enable = [this](int32_t id, bool on) {
        if (Param* p = find(id)) p->setEnabled(on);
    };
    enable(kPasswordHeading, unlocked);
    enable(kPassword, unlocked);
    enable(kProtection, unlocked);
    enable(kLogInHeading, protectionOn);
    enable(kTypedPassword, protectionOn && !unlocked);
    enable(kLogIn, protectionOn && !unlocked);
    enable(kLogOut, protectionOn && unlocked);
    enable(kCpuLatencyPage, true);
    for (int32_t id : kLocked) enable(id, unlocked);
    if (find(kSoundCardPage) != nullptr) {
        enable(kSoundCardPage, true);
        for (int32_t id : kStandaloneLocked) enable(id, unlocked);
    } else {
        enable(kFmOutputPage, unlocked);
    }
    layoutDirty_.raiseAll();
    repaintRequest_.raiseAll();
    return true;
}

static_assert(LogInRequest::kChars == PPassword::kDigestChars + 1);

bool LogInRequest::matches() const {
    return digest[0] != '\0' && PPassword::digestMatches(digest, typed);
}

void LogInRequest::clear() {
    OPENSSL_cleanse(typed, sizeof typed);
    OPENSSL_cleanse(digest, sizeof digest);
}

void ParamList::takeLogIn(LogInRequest& request) {
    ListLock lock(mutex_);
    request.clear();
    auto* typed = dynamic_cast<PString*>(find(kTypedPassword));
    if (typed == nullptr) return;
    typed->copyText(request.typed, sizeof request.typed);
    // Every attempt clears the entry: the typed text never stays behind.
    typed->setValue("");
    auto* password = dynamic_cast<PPassword*>(find(kPassword));
    if (password != nullptr && password->hasPassword())
        password->copyText(request.digest, sizeof request.digest);
}

bool ParamList::finishLogIn(RegistryCore& core, bool matched) {
    if (matched) loggedIn_ = 1;
    applyPasswordLock(core, false);
    return matched;
}

bool ParamList::logIn(RegistryCore& core) {
    LogInRequest request;
    takeLogIn(request);
    return finishLogIn(core, request.matches());
}

void ParamList::logOut(RegistryCore& core) {
    loggedIn_ = 0;
    applyPasswordLock(core, false);
}

bool ParamList::passwordLocks(int32_t id) const {
    if (configUnlocked()) return false;
    if (id == kPasswordHeading || id == kPassword || id == kProtection ||
        contains(std::begin(kLocked), std::end(kLocked), id))
        return true;
    if (find(kSoundCardPage) != nullptr)
        return contains(std::begin(kStandaloneLocked), std::end(kStandaloneLocked), id);
    return id == kFmOutputPage;
}

bool ParamList::remoteWritable(int32_t id) const {
    if (id >= kRecentFirst && id <= kRecentLast) return false;
    if (contains(std::begin(kNeverRemote), std::end(kNeverRemote), id)) return false;
    return !passwordLocks(id);
}

}  // namespace brevant
