// Page layout elements: sub-levels, headings, group beginnings, breaks, empty
// cells, second appearances, buttons and the bottom bar's switch and warnings.
// They hold no value, are not stored and are no host parameters.
#pragma once

#include <memory>

#include "params/param.h"

namespace brevant {

// Opens a nested section; bounds the registry's scopes while its type code is 14.
class PSubLevel : public Param {
public:
    PSubLevel(TextArea* area, int32_t id, int32_t level, const LabelSet& captions);
    bool isShown() const override { return conditionShown(); }
    int32_t getLevel() const { return level_; }
    int32_t getLevel2() const { return level_; }
    // Type code 15 while hidden (switched off), else 14.  Marks nothing.
    void setHidden(bool hidden) { setType(hidden ? kTypeSubLevelOff : kTypeSubLevel); }

private:
    int32_t level_;
};

// A heading: its line is the caption and '|' (an empty value part).
class PHr : public Param {
public:
    PHr(TextArea* area, int32_t id, const char* caption, uint8_t collapsible, int32_t columns,
        int32_t linked1, int32_t linked2);
    bool isShown() const override { return conditionShown(); }
    const char* lineText(int b, int n) override;
    int32_t linkedId(bool second) const { return second ? linked2_ : linked1_; }
    int32_t columnCount() const { return columnValue(); }
    bool isCollapsible() const { return collapsible_ != 0; }

private:
    uint8_t collapsible_;
    int32_t linked1_;
    int32_t linked2_;
};

// A group beginning and scope marker; its line is the caption unchanged.
class PBegin : public Param {
public:
    PBegin(TextArea* area, int32_t id, const char* caption);
    const char* lineText(int b, int n) override;
};

// A line break or, with the new-column byte, a new column of a given width.
class PBr : public Param {
public:
    PBr(TextArea* area, int32_t id, uint8_t newLine, uint8_t newColumn, int32_t columnWidth);
    const char* lineText(int b, int n) override;
    bool isNewLine() const { return newLine_ != 0; }
    bool isNewColumn() const { return newColumn_ != 0; }
    int32_t getColumnWidth() const { return columnValue(); }

private:
    uint8_t newLine_;
    uint8_t newColumn_;
};

// An empty cell (id -1).
class PEmpty : public Param {
public:
    explicit PEmpty(TextArea* area);
};

// A second appearance of the element with the same id (never in the id map).
// -1 for width, height or extra height takes the shown element's.
class PCopy : public Param {
public:
    PCopy(TextArea* area, int32_t id, uint8_t compact, uint8_t style, int32_t width, int32_t height,
          int32_t extraHeight);
};

// The switch between the two bottom block pairs.
class PBottomSwitch : public Param {
public:
    PBottomSwitch(TextArea* area, int32_t id);
};

// A push button; its line is the caption unchanged.
class PButton : public Param {
public:
    PButton(TextArea* area, int32_t id, const LabelSet& captions);
};

// A warning or question box.  Starts disabled; the answer (the "Do not warn
// me about this again" box) is kept as the stored choice.
class PWarning : public Param {
public:
    PWarning(TextArea* area, int32_t id, uint8_t storedChoice, uint8_t optionA, uint8_t optionB,
             int32_t maxWidth, int32_t maxHeight, const char* title, const char* text, uint8_t optionC);

    // Enabled := flag, check box := stored choice.
    void show(bool flag);
    // At most the capacity fixed at construction (the first text's length).
    void setText(const char* text);
    void setStoredChoice(uint8_t choice) { storedChoice_ = choice; }
    void suppress();
    void storeCheckbox();
    void setCheckbox(uint8_t on) { checkbox_ = on; }
    bool pollAnswered() { return answered_.exchange(0) != 0; }

    const char* getText() const { return text_.get(); }
    const char* getTitle() const { return title_.get(); }
    int32_t getMaxWidth() const { return maxWidth_; }
    int32_t getMaxHeight() const { return maxHeight_; }
    uint8_t dontShowAgain() const { return storedChoice_; }
    uint8_t checkbox() const { return checkbox_; }
    uint8_t optionA() const { return optionA_; }
    uint8_t optionB() const { return optionB_; }
    uint8_t optionC() const { return optionC_; }
    int32_t textCapacity() const { return capacity_; }

private:
    uint8_t optionC_;
    uint8_t optionA_;
    Relaxed<uint8_t> storedChoice_;
    Relaxed<uint8_t> checkbox_{0};
    int32_t maxWidth_;
    int32_t maxHeight_;
    std::unique_ptr<char[]> title_;
    int32_t capacity_;
    std::unique_ptr<char[]> text_;
    Relaxed<uint8_t> answered_{0};
    uint8_t optionB_;
};

// The bottom bar's small warning: shown, but skipped by the translation.
class PWarningMini : public Param {
public:
    static constexpr int kOwnTextChars = 1023;
    PWarningMini(TextArea* area, int32_t id, const LabelSet& captions, uint8_t state);
    uint8_t getValue() const { return state_; }
    bool hasText() const { return hasText_.load() != 0; }
    const char* ownText() const { return ownText_; }
    void setOwnText(const char* text);

private:
    uint8_t state_;
    char ownText_[kOwnTextChars + 1] = {};
    Relaxed<uint8_t> hasText_{0};
};

}  // namespace brevant
