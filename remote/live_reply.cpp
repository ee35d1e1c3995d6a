#include "remote/live_reply.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <memory>
#include <optional>
#include <string>

#include "params/enum_params.h"
#include "params/float_params.h"
#include "params/int_params.h"
#include "params/login_gate.h"
#include "params/meter_displays.h"
#include "params/param_list.h"
#include "params/peq_param.h"
#include "params/stage_displays.h"
#include "params/string_params.h"
#include "params/wave_displays.h"
#include "platform/log/error_state.h"
#include "platform/threads/futex.h"
#include "remote/web_text.h"

namespace brevant {

namespace {

constexpr uint32_t kNumberLimit = 0xFFFFFFFFu;

// Ids whose meter value reads from the left even when positive.
bool leftAligned(int32_t id) {
    return id == 10685 || id == 10686 || id == 10687 || id == 10631;
}

// A float's truncation as a 32-bit word pair (non-finite: 0).
uint32_t truncated32(double v) {
    if (!std::isfinite(v)) return 0;
    const double t = std::trunc(v);
    if (t <= -2147483648.0) return 0x80000000u;
    if (t >= 4294967295.0) return kNumberLimit;
    return t < 0 ? static_cast<uint32_t>(static_cast<int32_t>(t)) : static_cast<uint32_t>(t);
}

// One record under construction in the state's word buffer.
class Record {
public:
    Record(LiveReplyState& state, uint16_t kind, uint32_t id, uint32_t idx) : w_(state.words) {
        w_[0] = kind;
        w_[2] = static_cast<uint16_t>(id);
        w_[3] = static_cast<uint16_t>(idx);
    }
    void word(uint32_t v) {
        if (n_ < w_.size() - 1) w_[n_++] = static_cast<uint16_t>(v);
    }
    void word32(uint32_t v) {
        word(v & 0xFFFFu);
        word(v >> 16);
    }
    // Two characters a word, the first in the high byte.
    void text(const char* s, size_t length) {
        for (size_t i = 0; i < length; i += 2) {
            const uint32_t hi = static_cast<unsigned char>(s[i]);
            const uint32_t lo = i + 1 < length ? static_cast<unsigned char>(s[i + 1]) : 0u;
            word(hi << 8 | lo);
        }
    }
    static size_t textWords(size_t length) { return (length + 1) / 2; }
    void send(WebReply& reply) {
        w_[n_++] = kRecordEnd;
        w_[1] = static_cast<uint16_t>(n_ - 4);
        char bytes[2];
        for (size_t i = 0; i < n_; ++i) {
            bytes[0] = static_cast<char>(w_[i] & 0xFF);
            bytes[1] = static_cast<char>(w_[i] >> 8);
            reply.add(std::string_view(bytes, 2));
        }
    }

private:
    std::array<uint16_t, kLiveTextChars / 2 + 64>& w_;
    size_t n_ = 4;
};

// A record of head fields and `count` payload words, sent in one piece.
void sendWords(WebReply& reply, uint16_t kind, uint32_t id, uint32_t idx, const uint32_t* head, size_t heads,
               const uint16_t* payload, size_t count) {
    std::string bytes;
    bytes.reserve(2 * (count + heads + 5));
    const auto put = [&](uint32_t w) {
        bytes.push_back(static_cast<char>(w & 0xFFu));
        bytes.push_back(static_cast<char>(w >> 8 & 0xFFu));
    };
    put(kind);
    put(static_cast<uint32_t>(heads + count + 1));
    put(id & 0xFFFFu);
    put(idx);
    for (size_t i = 0; i < heads; ++i) put(head[i] & 0xFFFFu);
    for (size_t i = 0; i < count; ++i) put(payload[i]);
    put(kRecordEnd);
    reply.add(bytes);
}

// The text of the item's numbers from `from` on: each number's low byte, a
// code 0 ending it.
const char* itemText(const uint32_t* numbers, size_t count, size_t from, char* out, size_t capacity) {
    size_t n = 0;
    for (size_t i = from; i < count && n + 1 < capacity; ++i) {
        const char c = static_cast<char>(numbers[i] & 0xFFu);
        if (c == '\0') break;
        out[n++] = c;
    }
    out[n] = '\0';
    return out;
}

struct Item {
    const uint32_t* v;
    size_t count;
    uint32_t id() const { return v[0]; }
    uint32_t idx() const { return v[1] & 0xFFFFu; }
    uint32_t width() const { return v[2] & 0xFFFFu; }
    uint32_t height() const { return v[3] & 0xFFFFu; }
    bool hasPayload() const { return count >= 6; }
    uint32_t low16(size_t i) const { return i < count ? v[i] & 0xFFFFu : 0u; }
};

class LiveReply {
public:
    LiveReply(ParamList& list, RemoteEditHost* host, bool flagged, const char* peer, int n,
              LiveReplyState& state, WebReply& reply)
        : list_(list), host_(host), flagged_(flagged), peer_(peer), n_(n), state_(state), reply_(reply) {
        // One elapsed time a slot for the whole request.
        const auto now = std::chrono::steady_clock::now();
        for (int k = 0; k < 2; ++k) {
            auto& last = state_.lastPoll[static_cast<size_t>(live_view_slot(n, static_cast<uint32_t>(k)))];
            elapsed_[k] = last.time_since_epoch().count() == 0
                              ? 0.0f
                              : std::chrono::duration<float>(now - last).count();
        }
        for (int k = 0; k < 2; ++k)
            state_.lastPoll[static_cast<size_t>(live_view_slot(n, static_cast<uint32_t>(k)))] = now;
    }
    ~LiveReply() {
        if (edit_ && edit_->locked() && applied_) {
            edit_->runPasses();
            ++state_.passesRun;
        }
    }

