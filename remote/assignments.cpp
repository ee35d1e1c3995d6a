/*
 * Applies a browser's list of assignments to the parameter list and replies with the panel
 * elements that changed. One edit scope holds the list mutex from the first item to the last
 * record. Each item is split, checked for write permission, set according to its element's type
 * and followed by the update passes, so a later item meets dependents already brought up to date.
 * When the scope ends, the mutex is released first and the host then stores the edit, if it does
 * its own storing.
 */
#include "remote/assignments.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>

#include "params/enum_params.h"
#include "params/float_params.h"
#include "params/int_params.h"
#include "params/param_list.h"
#include "params/string_params.h"
#include "remote/web_text.h"
#include "remote/widget_box.h"

namespace brevant {

namespace {

int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return 0;
}

bool isBlank(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// A decimal fraction as atof reads it (blanks, sign, digits, point,
// exponent, "inf", "nan"), independent of the locale; no number reads 0.
double readFraction(std::string_view text) {
    size_t at = 0;
    while (at < text.size() && isBlank(text[at])) ++at;
    bool negative = false;
    // The sign is taken by hand because from_chars accepts no '+'.
    if (at < text.size() && (text[at] == '+' || text[at] == '-')) negative = text[at++] == '-';
    const char* first = text.data() + at;
    const char* last = text.data() + text.size();
    // from_chars would take a minus of its own, so "+-5" would otherwise read as -5.
    if (first < last && *first == '-') return 0.0;  // no second sign
    double value = 0.0;
    const std::from_chars_result r = std::from_chars(first, last, value, std::chars_format::general);
    if (r.ec == std::errc::result_out_of_range) {
        // Too large (infinite) or too small (zero) for a double.
        const std::string_view number(first, static_cast<size_t>(r.ptr - first));
        // from_chars leaves the value untouched when out of range, so the exponent's sign picks
        // the result: "1e-999" gives 0 and "1e999" infinity.
        const size_t e = number.find_first_of("eE");
        const bool tiny = e != std::string_view::npos && e + 1 < number.size() && number[e + 1] == '-';
        value = tiny ? 0.0 : std::numeric_limits<double>::infinity();
    } else if (r.ec != std::errc()) {
        value = 0.0;
    }
    return negative ? -value : value;
}

// Sets the element from the item's value text, by its type code.
void setElement(RemoteEdit& edit, Param& p, std::string_view value) {
    switch (p.getType()) {
        case kTypeBool:
            if (auto* b = dynamic_cast<PBool*>(&p)) b->setValue(read_assignment_int(value) != 0);
            return;
        case kTypeFloat:
        case kTypeFloatDb:
        case kTypeTilt:
            if (auto* f = dynamic_cast<PFloat*>(&p))
                f->fromSliderPosition(static_cast<float>(readFraction(value)));
            return;
        case kTypeInt:
            if (auto* i = dynamic_cast<PInt*>(&p))
                i->setFromFraction(static_cast<float>(readFraction(value)));
            return;
        case kTypeHex:
        case kTypeDec: {
            // The view has no terminator, so the text is copied; the cut leaves the buffer's last
            // byte for the one added here.
            const size_t n = std::min(value.size(), kUrlDecodeChars);
            char* text = edit.textBuffer();
            std::memcpy(text, value.data(), n);
            text[n] = '\0';
            if (auto* h = dynamic_cast<PHex*>(&p)) h->setFromText(text, true);
            if (auto* d = dynamic_cast<PDec*>(&p)) d->setFromText(text, true);
            return;
        }
        case kTypeEnum:
        case kTypeEnumAction:
        case kTypeEnumAction2:
            if (auto* e = dynamic_cast<PEnum*>(&p)) {
                const int32_t v = read_assignment_int(value);
                // The Preset list: the instance selects and applies what the
                // menu has; any other value changes nothing.
                if (p.getType() == kTypeEnumAction2 && edit.host() != nullptr && edit.host()->hasPresets()) {
                    (void)edit.host()->choosePreset(v);
                    // Returns even when the host did not act, so a value unknown to the menu never
                    // reaches setValue below.
                    return;
                }
                e->setValue(v);
            }
            return;
        case kTypeString:
            if (auto* s = dynamic_cast<PString*>(&p)) {
                (void)url_decode(value, edit.textBuffer());
                s->setValue(edit.textBuffer());
            }
            return;
        default:
            return;
    }
}

}  // namespace

size_t url_decode(std::string_view source, char* destination) {
    // The limit counts source characters, so an escape that straddles it is treated like one at
    // the end of the text.
    const size_t end = std::min(source.size(), kUrlDecodeChars);
    size_t in = 0, out = 0;
    while (in < end) {
        const char c = source[in];
        if (c != '%' || in + 1 >= end) {
            destination[out++] = c;
            ++in;
        } else if (in + 2 >= end) {
            destination[out++] = '?';
            in += 2;
        } else {
            // "%41" becomes 'A', and "%4G" becomes '@' because the G counts as 0.
            destination[out++] = static_cast<char>(hexDigit(source[in + 1]) * 16 + hexDigit(source[in + 2]));
            in += 3;
        }
    }
    // Output is never longer than the source read, so the terminator lands at index 32768 at the
    // latest.
    destination[out] = '\0';
    return in;
}

int32_t read_assignment_int(std::string_view text) {
    size_t at = 0;
    while (at < text.size() && isBlank(text[at])) ++at;
    bool negative = false;
    if (at < text.size() && (text[at] == '+' || text[at] == '-')) negative = text[at++] == '-';
    int64_t value = 0;
    // One above the largest int32, so that "-2147483648" is read exactly. Clamping at every digit
    // also keeps a long run of digits from overflowing 64 bits.
    constexpr int64_t kLimit = int64_t{std::numeric_limits<int32_t>::max()} + 1;
    for (; at < text.size() && text[at] >= '0' && text[at] <= '9'; ++at)
        value = std::min(value * 10 + (text[at] - '0'), kLimit);
    if (negative) return static_cast<int32_t>(-value);
    // The positive side stops one lower, at 2147483647.
    return static_cast<int32_t>(std::min(value, kLimit - 1));
}

// The wait for the mutex is bounded, so construction can end without it; callers must check
// locked() before touching the list.
RemoteEdit::RemoteEdit(ParamList& list, RemoteEditHost* host, bool flagged, char* textBuffer)
    : list_(list),
      host_(host),
      flagged_(flagged),
      lock_(list.listMutex(), kRemoteEditWaitMs),
      text_(textBuffer) {}

RemoteEdit::~RemoteEdit() {
    // The instance's store takes the list mutex itself, after ours.
    const bool stored = passes_ > 0 && host_ != nullptr && host_->storesEdits();
    // Released explicitly because lock_ is destroyed only after this body, which would leave the
    // mutex held during storeEdit.
    lock_.unlock();
    if (stored) host_->storeEdit();
}

bool RemoteEdit::writable(int32_t id) const {
    return !flagged_ && list_.remoteWritable(id);
}

void RemoteEdit::runPasses() {
    // Counted even without a host; the destructor reads the count to tell whether there is an edit
    // to store.
    ++passes_;
    if (host_ == nullptr) return;
    RegistryCore& core = host_->registry();
    list_.relayout(core);
    (void)list_.updateDependents(core, false);
    // Skipped when the host stores edits itself, since the destructor then hands the whole request
    // over once.
    if (!host_->storesEdits()) list_.storeToEngine(core);
}

int32_t apply_assignment(RemoteEdit& edit, std::string_view item, WebReply& reply) {
    // Only the first '=' splits the item, so a text value may contain more of them.
    const size_t equals = item.find('=');
    if (equals == std::string_view::npos) {
        reply.add(kMalformedAssignment);
        return -1;
    }
    const int32_t id = read_assignment_int(item.substr(0, equals));
    Param* p = edit.list().find(id);
    if (p == nullptr) {
        reply.add(kUnknownElement);
        return -1;
    }
    // What the browser may not write changes nothing and runs no pass.
    if (!edit.writable(id)) return id;
    setElement(edit, *p, item.substr(equals + 1));
    edit.runPasses();
    return id;
}

void handle_update(ParamList& list, RemoteEditHost* host, bool flagged, std::string_view text,
                   const AssignmentReplyState& state, WebReply& reply) {
    RemoteEdit edit(list, host, flagged, state.textBuffer);
    // Checked before the header is added, so a busy reply carries only its own text.
    if (!edit.locked() || state.textBuffer == nullptr) {
        reply.add(kHttpBusyReply);
        return;
    }
    reply.add(kHttpAssignmentHeader);
    int32_t edited = -1;
    for (size_t at = 0;;) {
        // Splitting comes before decoding, so an ampersand inside a text value has to arrive as
        // "%26". Empty text or a trailing "&" yields an empty item, which is reported as
        // malformed.
        const size_t cut = std::min(text.find('&', at), text.size());
        edited = apply_assignment(edit, text.substr(at, cut - at), reply);
        if (cut >= text.size()) break;
        at = cut + 1;
    }
    // The records of the panel elements that changed; slot 2 is the
    // window's and this reply's.
    bool first = true;
    char head[32];
    for (int32_t id = 0; state.panelFlags != nullptr && id < kPanelFlagCount; ++id) {
        if (state.panelFlags[id] == 0) continue;
        Param* p = list.find(id);
        if (p == nullptr) continue;
        // Both polls run before the test so that neither flag is left for a later reply; a
        // short-circuited condition would skip the second.
        const bool changed = p->pollChanged(2);
        const bool range = p->pollWebRangeChanged();
        if (!changed && !range && !p->pollLabelsChanged(2)) continue;
        if (!first) reply.add("|");
        first = false;
        // An active element 532 starts its record with "532|1|"; a change of labels alone
        // completes it as "532|1|0||".
        const int n = std::snprintf(head, sizeof head, "%d|%d|", id, p->isActive() ? 1 : 0);
        reply.add(std::string_view(head, static_cast<size_t>(n)));
        if (changed || range)
            write_widget(reply, *p, true, range ? -1 : edited, p);
        else
            reply.add("0||");
    }
    // The window's painting reads the slot-2 flags this reply consumed.
    if (host != nullptr) host->refreshWindow(true);
}

}  // namespace brevant
