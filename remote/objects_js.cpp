#include "remote/objects_js.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "params/enum_params.h"
#include "params/float_params.h"
#include "params/int_params.h"
#include "params/meter_displays.h"
#include "params/param_list.h"
#include "params/peq_param.h"
#include "remote/web_text.h"

namespace brevant {

namespace {

constexpr size_t kLabelChars = 63;
constexpr size_t kValueChars = 64;
constexpr size_t kListChars = 255;
constexpr size_t kStringChars = 1024;

// The fixed script texts, in order.
const char kScriptHead[] = "var GUI_INDEX = \"%d\";\n\n";

// A position for the script: limited to 0..1, a NaN made 0.
double position(float p) {
    if (std::isnan(p)) return 0.0;
    return p < 0.0f ? 0.0 : p > 1.0f ? 1.0 : static_cast<double>(p);
}

void appendf(std::string& out, const char* format, ...) __attribute__((format(printf, 2, 3)));
void appendf(std::string& out, const char* format, ...) {
    char text[512];
    va_list args;
    va_start(args, format);
    const int n = std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    if (n > 0) out.append(text, std::min(static_cast<size_t>(n), sizeof text - 1));
}

// `text` (at most `chars` source characters) escaped and double-quoted onto
// `list` when it fits within the list's bound; else the slot stays empty.
void appendQuoted(std::string& list, const char* text, size_t chars) {
    char cut[kValueChars + 1];
    const size_t n = std::min(std::strlen(text), chars);
    std::memcpy(cut, text, n);
    cut[n] = '\0';
    char escaped[kListChars + 1];
    js_escape(cut, escaped, sizeof escaped);
    const size_t size = std::strlen(escaped);
    if (list.size() + size + 2 > kListChars) return;
    list += '"';
    list.append(escaped, size);
    list += '"';
}

// The labels and value texts of variants 0..2.
void appendCaptions(Param& e, int observer, std::string& labels, std::string& values) {
    for (int n = 0; n < 3; ++n) {
        if (n > 0) {
            labels += ',';
            values += ',';
        }
        const char* line = e.lineText(observer, n);
        if (line == nullptr || line[0] == '\0') continue;
        const char* bar = std::strchr(line, '|');
        char label[kLabelChars + 1];
        const size_t labelSize =
            std::min(bar != nullptr ? static_cast<size_t>(bar - line) : std::strlen(line), kLabelChars);
        std::memcpy(label, line, labelSize);
        label[labelSize] = '\0';
        appendQuoted(labels, label, kLabelChars);
        appendQuoted(values, bar != nullptr ? bar + 1 : "", kValueChars);
    }
}

// The largest bound a caller passes.
constexpr size_t kEscapeBound = std::max(kStringChars, static_cast<size_t>(kTextBufferBytes) * 4);

void appendEscaped(std::string& out, const char* text, size_t bound) {
    char escaped[kEscapeBound + 1];
    const size_t size = std::min(bound, kEscapeBound) + 1;
    js_escape(text != nullptr ? text : "", escaped, size);
    out.append(escaped, std::strlen(escaped));
}

// printf's "%.*f" of `value` (std::to_chars gives the same digits, faster).
void appendFixed(std::string& out, double value, int precision) {
    char text[64];
    const auto result = std::to_chars(text, text + sizeof text, value, std::chars_format::fixed, precision);
    if (result.ec == std::errc()) out.append(text, result.ptr);
}

void appendInt(std::string& out, long long value) {
    char text[24];
    const auto result = std::to_chars(text, text + sizeof text, value);
    out.append(text, result.ptr);
}

const char* display(int32_t type) {
    switch (type) {
        case kTypeWave:
        case kTypeDcWave:
            return "WAVE";
        case kTypeMpx:
            return "MPX";
        case kTypeMbBands:
            return "MBBANDS";
        case kTypeRf:
            return "RF";
        case kTypeSpectrum:
            return "SPECTRUM";
        default:
            return nullptr;
    }
}

void appendEnum(PEnum& e, const std::string& common, std::string& out) {
    const int32_t selected = e.selectedValue();
    out += "AddEnum(";
    out += common;
    out += ',';
    appendInt(out, selected);
    out += ",[";
    const int32_t count = e.optionCount(true);
    // Room left for the closing "],1);\n".
    constexpr size_t kTail = 8;
    std::string option;
    for (int32_t i = 0; i < count; ++i) {
        option.clear();
        if (i > 0) option += ',';
        option += "{v:";
        appendInt(option, e.optionValue(i));
        option += ",t:\"";
        appendEscaped(option, e.optionText(i), kTextBufferBytes * 4);
        option += "\"}";
        if (out.size() + option.size() + kTail > kObjectsJsRecordLimit) break;
        out += option;
    }
    appendf(out, "],%d);\n", e.getType() == kTypeEnumAction2 ? 1 : 0);
}

}  // namespace

const char kObjectsJsFunctions[] =
    "var WIDGET = [];\n\n"
    "function AddWidget(id, enabled, labels, value_texts, zoomable, editable) {\n"
    "    WIDGET[id] = {};\n"
    "    WIDGET[id].id = id;\n"
    "    WIDGET[id].enabled = enabled;\n"
    "    WIDGET[id].text = {label: labels, value: value_texts};\n"
    "    WIDGET[id].zoomable = zoomable;\n"
    "    WIDGET[id].editable = editable;\n"
    "    WIDGET[id].forced = true;\n"
    "    WIDGET[id].show = true;\n"
    "    WIDGET[id].dirty = 0;\n"
    "}\n\n"
    "function AddSlider(id, enabled, labels, value_texts, value_numonly_text, position, "
    "preset_default_position, steps) {\n"
    "    AddWidget(id, enabled, labels, value_texts, false, false);\n"
    "    WIDGET[id].type = WIDGETTYPE.SLIDER;\n"
    "    WIDGET[id].value = position;\n"
    "    WIDGET[id].text.value_number = value_numonly_text;\n"
    "    WIDGET[id].preset_default_value = preset_default_position;\n"
    "    WIDGET[id].steps = steps; WIDGET[id].link_nof_bands_to = -2; WIDGET[id].dirty_t = 0; "
    "WIDGET[id].dirty_text = '';\n"
    "}\n\n"
    "function AddBool(id, enabled, labels, value_texts, value, is_switch) {\n"
    "    AddWidget(id, enabled, labels, value_texts, false, false);\n"
    "    WIDGET[id].type = is_switch ? WIDGETTYPE.BOOL_SWITCH : WIDGETTYPE.BOOL_CHECK;\n"
    "    WIDGET[id].value = value;\n"
    "}\n\n"
    "function AddEnum(id, enabled, labels, value_texts, index, options, type_action2) {\n"
    "    AddWidget(id, enabled, labels, value_texts, false, false);\n"
    "    WIDGET[id].type = type_action2 ? WIDGETTYPE.ENUMACTION2 : WIDGETTYPE.ENUM;\n"
    "    WIDGET[id].value = index;\n"
    "    WIDGET[id].options = options;\n"
    "}\n\n"
    "function AddEnumPreset(id, enabled, labels, value_texts, index, options, type_action2) {\n"
    "    AddWidget(id, enabled, labels, value_texts, false, false);\n"
    "    WIDGET[id].type = WIDGETTYPE.ENUMACTION2A;\n"
    "    WIDGET[id].value = index;\n"
    "    WIDGET[id].options = options;\n"
    "    WIDGET[id].dirty_preset = false;\n"
    "    WIDGET[id].dirty_preset_data = [];\n"
    "}\n\n"
    "function AddButton(id, enabled, labels, value_texts) {\n"
    "    AddWidget(id, enabled, labels, value_texts, false, false);\n"
    "    WIDGET[id].type = WIDGETTYPE.BUTTON;\n"
    "}\n\n"
    "function AddString(id, enabled, labels, value_texts, text) {\n"
    "    AddWidget(id, enabled, labels, value_texts, false, false);\n"
    "    WIDGET[id].type = WIDGETTYPE.STRING;\n"
    "    WIDGET[id].value = text;\n"
    "}\n\n"
    "function AddHex(id, enabled, labels, value_texts, value, digits) {\n"
    "    AddWidget(id, enabled, labels, value_texts, false, false);\n"
    "    WIDGET[id].type = WIDGETTYPE.HEX;\n"
    "    WIDGET[id].value = value;\n"
    "}\n\n"
    "function AddDec(id, enabled, labels, value_texts, value, digits) {\n"
    "    AddWidget(id, enabled, labels, value_texts, false, false);\n"
    "    WIDGET[id].type = WIDGETTYPE.DEC;\n"
    "    WIDGET[id].value = value;\n"
    "}\n\n"
    "function AddDisplayOne(id, enabled, labels, value_texts, color) {\n"
    "    AddWidget(id, enabled, labels, value_texts, false, false)\n"
    "    WIDGET[id].type = WIDGETTYPE.DISPLAYONE;\n"
    "    WIDGET[id].color = color;\n"
    "    WIDGET[id].value = {main: -2, extra: -2, overlay: -2, median: -2, color_scheme: -2, error: ''};\n"
    "}\n\n"
    "function AddDisplayTwo(id, enabled, labels, value_texts, color) {\n"
    "    AddWidget(id, enabled, labels, value_texts, false, false)\n"
    "    WIDGET[id].type = WIDGETTYPE.DISPLAYTWO;\n"
    "    WIDGET[id].color = color;\n"
    "    WIDGET[id].value = [];\n"
    "    WIDGET[id].value[0] = {main: -2, extra: -2, overlay: -2, median: -2, color_scheme: -2, gate: -2};\n"
    "    WIDGET[id].value[1] = {main: -2, extra: -2, overlay: -2, median: -2, color_scheme: -2, gate: -2};\n"
    "    WIDGET[id].value_average = {main: -2, extra: -2, overlay: -2, median: -2, color_scheme: -2, gate: "
    "-2};\n"
    "}\n\n";

int32_t next_gui_index(int32_t& counter) {
    counter = counter < 0 ? kFirstGuiIndex : std::min(counter + 2, kLastGuiIndex);
    return counter;
}

void append_object_record(Param& e, int observer, std::string& out) {
    const int32_t id = e.getId();
    const int32_t type = e.getType();
    if (id < 0 || type == kTypeCopy) return;
    // Scratch texts kept between records (one walk per thread at a time).
    thread_local std::string labels, values, common;
    labels.clear();
    values.clear();
    common.clear();
    appendCaptions(e, observer, labels, values);
    appendInt(common, id);
    common += e.isActive() ? ",true,[" : ",false,[";
    common += labels;
    common += "],[";
    common += values;
    common += ']';
    const size_t start = out.size();
    switch (type) {
        case kTypeBool: {
            auto& b = static_cast<PBool&>(e);
            out += "AddBool(";
            out += common;
            out += b.getValue() ? ",1," : ",0,";
            out += b.isMainSwitch() ? "1);\n" : "0);\n";
            break;
        }
        case kTypeFloat:
        case kTypeFloatDb:
        case kTypeTilt: {
            auto& f = static_cast<PFloat&>(e);
            out += "AddSlider(";
            out += common;
            out += ",\"";
            appendEscaped(out, f.formatForEdit(observer, 0), kValueChars * 4);
            out += "\",";
            appendFixed(out, position(f.toSliderPosition()), 6);
            out += ',';
            appendFixed(out, position(f.storedSliderPosition()), 6);
            out += ',';
            appendFixed(out, static_cast<double>(f.sliderSteps()), 1);
            out += ");\n";
            break;
        }
        case kTypeInt: {
            auto& i = static_cast<PInt&>(e);
            out += "AddSlider(";
            out += common;
            out += ",\"";
            appendEscaped(out, i.formatForEdit(observer, 0), kValueChars * 4);
            out += "\",";
            const float steps = i.sliderSteps();
            if (steps > 0.0f) {
                appendFixed(out, position(i.toSliderPosition()), 6);
                out += ',';
                appendFixed(out, position(i.storedSliderPosition()), 6);
            } else {
                out += "undefined,undefined";
            }
            out += ',';
            appendFixed(out, static_cast<double>(steps), 1);
            out += ");\n";
            break;
        }
        case kTypeHex: {
            auto& h = static_cast<PHex&>(e);
            out += "AddHex(" + common;
            appendf(out, ",\"%llx\",%d);\n", static_cast<unsigned long long>(h.getValue()), h.getDigits());
            break;
        }
        case kTypeDec: {
            auto& d = static_cast<PDec&>(e);
            out += "AddDec(" + common;
            appendf(out, ",\"%lld\",%d);\n", static_cast<long long>(d.getValue()), d.getDigits());
            break;
        }
        case kTypeEnum:
        case kTypeEnumAction2:
            appendEnum(static_cast<PEnum&>(e), common, out);
            break;
        case kTypeString: {
            char text[kStringChars + 1];
            remoteText(e, text, sizeof text);
            out += "AddString(" + common + ",\"";
            appendEscaped(out, text, kStringChars);
            out += "\");\n";
            break;
        }
        case kTypePeq:
            out += "AddWidget(" + common + ",true,true);\n";
            appendf(
                out,
                "WIDGET[%d].type = WIDGETTYPE.PEQ;\nWIDGET[%d].needs_update = true;\nWIDGET[%d].background = "
                "\"#808080\";\nWIDGET[%d].is_percentage = %d\n",
                id, id, id, id, static_cast<PPeq&>(e).noSlopeLimit() != 0 ? 1 : 0);
            break;
        case kTypeDisplayOne:
            out += "AddDisplayOne(" + common;
            appendf(out, ",%d);\n", static_cast<PDisplayOne&>(e).getMode());
            break;
        case kTypeDisplayTwo:
            out += "AddDisplayTwo(" + common + ",-1);\n";
            break;
        case kTypeButton:
            out += "AddButton(" + common + ");\n";
            break;
        default:
            if (const char* kind = display(type)) {
                out += "AddWidget(" + common + ",true,false);\n";
                appendf(out, "WIDGET[%d].type = WIDGETTYPE.%s;\nWIDGET[%d].background = \"#808080\";\n", id,
                        kind, id);
            } else {
                out += "AddWidget(" + common + ",false,false); // No info available\n";
            }
            break;
    }
    // A record over its bound is never cut in the middle.
    if (out.size() - start > kObjectsJsRecordLimit) out.resize(start);
}

void write_objects_js(ParamList& list, int32_t& guiIndexCounter, const std::atomic<bool>& stopping,
                      WebReply& reply) {
    if (stopping.load(std::memory_order_acquire)) return;
    ListLock lock(list.listMutex(), kObjectsJsListWaitMs);
    if (!lock.owns()) {
        reply.add(kHttpBusyReply);
        return;
    }
    const int32_t observer = next_gui_index(guiIndexCounter);
    reply.add(reply_header("application/javascript; charset=ISO-8859-1", true));
    char head[64];
    std::snprintf(head, sizeof head, kScriptHead, observer);
    send_text(reply, head);
    send_text(reply, kObjectsJsFunctions);
    std::string chunk;
    chunk.reserve(kObjectsJsChunk + kObjectsJsRecordLimit);
    const int32_t count = list.count();
    for (int32_t i = 0; i < count; ++i) {
        if (stopping.load(std::memory_order_acquire)) {
            reply.text.clear();
            return;
        }
        Param* e = list.at(i);
        if (e == nullptr) continue;
        append_object_record(*e, observer, chunk);
        if (chunk.size() > kObjectsJsChunk) {
            send_bytes(reply, chunk.data(), chunk.size());
            chunk.clear();
        }
    }
    send_bytes(reply, chunk.data(), chunk.size());
}

}  // namespace brevant