    void handle(const Item& item);

private:
    // The request's edit scope, opened at its first payload.
    RemoteEdit* edit() {
        if (!edit_) edit_.emplace(list_, host_, flagged_, state_.textBuffer);
        return edit_->locked() ? &*edit_ : nullptr;
    }
    // True when the payload may be applied (the list held, the element writable).
    bool mayWrite(int32_t id) {
        RemoteEdit* e = edit();
        return e != nullptr && e->writable(id);
    }
    bool processingOn() {
        // Looked up once a request, read at every item.
        if (!bypassFound_) {
            bypass_ = dynamic_cast<const PBool*>(list_.find(kBypassElement));
            bypassFound_ = true;
        }
        return bypass_ == nullptr || !bypass_->getValue();
    }
    float elapsed(int slot) const { return slot == n_ ? elapsed_[0] : elapsed_[1]; }
    void slider(Param& p, const Item& item, int slot, bool changed);
    void sliderPayload(Param& p, const Item& item);
    void button(Param& p, const Item& item);
    void displayOne(PDisplayOne& d, const Item& item, int slot);
    void displayTwo(PDisplayTwo& d, const Item& item, int slot);
    // The column record of a wave (marks: eight words a column) or an MPX spectrum.
    void columnRecord(uint16_t kind, const Item& item, int32_t columns, uint32_t h, bool on, int ghosting);
    void payloadRecord(uint16_t kind, const Item& item, uint32_t w, uint32_t h, bool on);

