// PPassword: salted PBKDF2-HMAC-SHA256 digests through OpenSSL.
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <cstdio>
#include <cstring>

#include "params/caption_format.h"
#include "params/string_params.h"
#include "platform/log/assert_log.h"

namespace brevant {

namespace {

constexpr char kPrefix[] = "pbkdf2-sha256$";
// Leaves out the terminating null, so the comparison covers just the visible prefix.
constexpr size_t kPrefixChars = sizeof kPrefix - 1;
// Fixed length, so the display tells that a password is set but not how long it is.
constexpr char kMask[] = "********";

// Accepts lower case only, which is what toHex writes; a digest with upper-case hex digits is
// refused.
int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

// Writes 2 * n characters and no terminator; byte 0xa3 becomes "a3".
void toHex(const unsigned char* bytes, size_t n, char* out) {
    static const char kDigits[] = "0123456789abcdef";
    for (size_t i = 0; i < n; ++i) {
        out[2 * i] = kDigits[bytes[i] >> 4];
        out[2 * i + 1] = kDigits[bytes[i] & 15];
    }
}

// Reads 2 * n characters without looking for the end of the text, so the caller checks the length
// first. On failure, out may be partly filled.
bool fromHex(const char* p, size_t n, unsigned char* out) {
    for (size_t i = 0; i < n; ++i) {
        const int hi = hexValue(p[2 * i]), lo = hexValue(p[2 * i + 1]);
        if (hi < 0 || lo < 0) return false;
        out[i] = static_cast<unsigned char>(hi * 16 + lo);
    }
    return true;
}

struct Digest {
    int32_t iterations = 0;
    unsigned char salt[PPassword::kSaltBytes];
    unsigned char hash[PPassword::kHashBytes];
};

// Parses "pbkdf2-sha256$<iterations>$<32 hex>$<64 hex>" exactly.
bool parseDigest(const char* text, Digest& d) {
    if (text == nullptr || std::strncmp(text, kPrefix, kPrefixChars) != 0) return false;
    const char* p = text + kPrefixChars;
    int64_t it = 0;
    int digits = 0;
    // Nine digits at most keep the number within int32_t for the later cast. A tenth digit is left
    // at p, where '$' is expected, and fails the parse.
    for (; *p >= '0' && *p <= '9' && digits < 9; ++p, ++digits) it = it * 10 + (*p - '0');
    if (digits == 0 || *p != '$' || it < PPassword::kMinIterations || it > PPassword::kMaxIterations)
        return false;
    ++p;
    // The rest must be exactly 32 + 1 + 64 = 97 characters. This keeps fromHex inside the text and
    // refuses anything trailing.
    if (std::strlen(p) != 2 * PPassword::kSaltBytes + 1 + 2 * PPassword::kHashBytes) return false;
    if (!fromHex(p, PPassword::kSaltBytes, d.salt)) return false;
    p += 2 * PPassword::kSaltBytes;
    if (*p != '$' || !fromHex(p + 1, PPassword::kHashBytes, d.hash)) return false;
    d.iterations = static_cast<int32_t>(it);
    return true;
}

bool derive(const char* clear, const unsigned char* salt, int32_t iterations, unsigned char* out) {
    // Null counts as an empty password. Characters past kMaxClearChars are ignored both when a
    // digest is made and when one is checked, so a long password still matches itself.
    const size_t n = clear != nullptr ? strnlen(clear, PPassword::kMaxClearChars) : 0;
    return PKCS5_PBKDF2_HMAC(clear != nullptr ? clear : "", static_cast<int>(n), salt, PPassword::kSaltBytes,
                             iterations, EVP_sha256(), PPassword::kHashBytes, out) == 1;
}

}  // namespace

// The iteration count is limited to the range parseDigest accepts; outside it, the element could
// not read back its own digests.
PPassword::PPassword(TextArea* area, int32_t id, const HostNames& names, const char* section, const char* key,
                     const LabelSet& captions, int32_t iterations)
    : PString(area, id, kDigestChars, "", names, section, key, captions),
      iterations_(iterations < kMinIterations   ? kMinIterations
                  : iterations > kMaxIterations ? kMaxIterations
                                                : iterations) {
    setMasked(true);
}

PPassword::~PPassword() = default;

bool PPassword::isDigestText(const char* text) {
    Digest d;
    const bool ok = parseDigest(text, d);
    OPENSSL_cleanse(&d, sizeof d);
    return ok;
}

// Each call draws a new salt, so the same password gives a different text every time. Only the
// return value tells whether out is complete, since a buffer that is too small may already hold
// part of the head.
bool PPassword::makeDigest(const char* clear, char* out, size_t capacity) const {
    Digest d;
    d.iterations = iterations_;
    bool ok = RAND_bytes(d.salt, kSaltBytes) == 1 && derive(clear, d.salt, iterations_, d.hash);
    if (ok) {
        const int head = std::snprintf(out, capacity, "%s%d$", kPrefix, static_cast<int>(iterations_));
        // snprintf returns the untruncated length, so a short buffer shows up here. A six-digit
        // iteration count gives a head of 14 + 6 + 1 = 21 and a need of 21 + 97 + 1 = 119 bytes.
        const size_t need = static_cast<size_t>(head) + 2 * kSaltBytes + 1 + 2 * kHashBytes + 1;
        ok = head > 0 && need <= capacity;
        if (ok) {
            char* p = out + head;
            toHex(d.salt, kSaltBytes, p);
            p += 2 * kSaltBytes;
            *p++ = '$';
            toHex(d.hash, kHashBytes, p);
            p[2 * kHashBytes] = '\0';
        }
    }
    OPENSSL_cleanse(&d, sizeof d);
    return ok;
}

bool PPassword::matches(const char* typed) const {
    char current[kDigestChars + 1];
    copyText(current, sizeof current);
    return digestMatches(current, typed);
}

// Needs no element, so LogInRequest can check a copied digest after the list lock is released.
// Iterations come from the digest itself, so one made with a different count still matches. The
// comparison takes the same time wherever the bytes differ.
bool PPassword::digestMatches(const char* digest, const char* typed) {
    Digest d;
    unsigned char hash[kHashBytes];
    const bool ok = digest != nullptr && parseDigest(digest, d) &&
                    derive(typed, d.salt, d.iterations, hash) && CRYPTO_memcmp(hash, d.hash, kHashBytes) == 0;
    OPENSSL_cleanse(hash, sizeof hash);
    OPENSSL_cleanse(&d, sizeof d);
    return ok;
}

void PPassword::setValue(const char* text) {
    // Empty text and finished digests, as read back from settings, are stored as they are; hashing
    // a digest again would lock out its password.
    if (text == nullptr || text[0] == '\0' || isDigestText(text)) {
        storeValue(text);
        return;
    }
    // Entering the current password again keeps its digest; a new salt would otherwise change the
    // stored value.
    if (hasPassword() && matches(text)) return;
    char digest[kDigestChars + 1];
    if (makeDigest(text, digest, sizeof digest)) {
        storeValue(digest);
        upgraded_ = 1;
    } else {
        // Without a random salt there is no safe digest: the old value stays.
        assertLog(false, "PPassword: no random salt, password left unchanged");
    }
    OPENSSL_cleanse(digest, sizeof digest);
}

void PPassword::valueFromText(int, const char* text) {
    // Blanks around a digest (or around nothing), as an editor or a hand
    // leaves them, are no password: taken as one, they would replace the
    // password with a digest of that text.  A plain password keeps them.
    size_t first = 0, n = text != nullptr ? std::strlen(text) : 0;
    const size_t length = n;
    while (first < n && (text[first] == ' ' || text[first] == '\t')) ++first;
    while (n > first && (text[n - 1] == ' ' || text[n - 1] == '\t')) --n;
    n -= first;
    // Zero-filled, so the copied text is always terminated.
    char bare[kDigestChars + 1] = {};
    const bool trimmed = text != nullptr && n < length && n <= static_cast<size_t>(kDigestChars);
    if (trimmed) std::memcpy(bare, text + first, n);
    // " secret " goes on with its blanks, since "secret" is no digest, while a text of blanks
    // alone becomes empty.
    setValue(trimmed && (n == 0 || isDigestText(bare)) ? bare : text);
    OPENSSL_cleanse(bare, sizeof bare);
    copyValueToStored();
}

const char* PPassword::displayText() {
    std::strcpy(shortText(), hasPassword() ? kMask : "");
    return shortText();
}

const char* PPassword::lineText(int b, int n) {
    return formatLine(b, n, hasPassword() ? kMask : "");
}

}  // namespace brevant
