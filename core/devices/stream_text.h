// A stream text split for libvlc: the location (inputs), the arguments of
// libvlc_new and the options of the media.  Each token is kept in a buffer
// of its own of kTokenChars (a longer one is cut and terminated); at most
// kMaxArguments arguments in all, the fixed ones first.  Stream output
// chains ("--sout=" or ":sout=" tokens) go to the media: libvlc 3.0 ignores
// them among the arguments of libvlc_new.
#pragma once

namespace brevant {

class StreamText {
public:
    static constexpr int kMaxArguments = 64;
    static constexpr int kTokenChars = 1024;
    // The fixed arguments of an input and of an output.
    static constexpr int kInputFixed = 6;
    static constexpr int kOutputFixed = 10;

    // Input: the location runs up to the first space followed by "-" or
    // ":", every later token to the next space.  `chain` is the decoder's
    // stream output chain (after "#").
    void splitInput(const char* text, const char* chain);
    // Output: every token up to the next space; `fixed` the kOutputFixed
    // imem arguments.
    void splitOutput(const char* text, const char* const (&fixed)[kOutputFixed]);

    const char* location() const { return location_; }
    int argumentCount() const { return argc_; }
    const char* const* arguments() const { return argv_; }
    int optionCount() const { return optionCount_; }
    const char* option(int i) const { return options_[i]; }
    // Tokens of the text taken (the location not counted).
    int tokensTaken() const { return taken_; }

private:
    void clear();
    // Copies into the next buffer; null when every buffer is used.
    char* keep(const char* from, const char* to);
    void add(char* token, bool fixed);
    void addTokens(const char* from, int limit);

    char location_[kTokenChars] = {};
    char buffers_[kMaxArguments + 1][kTokenChars] = {};
    int used_ = 0;
    const char* argv_[kMaxArguments] = {};
    int argc_ = 0;
    const char* options_[kMaxArguments] = {};
    int optionCount_ = 0;
    int taken_ = 0;
};

}  // namespace brevant