    const PBool* bypass_ = nullptr;
    bool bypassFound_ = false;
    ParamList& list_;
    RemoteEditHost* host_;
    bool flagged_;
    const char* peer_;
    int n_;
    LiveReplyState& state_;
    WebReply& reply_;
    std::optional<RemoteEdit> edit_;
    bool applied_ = false;
    float elapsed_[2] = {};  // seconds since the last poll of slots n and n + 1
};

void LiveReply::sliderPayload(Param& p, const Item& item) {
    const int32_t type = p.getType();
    const uint32_t mode = item.v[5];
    if (mode == 1) {
        if (type == kTypeInt) {
            auto& i = static_cast<PInt&>(p);
            const float steps = i.sliderSteps();
            if (steps > 0.0f) i.setFromFraction(static_cast<float>(item.low16(6)) / steps);
        } else {
            auto& f = static_cast<PFloat&>(p);
            const int32_t position = static_cast<int32_t>(item.low16(7) << 16 | item.low16(6));
            const float steps = f.sliderSteps();
            if (steps > 0.0f) f.setFromFraction(static_cast<float>(position) / steps);
        }
    } else if (mode == 2 && type != kTypeTilt) {
        const char* text = itemText(item.v, item.count, 6, state_.text, sizeof state_.text);
        if (type == kTypeInt)
            static_cast<PInt&>(p).parseUserText(text);
        else
            static_cast<PFloat&>(p).parseUserText(text);
    }
}

void LiveReply::slider(Param& p, const Item& item, int slot, bool changed) {
    if (!changed) return;
    const bool isInt = p.getType() == kTypeInt;
    float steps, position, stored;
    if (isInt) {
        auto& i = static_cast<PInt&>(p);
        steps = i.sliderSteps();
        position = i.toSliderPosition();
        stored = i.storedSliderPosition();
    } else {
        auto& f = static_cast<PFloat&>(p);
        steps = f.sliderSteps();
        position = f.toSliderPosition();
        stored = f.storedSliderPosition();
    }
    const double stepCount = std::trunc(std::isfinite(steps) ? static_cast<double>(steps) : 0.0);
    Record r(state_, kLiveSlider, item.id(), item.idx());
    r.word(item.width());
    r.word(item.height());
    r.word(p.isActive() ? 1 : 0);
    r.word32(truncated32(stepCount));
    r.word32(truncated32(static_cast<double>(position) * stepCount));
    r.word32(truncated32(static_cast<double>(stored) * stepCount));
    // The caption after its first "|", escaped.
    state_.caption[0] = '\0';
    if (const char* line = p.lineText(slot, 0)) {
        if (const char* bar = std::strchr(line, '|'))
            html_escape(bar + 1, state_.caption, sizeof state_.caption);
    }
    const size_t captionLength = std::strlen(state_.caption);
    r.word(static_cast<uint32_t>(captionLength));
    r.text(state_.caption, captionLength);
    const char* edit =
        isInt ? static_cast<PInt&>(p).formatForEdit(slot, 0) : static_cast<PFloat&>(p).formatForEdit(slot, 0);
    const size_t editLength = edit != nullptr ? std::min(std::strlen(edit), kLiveCaptionChars) : 0;
    r.word(static_cast<uint32_t>(editLength));
    r.text(edit, editLength);
    r.send(reply_);
}

void LiveReply::button(Param& p, const Item& item) {
    if (item.v[5] != 1 || !p.isActive() || host_ == nullptr) return;
    const int32_t id = p.getId();
    if (id == kLogInButton || id == kLogOutButton) {
        // At once: a window's handler may never run.
        LoginGate* gate = host_->loginGate();
        if (gate == nullptr) return;
        if (id == kLogInButton) {
            // One log-in a request.  Its digest runs after the request, so
            // that neither the list nor the other clients wait for it.
            if (reply_.afterRelease) return;
            auto request = std::make_shared<LogInRequest>();
            list_.takeLogIn(*request);
            RemoteEditHost* host = host_;
            std::string peer = peer_ != nullptr ? peer_ : "";
            reply_.afterRelease = [host, gate, request, peer] {
                (void)gate->logIn(host->registry(), *request, peer.empty() ? nullptr : peer.c_str());
                host->refreshWindow(false);
            };
        } else {
            gate->logOut(host_->registry());
            // As the window's log-out: the typed text does not stay behind.
            if (auto* typed = dynamic_cast<PString*>(list_.find(kTypedPasswordElement))) typed->setValue("");
        }
        return;
    }
    (void)host_->queueButtonCommand(id);
}

void LiveReply::displayOne(PDisplayOne& d, const Item& item, int slot) {
    const bool on = d.isActive() && state_.processingOn;
    float actual = 0.0f, gray = 0.0f, black = 0.0f, median = 0.0f;
    d.readValues(slot, actual, gray, black, median);
    const float value = d.getValue();
    int32_t colour = d.getMode();
    if (colour == -1) {
        colour = 65535;
        for (int k = 0; k <= 5; ++k)
            if (gray == static_cast<float>(-k)) colour = k;
    }
    char extra[128] = {};
    const size_t extraLength = d.getExtraText(extra) ? std::strlen(extra) : 0;
    Record r(state_, kLiveDisplayOne, item.id(), item.idx());
    r.word(item.width());
    r.word(item.height());
    r.word(on ? 1 : 0);
    r.word(truncated32(std::fabs(static_cast<double>(value))));
    r.word(value > 0.0f && !leftAligned(d.getId()) ? 1 : 0);
    r.word(live_level(actual));
    r.word(live_level(gray));
    r.word(live_level(black));
    r.word(live_level(median));
    r.word(static_cast<uint32_t>(colour));
    r.word(static_cast<uint32_t>(Record::textWords(extraLength)));
    r.text(extra, extraLength);
    r.send(reply_);
}

void LiveReply::displayTwo(PDisplayTwo& d, const Item& item, int slot) {
    const bool on = d.isActive() && state_.processingOn;
    float values[8] = {};
    uint8_t gate = 0;
    d.readValues(slot, values, &gate);
    const float scale = d.getScale();
    Record r(state_, kLiveDisplayTwo, item.id(), item.idx());
    r.word(item.width());
    r.word(item.height());
    r.word(on ? 1 : 0);
    r.word(truncated32(std::fabs(static_cast<double>(scale))));
    r.word(scale > 0.0f ? 1 : 0);
    r.word(static_cast<uint32_t>(d.getMode()));
    // actual, gray, black and median, each as the pair.
    for (int k = 0; k < 8; ++k) r.word(live_level(values[k]));
    r.word(gate != 0 ? 1 : 0);
    r.word(d.colourForFirst(1.0f) == PDisplayTwo::kAltColour ? 1 : 0);
    r.word(d.colourForSecond(1.0f) == PDisplayTwo::kAltColour ? 1 : 0);
    r.send(reply_);
}

void LiveReply::columnRecord(uint16_t kind, const Item& item, int32_t columns, uint32_t h, bool on,
                             int ghosting) {
    // ghosting < 0: an MPX record (six words a column, no ghosting word).
    DisplayWriters& d = state_.writers;
    const bool marks = ghosting >= 0;
    const int32_t per = marks ? 8 : 6;
    columns = std::clamp(columns, 0, kLargestWidth);
    for (int32_t x = 0; x < columns; ++x) d.columnWords(x, marks, &d.liveWords[static_cast<size_t>(x * per)]);
    const uint32_t head[4] = {static_cast<uint32_t>(columns), h, on ? 1u : 0u,
                              static_cast<uint32_t>(ghosting)};
    sendWords(reply_, kind, item.id(), item.idx(), head, marks ? 4 : 3, d.liveWords.data(),
              static_cast<size_t>(columns * per));
}

void LiveReply::payloadRecord(uint16_t kind, const Item& item, uint32_t w, uint32_t h, bool on) {
    const DisplayWriters& d = state_.writers;
    const auto count = static_cast<size_t>(std::clamp(d.liveWordCount, 0, kLiveWords));
    const uint32_t head[3] = {w, h, on ? 1u : 0u};
    sendWords(reply_, kind, item.id(), item.idx(), head, 3, d.liveWords.data(), count);
}

void LiveReply::handle(const Item& item) {
    bool forced = item.v[4] != 0 || n_ == kLastPageSlot;
    const bool on = processingOn();
    if (on != state_.processingOn) {
        state_.processingOn = on;
        forced = true;
    }
    const int32_t id = static_cast<int32_t>(item.id());
    Param* p = list_.find(id);
    if (p == nullptr) {
        set_last_message_text(kUnknownWidgetMessage);
        flag_error();
        return;
    }
    const int slot = live_view_slot(n_, item.v[1]);
    const int32_t type = p->getType();
    const auto polled = [&] {
        const float e = elapsed(slot);
        const bool value = p->pollChanged(slot, e);
        const bool labels = p->pollLabelsChanged(slot);
        return value || labels || forced;
    };
    // Applies the payload when it may; true when it did.
    const auto apply = [&](auto&& setter) {
        if (!item.hasPayload() || !mayWrite(id)) return false;
        setter();
        applied_ = true;
        return true;
    };
    switch (type) {
        case kTypeBool: {
            auto* b = dynamic_cast<PBool*>(p);
            if (b == nullptr) return;
            const bool edited = apply([&] { b->setValue(item.v[5] != 0); });
            if (!(polled() || edited)) return;
            Record r(state_, b->isMainSwitch() ? kLiveBoolSwitch : kLiveBoolCheck, item.id(), item.idx());
            r.word(item.width());
            r.word(item.height());
            r.word(b->isActive() ? 1 : 0);
            r.word(b->getValue() ? 1 : 0);
            r.send(reply_);
            return;
        }
        case kTypeFloat:
        case kTypeFloatDb:
        case kTypeTilt:
        case kTypeInt: {
            if (type == kTypeInt ? dynamic_cast<PInt*>(p) == nullptr : dynamic_cast<PFloat*>(p) == nullptr)
                return;
            const bool edited = apply([&] { sliderPayload(*p, item); });
            slider(*p, item, slot, polled() || edited);
            return;
        }
        case kTypeHex:
        case kTypeDec: {
            const bool hex = type == kTypeHex;
            auto* h = hex ? dynamic_cast<PHex*>(p) : nullptr;
            auto* d = hex ? nullptr : dynamic_cast<PDec*>(p);
            if (h == nullptr && d == nullptr) return;
            const bool edited = apply([&] {
                const char* text = itemText(item.v, item.count, 6, state_.text, sizeof state_.text);
                if (h != nullptr)
                    h->setFromText(text, true);
                else
                    d->setFromText(text, true);
            });
            if (!(polled() || edited)) return;
            char value[32];
            const int64_t v = h != nullptr ? h->getValue() : d->getValue();
            const int length =
                hex ? std::snprintf(value, sizeof value, "%llX", static_cast<unsigned long long>(v))
                    : std::snprintf(value, sizeof value, "%lld", static_cast<long long>(v));
            Record r(state_, kLiveString, item.id(), item.idx());
            r.word(item.width());
            r.word(item.height());
            r.word(p->isActive() ? 1 : 0);
            r.text(value, static_cast<size_t>(std::max(length, 0)));
            r.send(reply_);
            return;
        }
        case kTypeEnum:
        case kTypeEnumAction:
        case kTypeEnumAction2: {
            auto* e = dynamic_cast<PEnum*>(p);
            if (e == nullptr) return;
            const bool edited = apply([&] {
                const int32_t v = static_cast<int32_t>(item.low16(5) | item.low16(6) << 16);
                if (type == kTypeEnumAction2 && host_ != nullptr && host_->hasPresets())
                    (void)host_->choosePreset(v);
                else
                    e->setValue(v);
            });
            if (!(polled() || edited)) return;
            Record r(state_, type == kTypeEnumAction2 ? kLiveEnumAction2 : kLiveEnum, item.id(), item.idx());
            r.word(e->isActive() ? 1 : 0);
            r.word32(static_cast<uint32_t>(e->selectedValue()));
            r.send(reply_);
            return;
        }
        case kTypeString: {
            auto* s = dynamic_cast<PString*>(p);
            if (s == nullptr) return;
            const bool edited =
                apply([&] { s->setValue(itemText(item.v, item.count, 6, state_.text, sizeof state_.text)); });
            if (!(polled() || edited)) return;
            // Never the value of a secret.
            const size_t length = remoteText(*s, state_.text, sizeof state_.text);
            Record r(state_, kLiveString, item.id(), item.idx());
            r.word(item.width());
            r.word(item.height());
            r.word(s->isActive() ? 1 : 0);
            r.text(state_.text, length);
            r.send(reply_);
            return;
        }
        case kTypeDisplayOne:
            if (auto* d = dynamic_cast<PDisplayOne*>(p); d != nullptr && polled()) displayOne(*d, item, slot);
            return;
        case kTypeDisplayTwo:
            if (auto* d = dynamic_cast<PDisplayTwo*>(p); d != nullptr && polled()) displayTwo(*d, item, slot);
            return;
        case kTypeButton: {
            const bool edited = apply([&] { button(*p, item); });
            if (!(polled() || edited)) return;
            Record r(state_, kLiveButton, item.id(), item.idx());
            r.word(p->isActive() ? 1 : 0);
            r.send(reply_);
            return;
        }
        case kTypePeq: {
            auto* q = dynamic_cast<PPeq*>(p);
            if (q == nullptr) return;
            bool edited = false;
            if (item.count >= 7 && mayWrite(id)) {
                for (size_t k = 5; k + 1 < item.count; k += 2)
                    q->setBand(static_cast<int32_t>(item.v[k] & 0x7FFFFFFFu),
                               (static_cast<float>(item.low16(k + 1)) - 32768.0f) / 512.0f);
                edited = applied_ = true;
            }
            const bool changed = polled() || edited;
            state_.writers.writePeq(*q, slot, changed);
            payloadRecord(kLivePeq, item, item.width(), item.height(), q->isActive() && state_.processingOn);
            return;
        }
        case kTypeWave:
        case kTypeDcWave:
        case kTypeMpx: {
            const bool mpx = type == kTypeMpx;
            auto* wave = type == kTypeDcWave ? nullptr : dynamic_cast<PWave*>(p);
            auto* history = type == kTypeDcWave ? dynamic_cast<PDcWave*>(p) : nullptr;
            if (wave == nullptr && history == nullptr) return;
            if (!mpx && item.hasPayload() && wave != nullptr) {
                // The zoom: a view setting, not an edit.
                const int32_t e = static_cast<int32_t>(item.low16(5)) - 32768;
                (void)wave->zoom(static_cast<float>(std::pow(1.0333333, static_cast<double>(e))));
            }
            if (!polled()) return;
            const bool on = p->isActive() && state_.processingOn;
            DisplayWriters& d = state_.writers;
            if (mpx) {
                const uint32_t w = item.width() > 1023 ? 0 : item.width();
                const uint32_t h = item.height() > 1023 ? 0 : item.height();
                const int32_t columns = d.writeMpx(static_cast<PMpx&>(*wave), slot, static_cast<int32_t>(w),
                                                   static_cast<int32_t>(h));
                columnRecord(kLiveMpx, item, columns, h, on, -1);
                return;
            }
            const uint32_t w = std::min<uint32_t>(item.width(), 1023);
            const uint32_t h = std::min<uint32_t>(item.height(), 1023);
            const int32_t columns =
                wave != nullptr
                    ? d.writeWave(*wave, slot, static_cast<int32_t>(w), static_cast<int32_t>(h))
                    : d.writeLevelHistory(*history, slot, static_cast<int32_t>(w), static_cast<int32_t>(h));
            const bool ghosting = wave != nullptr ? wave->option1() != 0 : history->usesPersistence();
            columnRecord(kLiveWave, item, columns, h, on, ghosting ? 1 : 0);
            return;
        }
        case kTypeMbBands: {
            auto* bands = dynamic_cast<PMbBands*>(p);
            if (bands == nullptr) return;
            const bool changed = polled();
            const uint32_t w = item.width() > 1023 ? 0 : item.width();
            const uint32_t h = item.height() > 1023 ? 0 : item.height();
            state_.writers.writeMultiband(*bands, slot, static_cast<int32_t>(w), static_cast<int32_t>(h),
                                          changed);
            payloadRecord(kLiveMbBands, item, w, h, bands->isActive() && state_.processingOn);
            return;
        }
        case kTypeRf: {
            auto* rf = dynamic_cast<PRf*>(p);
            if (rf == nullptr) return;
            const bool edited = apply([&] {
                if (item.v[5] == 1) {
                    rf->resetTo(0);
                    state_.writers.restartRf(*rf);
                }
            });
            if (!(polled() || edited)) return;
            const uint32_t w = item.width() > 1023 ? 0 : item.width();
            const uint32_t h = item.height() > 1023 ? 0 : item.height();
            state_.writers.writeRf(*rf, static_cast<int32_t>(w), static_cast<int32_t>(h));
            payloadRecord(kLiveRf, item, w, h, rf->isActive() && state_.processingOn);
            return;
        }
        case kTypeSpectrum: {
            auto* spectrum = dynamic_cast<PSpectrum*>(p);
            if (spectrum == nullptr || !polled()) return;
            const uint32_t w = item.width() > 1023 ? 0 : item.width();
            const uint32_t h = item.height() > 1023 ? 0 : item.height();
            state_.writers.writeWaterfall(*spectrum, slot, static_cast<int32_t>(w), static_cast<int32_t>(h));
            payloadRecord(kLiveSpectrum, item, w, h, spectrum->isActive() && state_.processingOn);
            return;
        }
        default:
            // No row: no record, the payload ignored.
            return;
    }
}

}  // namespace

void BlockCounter::advance() {
    count_.fetch_add(1);
    word_.fetch_add(1);
    // A waiter counted after this load sees the new count before it sleeps.
    if (waiting_.load() > 0) futex_wake(word_, std::numeric_limits<int>::max());
}

bool BlockCounter::waitPast(uint64_t seen, int ms) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    for (;;) {
        waiting_.fetch_add(1);
        const uint32_t word = word_.load();
        const bool past = count_.load() > seen;
        if (!past && std::chrono::steady_clock::now() < deadline) futex_wait_until(word_, word, deadline);
        waiting_.fetch_sub(1);
        if (past || count_.load() > seen) return true;
        if (std::chrono::steady_clock::now() >= deadline) return false;
    }
}

