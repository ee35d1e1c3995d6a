/*
 * Turns one parameter element into the JavaScript the browser runs to draw it. write_widget splits
 * the element's caption line into label and value, then picks a script call, box style and
 * alignment by the type number. Texts from the element pass through quoted before they enter a
 * script string, and printed builds the short pieces around them. The finished script leaves
 * either as a short reply with a kind and style in front, or inside a document.write call between
 * BoxIn and BoxOut.
 */
#include "remote/widget_box.h"

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>

#include "params/enum_params.h"
#include "params/float_params.h"
#include "params/int_params.h"
#include "remote/web_text.h"

namespace brevant {

namespace {

constexpr size_t kBoxTextChars = 8192;

// The ids of the bottom bar's Reset, Load, Save, About and Help selectors.
bool bottomBarSelector(int32_t id) {
    return id == 10371 || id == 10372 || id == 10373 || id == 10375 || id == 10376;
}

// Types whose lineText is asked for a caption. The others get the line " | ", so their label and
// value are one space each.
bool captioned(int32_t type) {
    switch (type) {
        case kTypeBool:
        case kTypeFloat:
        case kTypeFloatDb:
        case kTypeTilt:
        case kTypeInt:
        case kTypeHex:
        case kTypeDec:
        case kTypeEnum:
        case kTypeEnumAction:
        case kTypeEnumAction2:
        case kTypeString:
        case kTypeButton:
        case kTypeHr:
        case 48:
            return true;
        default:
            return false;
    }
}

// The range test relies on the order of the type numbers: a type inserted between kTypeWave and
// kTypeRds is drawn as Html5 too.
bool html5(int32_t type) {
    return type == kTypePeq || type == kTypeDisplayOne || type == kTypeDisplayTwo ||
           (type >= kTypeWave && type <= kTypeRds) || type == kTypeFmHiss || type == kTypeResample ||
           type == kTypeRf || type == kTypeSpectrum;
}

// `text` escaped for HTML in a single-quoted script string.
std::string quoted(const char* text, size_t bound = kBoxTextChars) {
    // One char more than the bound for the terminator; the string is then shrunk to the text
    // really written.
    std::string out(bound + 1, '\0');
    html_script_escape(text != nullptr ? text : "", out.data(), out.size());
    out.resize(std::strlen(out.c_str()));
    return out;
}

// Results are cut at 255 chars and a format error gives an empty string, so texts of open length
// are appended through quoted instead of passed as arguments.
std::string printed(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string printed(const char* format, ...) {
    char text[256];
    va_list args;
    va_start(args, format);
    const int n = std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    return n > 0 ? std::string(text, std::min(static_cast<size_t>(n), sizeof text - 1)) : std::string();
}

void enumScript(PEnum& e, std::string& script) {
    script = printed("WidgetEnum(%d, '", e.getId());
    const int32_t count = e.optionCount(true);
    const int32_t selected = e.selectedIndex();
    for (int32_t i = 0; i < count; ++i) {
        const char* text = e.optionText(i);
        std::string option =
            e.getType() == kTypeEnumAction2 && text[0] == '\0'
                ? std::string("<option>")
                : printed("<option value=\"%d\"%s>", e.optionValue(i), i == selected ? " selected" : "");
        // Options stop at the first that does not fit, which keeps the script closed and within
        // the bound. With 32700 chars written, an option of 66 still fits (32768 with the
        // closing), one of 67 ends the list.
        option += quoted(text) + "</option>";
        // Room left for the closing "')".
        if (script.size() + option.size() + 2 > kBoxScriptChars) break;
        script += option;
    }
    script += "')";
}

}  // namespace

void write_widget(WebReply& reply, Param& element, bool partial, int32_t editedId, const Param* layoutElement,
                  const std::atomic<bool>* stopping) {
    if (stopping != nullptr && stopping->load(std::memory_order_acquire)) return;
    const int32_t id = element.getId();
    const int32_t type = element.getType();
    char label[kBoxLabelChars + 1] = {}, value[kBoxValueChars + 1] = {};
    {
        // The first bar splits the line: "Gain|3 dB" gives label "Gain" and value "3 dB". Without
        // a bar the whole line is the label and the value stays empty. The zeroed arrays keep a
        // label cut at 31 chars terminated.
        const char* line = captioned(type) ? element.lineText(kWebBoxBuffer, 0) : nullptr;
        if (line == nullptr) line = captioned(type) ? "" : " | ";
        const char* bar = std::strchr(line, '|');
        const size_t labelSize = bar != nullptr ? static_cast<size_t>(bar - line) : std::strlen(line);
        std::memcpy(label, line, std::min(labelSize, kBoxLabelChars));
        if (bar != nullptr) copyText(value, bar + 1, kBoxValueChars);
    }
    const bool active = element.isActive();
    std::string script;
    const char* style = "empty";
    int alignment = 0;
    int kind = 1;
    if (type == kTypeHr) {
        script = printed("WidgetOpenButton(%d, 0)", id);
        style = "closed";
    } else if (type == kTypeButton) {
        script = printed("WidgetClickableButton(%d)", id);
        style = "panel2";
        alignment = 3;
    } else if (html5(type)) {
        script = printed("Html5(%d)", id);
        style = "panel2";
    } else if (type == kTypeString) {
        char text[kBoxTextChars + 1];
        remoteText(element, text, sizeof text);
        script = printed("WidgetString(%d, '", id) + quoted(text) + "')";
        style = "panel2";
        alignment = -1;
    } else if (type == kTypeEnum || type == kTypeEnumAction || type == kTypeEnumAction2 || type == 48) {
        // Returns before anything is sent, so these selectors get no box in either mode.
        if (bottomBarSelector(id)) return;
        auto* e = dynamic_cast<PEnum*>(&element);
        if (e == nullptr) return;
        enumScript(*e, script);
        style = "panel2";
        alignment = -1;
    } else if (type == kTypeDec) {
        auto& d = static_cast<PDec&>(element);
        script =
            printed("WidgetDec(%d, '%lld', %d)", id, static_cast<long long>(d.getValue()), d.getDigits());
        style = "panel2";
    } else if (type == kTypeHex) {
        auto& h = static_cast<PHex&>(element);
        // At least four upper-case digits: 255 is sent as '00FF'.
        script = printed("WidgetHex(%d, '%04llX', %d)", id, static_cast<unsigned long long>(h.getValue()),
                         h.getDigits());
        style = "panel2";
    } else if (type == kTypeFloat || type == kTypeFloatDb || type == kTypeTilt || type == kTypeInt) {
        // The slider just edited gets back its value text alone; other changed sliders get a whole
        // new WidgetSlider call. This form is a statement, not a string expression, so it must
        // stay out of full mode.
        if (partial && id == editedId) {
            script = "function f() {return '";
            script += quoted(value);
            script += "';} f();";
            kind = 2;
        } else {
            // NaN is tested before the clamp because std::clamp would hand it through; infinities
            // end at 0 or 1.
            float position, steps;
            if (type == kTypeInt) {
                auto& i = static_cast<PInt&>(element);
                position = i.toSliderPosition();
                steps = i.sliderSteps();
            } else {
                auto& f = static_cast<PFloat&>(element);
                position = f.toSliderPosition();
                steps = f.sliderSteps();
            }
            // Never "nan" or "inf" in the script.
            const double at =
                std::isnan(position) ? 0.0 : std::clamp(static_cast<double>(position), 0.0, 1.0);
            // 100 steps give 0.01; zero, negative or NaN counts give 0.
            const double step = steps > 0.0f ? 1.0 / static_cast<double>(steps) : 0.0;
            script = printed("WidgetSlider(%d, %f, %f, '", id, at, step) + quoted(value) + "', '" +
                     quoted(label) + printed("', %d)", active ? 1 : 0);
        }
        style = "panel2";
        alignment = -2;
    } else if (type == kTypeBool) {
        const bool on = static_cast<PBool&>(element).getValue();
        // The second argument is the opposite of the present state: an active element that is off
        // sends 1 and 'off'.
        script = printed("WidgetBool(%d, %d, '", id, on ? 0 : 1) +
                 (on ? (active ? "on" : "on-disabled") : (active ? "off" : "off-disabled")) + "', '" +
                 quoted(label) + "')";
        style = "panel2";
        alignment = 2;
    } else if (type == kTypeEmpty) {
        // An empty string literal keeps the sum of BoxIn, script and BoxOut a valid expression.
        script = "''";
        style = "panel2";
    } else {
        script = "'";
        script += quoted(value);
        script += printed(" Unknown type %d'", type);
    }
    // Replaced whole, since a cut script would end inside a string or call.
    if (script.size() > kBoxScriptChars) script = "''";
    if (partial) {
        send_text(reply, printed("%d|%s|", kind, style).c_str());
        send_escaped_script(reply, script.c_str());
        return;
    }
    const Param& layout = layoutElement != nullptr ? *layoutElement : element;
    int32_t width = layout.getWidth(), height = layout.getHeight();
    // Each dimension falls back separately: a layout of -1 by 20 over an element of 100 by 30
    // gives 100 by 20.
    if (width < 0) width = element.getWidth();
    if (height < 0) height = element.getHeight();
    send_text(reply, "<script type=\"text/javascript\">document.write(");
    send_text(reply, printed("BoxIn(%d, '%s', '", id, style).c_str());
    send_text(reply, quoted(label).c_str());
    send_text(reply, printed("', %d, '%s', false, %d, %d)", alignment, active ? "enabled" : "disabled", width,
                             height)
                         .c_str());
    send_text(reply, " + ");
    send_text(reply, script.c_str());
    send_text(reply, " + BoxOut());</script>");
}

}  // namespace brevant
