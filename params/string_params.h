// Text settings (PString) and the password kind built on it (PPassword).
#pragma once

#include <memory>
#include <mutex>

#include "params/param.h"

namespace brevant {

class PString : public Param {
public:
    // Value, default, second default and stored copy start at `def` cut to
    // maxLength characters.  Never a host parameter.
    PString(TextArea* area, int32_t id, int32_t maxLength, const char* def, const HostNames& names,
            const char* section, const char* key, const LabelSet& captions);
    ~PString() override;

    void resetTo(int kind) override;
    bool isHostParameter() const override { return false; }
    bool isRemoteReadable() const override { return !isMasked(); }
    // The value text itself (not a copy).
    const char* valueToText(int j) override;
    // setValue, then the value becomes the stored copy; an empty text sets an
    // empty value.
    void valueFromText(int j, const char* text) override;
    float getNormalized(int) const override { return -1.0f; }
    void setNormalized(int, float) override {}
    // The value text; a masked text shows as asterisks.
    const char* displayText() override;
    const char* lineText(int b, int n) override;

    // Copies at most maxLength characters when they differ from the value.
    virtual void setValue(const char* text);
    virtual PString* setMasked(bool masked);

    // The value buffer, for the thread that sets the value (the text field
    // edits it in place).  Other threads use copyText.
    const char* getText() const { return value_; }
    char* editBuffer() { return value_; }
    size_t copyText(char* out, size_t capacity) const;
    const char* getDefault() const { return default_; }
    const char* getSecondDefault() const { return second_; }
    const char* getStoredCopy() const { return storedCopy_; }
    PString* setSecondDefault(const char* text);
    bool isMasked() const { return masked_.load() != 0; }
    int32_t maxLength() const { return maxLength_; }

protected:
    // Stores text as the value under the lock; marks when it differs.
    void storeValue(const char* text);
    void copyValueToStored();
    // The caption with `shown` as its text argument.
    const char* formatLine(int b, int n, const char* shown);
    // Overwrites all four texts (for secrets).
    void wipe();

private:
    int32_t maxLength_;
    std::unique_ptr<char[]> storage_;
    char* value_;
    char* default_;
    char* second_;
    char* storedCopy_;
    Relaxed<uint8_t> masked_{0};
    mutable std::mutex mutex_;  // value and stored copy against concurrent readers
};

// The protection password.  It never keeps, stores or exports the clear
// text: the value is a salted digest "pbkdf2-sha256$<iterations>$<salt>$<hash>"
// (16 random bytes of salt from the system's generator, PBKDF2-HMAC-SHA256,
// hexadecimal).  Masked, never a host parameter, never readable remotely;
// captions and the display text show asterisks, never the digest.
class PPassword : public PString {
public:
    static constexpr int kMaxClearChars = 20;
    static constexpr int kSaltBytes = 16;
    static constexpr int kHashBytes = 32;
    static constexpr int32_t kDefaultIterations = 600000;
    static constexpr int32_t kMinIterations = 1000;
    static constexpr int32_t kMaxIterations = 10000000;
    static constexpr int32_t kDigestChars = 127;

    PPassword(TextArea* area, int32_t id, const HostNames& names, const char* section, const char* key,
              const LabelSet& captions, int32_t iterations = kDefaultIterations);
    ~PPassword() override;

    // An empty text removes the password; a digest text is taken as it is;
    // any other text is a typed password (its first 20 characters), replaced
    // by its digest (nothing changes when it matches the current one).
    void setValue(const char* text) override;
    // As setValue, then the value becomes the stored copy.  A clear text from
    // an older settings file is accepted and replaced by its digest.
    void valueFromText(int j, const char* text) override;
    bool isRemoteReadable() const override { return false; }
    const char* displayText() override;
    const char* lineText(int b, int n) override;

    bool hasPassword() const {
        char first[2];
        copyText(first, sizeof first);
        return first[0] != '\0';
    }
    // Whether the first 20 characters of `typed` give the stored digest.
    bool matches(const char* typed) const;
    // The same against a digest text copied out before (no element read).
    static bool digestMatches(const char* digest, const char* typed);
    // Set when a clear text was turned into a digest since the last call.
    bool takeUpgradedFlag() { return upgraded_.exchange(0) != 0; }
    int32_t iterations() const { return iterations_; }

    static bool isDigestText(const char* text);

private:
    bool makeDigest(const char* clear, char* out, size_t capacity) const;

    int32_t iterations_;
    Relaxed<uint8_t> upgraded_{0};
};

}  // namespace brevant
