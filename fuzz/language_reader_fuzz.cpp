// Language texts from outside: any bytes, read as a file and as a built-in
// text, must translate a set of elements without a crash; a translation only
// ever replaces labels (every value format stays the element's own), and a
// template exported from the translated captions reads back to the same
// captions.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "params/float_params.h"
#include "params/language_text.h"

namespace {

using namespace brevant;

std::vector<LabelSet> englishCaptions() {
    return {
        makeLabelSet("Gain|%.1f dB"),
        makeLabelSet("Band {3} noise level|%.1f dB", "Band {3}|%.0f"),
        makeLabelSet("Configuration", "Config"),
        makeLabelSet("Version 1.5"),
        makeLabelSet("Level|%.2f", "Lvl|%.1f", "L", "l|%.0f"),
        makeLabelSet("Ratio {10}:1|%.1f%%"),
        makeLabelSet("-Minus|%.1f"),
        makeLabelSet(""),
    };
}

std::vector<std::unique_ptr<PFloat>> makeElements(TextArea& area, const std::vector<LabelSet>& captions) {
    std::vector<std::unique_ptr<PFloat>> out;
    int32_t id = 1;
    for (const LabelSet& c : captions)
        out.push_back(std::make_unique<PFloat>(&area, id++, 0.0f, 2.0f, 0.0f, 1.0f, 2, 1.0f, makeHostNames(),
                                               "S", "K", c, 1.0f));
    return out;
}

const char* formatOf(const char* caption) {
    const char* bar = std::strchr(caption, '|');
    return bar != nullptr ? bar + 1 : nullptr;
}

// Every value format shown is one of the element's English ones.
void checkFormats(const Param& p) {
    const LabelSet& now = p.captions();
    const LabelSet& english = p.initialCaptions();
    if (now.count < 0 || now.count > kCaptionVariants) __builtin_trap();
    for (int n = 0; n < kCaptionVariants; ++n) {
        if (std::strlen(now.text[n]) > static_cast<size_t>(kCaptionMaxChars)) __builtin_trap();
        const char* f = formatOf(now.text[n]);
        if (f == nullptr) continue;
        bool known = false;
        for (int e = 0; e < kCaptionVariants; ++e) {
            const char* g = formatOf(english.text[e]);
            if (g != nullptr && std::strcmp(f, g) == 0) known = true;
        }
        if (!known) __builtin_trap();
    }
}

void translateAndCheck(std::string_view text, bool builtin) {
    TranslationMap map;
    parseLanguageText(text, builtin, map);
    const std::vector<LabelSet> english = englishCaptions();
    TextArea area;
    auto elements = makeElements(area, english);
    std::string exported;
    for (auto& p : elements) {
        applyTranslation(*p, map);
        checkFormats(*p);
        for (int n = 0; n < kCaptionVariants; ++n) p->lineText(0, n);
        std::string key, templ;
        for (int n = 0; n < kCaptionVariants; ++n)
            if (translationKey(*p, n, key, templ)) exported += key + "=" + templ + "\n";
    }
    // Templates with a CR cannot come back whole through a line reader.
    if (exported.find('\r') != std::string::npos) return;
    TranslationMap again;
    parseLanguageText(exported, false, again);
    TextArea area2;
    auto copies = makeElements(area2, english);
    for (size_t i = 0; i < elements.size(); ++i) {
        // Keys beginning with "%" or "-" are not exported.
        if (english[i].text[0][0] == '-') continue;
        applyTranslation(*copies[i], again);
        const LabelSet& a = elements[i]->captions();
        const LabelSet& b = copies[i]->captions();
        if (a.count != b.count) __builtin_trap();
        for (int n = 0; n < a.count; ++n)
            if (std::strcmp(a.text[n], b.text[n]) != 0) __builtin_trap();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    translateAndCheck(text, false);
    translateAndCheck(text, true);
    return 0;
}