int live_page_slot(std::string_view afterUpdate) {
    uint32_t n = 0;
    size_t digits = 0;
    for (; digits < afterUpdate.size() && afterUpdate[digits] >= '0' && afterUpdate[digits] <= '9';
         ++digits) {
        const uint64_t next = uint64_t{n} * 10 + static_cast<uint32_t>(afterUpdate[digits] - '0');
        n = static_cast<uint32_t>(std::min<uint64_t>(next, kNumberLimit));
    }
    if (digits == 0 || n < kFirstPageSlot || n > kLastPageSlot) return -1;
    return static_cast<int>(n);
}

int live_view_slot(int n, uint32_t idx) {
    return (idx & 0xFFFFu) == 0 ? n : std::min(n + 1, kLastPageSlot);
}

uint16_t live_level(float v) {
    if (v < 0.0f) return 65535;
    if (!(v <= 1.0f)) return v > 1.0f ? 16384 : 0;  // NaN: 0
    return static_cast<uint16_t>(std::min(16384.0f, std::trunc(v * 16384.0f + 0.5f)));
}

void write_live_reply(ParamList& list, RemoteEditHost* host, bool flagged, std::string_view afterUpdate,
                      const char* peer, LiveReplyState& state, WebReply& reply) {
    reply.add(flagged ? kLiveReplyFlaggedHeader : kLiveReplyHeader);
    const int n = live_page_slot(afterUpdate);
    if (n < 0) return;
    if (host != nullptr) {
        if (!state.displaysWanted) state.displaysWanted = host->wantDisplays();
        host->beginRingReads(n);
        host->beginRingReads(live_view_slot(n, 1));
    }
    {
        LiveReply live(list, host, flagged, peer, n, state, reply);
        // The items begin after the "/" that ends n.
        const size_t slash = afterUpdate.find('/', 1);
        size_t count = 0;
        bool tooLong = false;
        uint32_t current = 0;
        for (size_t at = slash == std::string_view::npos ? afterUpdate.size() : slash + 1;
             at < afterUpdate.size(); ++at) {
            const char c = afterUpdate[at];
            if (c >= '0' && c <= '9') {
                const uint64_t next = uint64_t{current} * 10 + static_cast<uint32_t>(c - '0');
                current = static_cast<uint32_t>(std::min<uint64_t>(next, kNumberLimit));
            } else if (c == ',' || c == '/') {
                if (count < kLiveItemNumbers)
                    state.numbers[count] = current;
                else
                    tooLong = true;
                ++count;
                current = 0;
                if (c == '/') {
                    if (!tooLong && count >= 5) live.handle(Item{state.numbers.data(), count});
                    count = 0;
                    tooLong = false;
                }
            }
        }
    }
    // The window shows what the web changed.
    if (host != nullptr) host->refreshWindow(false);
}

}  // namespace brevant
