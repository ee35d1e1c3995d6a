/*
 * Keeps a choice as an index into an option table and turns it into values, settings text, page
 * text and host positions. Three states matter to nearly every method: current_ points at an
 * offered option, or equals the option count while a free text is held, or is -1. At -1 either
 * held_ points at a value in the wider table all_, or nothing matched and the default's option
 * stands in. setValue, setIndex and valueFromText move between these states, and the getters
 * resolve them on each read through selectedIndex and selectedValue.
 */
#include "params/enum_params.h"

#include <cmath>
#include <cstring>
#include <string_view>

#include "params/caption_format.h"

namespace brevant {

namespace {
// Table texts may be null, and building a string_view from null is undefined, so texts pass
// through here before they are compared or copied.
const char* orEmpty(const char* s) {
    return s != nullptr ? s : "";
}
}  // namespace

PEnum::PEnum(TextArea* area, int32_t id, const EnumOption* options, bool acceptsFreeText, int32_t optionCount,
             int32_t hostScale, int32_t def, const HostNames& names, const char* section, const char* key,
             const LabelSet& captions)
    : Param(area, id, names, section, key, captions),
      options_(options),
      optionCount_(options != nullptr && optionCount > 0 ? optionCount : 0),
      hostScale_(hostScale),
      default_(def),
      second_(def),
      storedCopy_(def),
      acceptsFreeText_(acceptsFreeText) {
    setType(kTypeEnum);
    setHostParameter(true);
    // Selecting the default marks the element; a new element starts clean.
    setValue(def);
    forgetValueChanges();
}

// A host scale of 0 overrules the flag the constructor sets. It also keeps getNormalized and
// setNormalized from working with a zero scale.
bool PEnum::isHostParameter() const {
    return Param::isHostParameter() && hostScale_ != 0;
}

// The free text counts as one more option behind the table: with 4 options and a held text the
// total is 5 and the text has index 4.
int32_t PEnum::optionCount(bool withExtra) const {
    return optionCount_.load() + (withExtra && freeTextHeld() ? 1 : 0);
}

// With equal values the last entry wins, as in setValue. Without a match it is entry 0, so callers
// must make sure that there is an option.
int32_t PEnum::fallbackIndex() const {
    const EnumOption* table = options_;
    const int32_t count = optionCount_;
    const int32_t def = default_;
    int32_t found = 0;
    for (int32_t i = 0; i < count; ++i) {
        if (table[i].value == def) found = i;
    }
    return found;
}

// Limits a stale index on reading instead of changing it. If the count drops to 3 while current_
// is 5, the result is 2, and 5 counts again once the table has grown back.
int32_t PEnum::selectedIndex() const {
    const int32_t total = optionCount(true);
    if (total <= 0) return 0;
    int32_t i = current_;
    if (i < 0) i = fallbackIndex();
    return i >= total ? total - 1 : i;
}

// Holding a free text is not the same as selecting it: after setIndex(1) the text is still held as
// the extra option, but option 1 is the selected one.
bool PEnum::freeTextSelected() const {
    return freeTextHeld() && selectedIndex() == optionCount_.load();
}

// The kept value must be tested before the table, because with current_ at -1 selectedIndex would
// answer with the default's option and the kept value would be lost to the caller.
int32_t PEnum::selectedValue() const {
    if (freeTextSelected()) return kFreeTextValue;
    if (const int32_t h = held_; h >= 0) return all_.load()[h].value;
    if (optionCount_.load() <= 0) return default_;
    return options_.load()[selectedIndex()].value;
}

int32_t PEnum::optionValue(int32_t i) const {
    const int32_t count = optionCount_;
    if (freeTextHeld() && i == count) return kFreeTextValue;
    return i >= 0 && i < count ? options_.load()[i].value : default_.load();
}

const char* PEnum::optionText(int32_t i) const {
    const int32_t count = optionCount_;
    if (freeTextHeld() && i == count) return freeText_;
    return i >= 0 && i < count ? orEmpty(options_.load()[i].displayText) : "";
}

const char* PEnum::optionSettingsText(int32_t i) const {
    const int32_t count = optionCount_;
    if (freeTextHeld() && i == count) return freeText_;
    return i >= 0 && i < count ? orEmpty(options_.load()[i].settingsText) : "";
}

uint8_t PEnum::optionIsDouble(int32_t i) const {
    const int32_t count = optionCount_;
    if (freeTextHeld() && i == count) return 0;
    return i >= 0 && i < count ? options_.load()[i].doubleWidth : 0;
}

uint8_t PEnum::optionHighlights(int32_t i) const {
    const int32_t count = optionCount_;
    if (freeTextHeld() && i == count) return 1;
    return i >= 0 && i < count ? options_.load()[i].highlight : 0;
}

// The index is found first and stored once, then marked: readers on other
// threads never see a passing "no selection", and a reader woken by the mark
// finds the new index.
void PEnum::setValue(int32_t v) {
    // Without a held text, kFreeTextValue is looked up like an ordinary value.
    if (freeTextHeld() && v == kFreeTextValue) {
        current_ = optionCount_.load();
        held_ = -1;
        markChanged();
        return;
    }
    // Choosing anything else gives up the free text, so the extra option disappears from
    // optionCount(true).
    freeTextHeld_ = 0;
    const EnumOption* table = options_;
    const int32_t count = optionCount_;
    int32_t found = -1;
    for (int32_t i = 0; i < count; ++i)
        if (table[i].value == v) found = i;  // with equal values the last wins
    if (found < 0) {
        if (const int32_t kept = unofferedIndex(v); kept >= 0) {
            // Kept before the index goes, so a reader never sees the default.
            held_ = kept;
            current_ = -1;
            markChanged();
            return;
        }
    }
    // A value found in neither table stores -1 without a mark, and selectedIndex then falls back
    // to the default. A match is marked even if that option was selected already, unlike in
    // setIndex.
    current_ = found;
    held_ = -1;
    if (found >= 0) markChanged();
}

// Returns -1 for an offered value, so a value is never both offered and kept. Here the first of
// equal entries wins, and valueFromText relies on that when it compares the result with its own
// index.
int32_t PEnum::unofferedIndex(int32_t v) const {
    const EnumOption* all = all_;
    const int32_t count = allCount_;
    if (all == nullptr) return -1;
    const EnumOption* offered = options_;
    const int32_t offeredCount = optionCount_;
    for (int32_t i = 0; i < offeredCount; ++i)
        if (offered[i].value == v) return -1;
    for (int32_t i = 0; i < count; ++i)
        if (all[i].value == v) return i;
    return -1;
}

// Keeps the rule that held_ is 0 or more only while all_ has that entry, since readers use it as
// an index unchecked. With offered values 1, 2, 3, a default of 7 and 7 at entry 4 of `all`, held_
// becomes 4 and selectedValue gives 7.
void PEnum::keepUnoffered(const EnumOption* all, int32_t count) {
    allCount_ = all != nullptr && count > 0 ? count : 0;
    all_ = allCount_.load() > 0 ? all : nullptr;
    // A default no offered option has is kept; the element stays unmarked.
    held_ = current_.load() < 0 && !freeTextHeld() ? unofferedIndex(default_) : -1;
}

PEnum* PEnum::setSecondDefault(int32_t v) {
    second_ = v;
    return this;
}

// The index is not checked here: selectedIndex limits one that is too large and replaces a
// negative one by the default's. A held free text stays held.
void PEnum::setIndex(int32_t i) {
    if (current_.load() != i || held_.load() >= 0) {
        current_ = i;
        held_ = -1;
        markChanged();
    }
}

// The kept value is read before the table changes. Otherwise the selection goes by position: index
// 2 stays index 2 whatever value the new table has there. The count is not taken from the new
// table, so that table must have at least optionCount_ entries.
Param* PEnum::setEngineObject(const void* options) {
    const int32_t kept = held_;
    const int32_t value = kept >= 0 ? all_.load()[kept].value : 0;
    options_ = static_cast<const EnumOption*>(options);
    if (options == nullptr) optionCount_ = 0;
    // A kept value the new table offers is selected there.
    if (kept >= 0) setValue(value);
    return this;
}

// Resets by value, not by index, so a default that no option offers is kept or falls back just as
// with any other setValue.
void PEnum::resetTo(int kind) {
    if (!isResettable()) return;
    applyResetKind<int32_t>(kind, default_, second_, storedCopy_, [this](int32_t v) { setValue(v); });
}

// The stored copy counts too: a choice set back to its default still differs while the copy holds
// another value.
bool PEnum::isShown() const {
    const int32_t def = default_;
    return valueShown(selectedValue() != def || storedCopy_.load() != def);
}

// Writes the settings text, not the shown text, because that is what valueFromText matches when it
// reads the setting back.
const char* PEnum::valueToText(int) {
    if (optionCount(true) <= 0) return nullptr;
    char* out = textBuffer(kSettingsBuffer);
    if (out == nullptr) return nullptr;
    const int32_t kept = held_;
    const char* text = freeTextSelected() ? freeText_
                       : kept >= 0        ? orEmpty(all_.load()[kept].settingsText)
                                          : optionSettingsText(selectedIndex());
    copyText(out, text, kCaptionMaxChars);
    return out;
}

void PEnum::valueFromText(int, const char* text) {
    text = orEmpty(text);
    const EnumOption* table = options_;
    const int32_t count = optionCount_;
    // The search goes on after a match, so of options with equal settings texts the last one ends
    // up selected.
    auto select = [&](std::string_view wanted) {
        bool found = false;
        for (int32_t i = 0; i < count; ++i) {
            if (orEmpty(table[i].settingsText) != wanted) continue;
            found = true;
            if (current_.load() != i || held_.load() >= 0) {
                current_ = i;
                held_ = -1;
                storedCopy_ = table[i].value;
                markChanged();
            }
        }
        return found;
    };
    // A settings text of an option not offered keeps its value.
    auto keep = [&](std::string_view wanted) {
        const EnumOption* all = all_;
        const int32_t allCount = allCount_;
        for (int32_t i = 0; i < allCount; ++i) {
            // The second test passes only for a value that is not offered, and only at the first
            // entry that has it.
            if (orEmpty(all[i].settingsText) != wanted || unofferedIndex(all[i].value) != i) continue;
            if (held_.load() != i) {
                held_ = i;
                current_ = -1;
                storedCopy_ = all[i].value;
                markChanged();
            }
            return true;
        }
        return false;
    };
    // Blanks an editor left after an option's text still name the option.
    std::string_view bare = text;
    while (!bare.empty() && (bare.back() == ' ' || bare.back() == '\t')) bare.remove_suffix(1);
    const bool trimmed = bare.size() != std::strlen(text);
    // The order matters: the exact text goes before the trimmed one, so an option whose own text
    // ends in a blank can still be named, and offered options go before those that can only be
    // kept.
    const bool matched = select(text) || (trimmed && select(bare)) || keep(text) || (trimmed && keep(bare));
    if (matched) {
        freeTextHeld_ = 0;
    } else if (acceptsFreeText_) {
        // The text is copied before the flag announces it, and the flag is set before the index:
        // without the flag, selectedIndex would limit `count` to the last real option.
        copyText(freeText_, text, kFreeTextChars);
        freeTextHeld_ = 1;
        held_ = -1;
        current_ = count;
        markChanged();
    } else {
        // An unknown text leaves current_ and held_ as they are when free text is not accepted.
        freeTextHeld_ = 0;
    }
}

// Returns -1 when there is no host scale. The negated test also turns NaN into 0, and with a
// positive scale the free text's negative value gives 0.
float PEnum::getNormalized(int) const {
    if (hostScale_ == 0) return -1.0f;
    const float h = static_cast<float>(selectedValue()) / static_cast<float>(hostScale_);
    if (!(h > 0.0f)) return 0.0f;
    return h >= 1.0f ? 1.0f : h;
}

void PEnum::setNormalized(int, float x) {
    if (hostScale_ == 0 || !std::isfinite(x)) return;
    // The 0.125 makes up for float rounding: 7 on a scale of 10 is stored as 0.69999999, which
    // would truncate to 6, while 7.125 gives 7. It does not round to the nearest: 6.5 becomes
    // 6.625 and selects 6.
    setValue(toInt32Saturated(std::trunc(static_cast<double>(x) * hostScale_ + 0.125)));
}

// A kept value must give an empty text, or the page would show the default's option as if it were
// selected.
const char* PEnum::selectedDisplayText() const {
    if (optionCount_.load() <= 0 || freeTextSelected() || held_.load() >= 0) return "";
    return optionText(selectedIndex());
}

const char* PEnum::displayText() {
    return freeTextSelected() ? "---" : selectedDisplayText();
}

const char* PEnum::lineText(int b, int n) {
    char* out = lineBuffer(b, n);
    if (out == nullptr) return nullptr;
    const FormatArg arg = FormatArg::str(freeTextSelected() ? freeText_ : selectedDisplayText());
    return formatCaption(out, kTextBufferBytes, caption(n), &arg, 1);
}

// Widths are held per observer slot, so one display does not overwrite another's. A slot out of
// range is ignored here and reads as 0.
void PEnum::setCaptionWidth(int observer, int32_t pixels) {
    if (validObserver(observer)) captionWidths_[observer] = pixels;
}

int32_t PEnum::getCaptionWidth(int observer) const {
    return validObserver(observer) ? captionWidths_[observer].load() : 0;
}

PEnumAction::PEnumAction(TextArea* area, int32_t id, const EnumOption* options, int32_t optionCount,
                         const char* key, const LabelSet& captions)
    : PEnum(area, id, options, false, optionCount, 0, 0, HostNames{}, "", key, captions) {
    // The base constructor has already set its own type, so this must come after it; PEnumAction2
    // replaces the type once more in the same way.
    setType(kTypeEnumAction);
}

PEnumAction2::PEnumAction2(TextArea* area, int32_t id, const EnumOption* options, int32_t optionCount,
                           const char* key, const LabelSet& captions)
    : PEnumAction(area, id, options, optionCount, key, captions) {
    setType(kTypeEnumAction2);
}

const char* PEnumAction2::lineText(int b, int n) {
    char* out = lineBuffer(b, n);
    if (out == nullptr) return nullptr;
    const FormatArg arg = FormatArg::str(selectedDisplayText());
    return formatCaption(out, kTextBufferBytes, caption(n), &arg, 1);
}

}  // namespace brevant
