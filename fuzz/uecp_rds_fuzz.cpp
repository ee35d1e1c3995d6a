// UECP input from outside driving the RDS encoder as the server does: any
// bytes, as text commands or binary frames, in chunks of any size, through
// the server's sink into RdsData, with the group scheduler running between
// the chunks.  Every group must be 104 bits of four blocks with valid
// checkwords, carry the PI, PTY, TP and TA last received, AF codes of the
// method A set, and clock-time groups the time of the clock.
// Input: mode byte (bit 0 frames, bit 1 charset translation, bit 2 clock
// time, bit 3 RadioText on), chunk size byte, two filter bytes, two clock
// bytes (time zone offset, start time), then the stream.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <new>

#include "core/uecp/uecp_readers.h"
#include "core/uecp/uecp_server.h"
#include "dsp/mpx/rds_data.h"
#include "dsp/mpx/rds_markup.h"
#include "dsp/mpx/rds_scheduler.h"

using namespace brevant;

namespace {

[[noreturn]] void fail() {
    __builtin_trap();
}

// The server's sink, with what it last received remembered and checked.
class TeeSink : public UecpSink {
public:
    explicit TeeSink(RdsData& rds) : real_(rds) {}
    static constexpr size_t kLongestText = 512;

    void setPs(const char* t, bool now, bool coded) override {
        text(t);
        real_.setPs(t, now, coded);
    }
    void setRadioText(const char* t, bool now, bool coded) override {
        text(t);
        real_.setRadioText(t, now, coded);
    }
    void setRtEnabled(bool on) override { real_.setRtEnabled(on); }
    void setPi(int32_t v) override {
        range(v, 0, 0xFFFF);
        real_.setPi(v);
    }
    void setPty(int32_t v) override {
        range(v, 0, 31);
        real_.setPty(v);
    }
    void setTp(bool on) override { real_.setTp(on); }
    void setTa(bool on) override { real_.setTa(on); }
    void setMs(bool on) override { real_.setMs(on); }
    void setDiStereo(bool on) override { real_.setDiStereo(on); }
    void setDiArtificialHead(bool on) override { real_.setDiArtificialHead(on); }
    void setDiCompressed(bool on) override { real_.setDiCompressed(on); }
    void setDiDynamicPty(bool on) override { real_.setDiDynamicPty(on); }
    void setAf(int32_t n, int32_t option) override {
        range(n, 0, 24);
        range(option, 0, 349);
        real_.setAf(n, option);
    }

private:
    static void text(const char* t) {
        if (strnlen(t, kLongestText + 1) > kLongestText) fail();
    }
    static void range(int32_t v, int32_t lo, int32_t hi) {
        if (v < lo || v > hi) fail();
    }
    RdsUecpSink real_;
};

// A clock one second further at every reading, in a zone `offset` seconds
// from UTC.
class SteppingClock : public RdsClock {
public:
    SteppingClock(std::time_t start, int32_t offset) : t_(start), offset_(offset) {}
    void now(std::tm& utc, std::tm& local) override {
        ++t_;
        last_ = t_;
        gmtime_r(&t_, &utc);
        const std::time_t l = t_ + offset_;
        gmtime_r(&l, &local);
    }
    std::time_t last() const { return last_; }
    int32_t offset() const { return offset_; }

private:
    std::time_t t_;
    std::time_t last_ = 0;
    int32_t offset_;
};

bool validBlock(uint32_t block, uint32_t offset) {
    return block < (1u << 26) && rdsCheckword(block >> 10, offset) == block;
}

// The next 104 bits as four blocks.  Not traced for coverage: its compares,
// 104 a group, tell the fuzzer nothing and took a third of the time.
__attribute__((no_sanitize("coverage"))) void readGroup(RdsScheduler& s, uint32_t (&got)[4]) {
    const int64_t before = s.groupCounter();
    for (int i = 0; i < 104; ++i) {
        const int bit = s.nextBit();
        if (bit != 0 && bit != 1) fail();
        got[i / 26] = got[i / 26] << 1 | static_cast<uint32_t>(bit);
        // A new group may only begin at the first bit.
        if (i > 0 && s.groupCounter() != before + 1) fail();
    }
    if (s.groupCounter() != before + 1) fail();  // every 104 bits are one group
}

// One group of 104 bits; checks it against what was received.
void runGroup(RdsData& rds, RdsScheduler& s, SteppingClock& clock) {
    uint32_t got[4] = {};
    readGroup(s, got);
    const std::array<uint32_t, 4>& b = s.lastBlocks();
    for (int i = 0; i < 4; ++i)
        if (got[i] != b[static_cast<size_t>(i)]) fail();
    if (!validBlock(got[0], kRdsOffsetA) || !validBlock(got[1], kRdsOffsetB) ||
        !validBlock(got[2], kRdsOffsetC) || !validBlock(got[3], kRdsOffsetD))
        fail();
    const uint32_t pi = got[0] >> 10, bb = got[1] >> 10, c = got[2] >> 10, d = got[3] >> 10;
    if (pi != static_cast<uint32_t>(rds.live.pi.load())) fail();
    const uint32_t type = bb >> 11;  // group type and version
    if (((bb >> 5) & 31u) != static_cast<uint32_t>(rds.live.pty.load())) fail();
    if (((bb >> 10) & 1u) != (rds.live.tp.load() != 0 ? 1u : 0u)) fail();
    if (type == 0) {  // 0A: TA, MS, AF pair
        if (((bb >> 4) & 1u) != (rds.live.ta.load() != 0 ? 1u : 0u)) fail();
        for (uint32_t af : {c >> 8, c & 0xFFu})
            if (!(af >= 1 && af <= 205) && !(af >= 224 && af <= 250)) fail();
    } else if (type == 8) {  // 4A: clock time
        const uint32_t mjd = (bb & 3u) << 15 | c >> 1;
        const uint32_t hour = (c & 1u) << 4 | d >> 12;
        const uint32_t minute = (d >> 6) & 63u;
        const int32_t half = static_cast<int32_t>(d & 31u) * ((d & 32u) ? -1 : 1);
        const std::time_t t = clock.last();
        if (mjd != static_cast<uint32_t>(40587 + t / 86400)) fail();
        if (hour != static_cast<uint32_t>(t / 3600 % 24) || minute != static_cast<uint32_t>(t / 60 % 60))
            fail();
        if (half * 1800 != clock.offset()) fail();
    } else if (type != 4 && type != 6 && type != 24) {  // 2A RadioText, 3A, 12A RT+
        fail();
    }
}

// What a new RdsData sends, to check the reset against.
struct OnAir {
    int32_t pi, pty, af[25];
    uint8_t tp, ta, ms, artificialHead, compressed, dynamicPty, diStereo, psSendNow, radioTextSendNow;
    RdsData::LiveText ps, radioText;

    explicit OnAir(const RdsData& d)
        : pi(d.live.pi),
          pty(d.live.pty),
          tp(d.live.tp),
          ta(d.live.ta),
          ms(d.live.ms),
          artificialHead(d.live.artificialHead),
          compressed(d.live.compressed),
          dynamicPty(d.live.dynamicPty),
          diStereo(d.diStereoSent),
          psSendNow(d.psSendNow),
          radioTextSendNow(d.radioTextSendNow),
          ps(d.livePs().load()),
          radioText(d.liveRadioText().load()) {
        for (int n = 0; n < 25; ++n) af[n] = d.live.af[n];
    }
    bool operator==(const OnAir& o) const {
        return pi == o.pi && pty == o.pty && std::memcmp(af, o.af, sizeof af) == 0 && tp == o.tp &&
               ta == o.ta && ms == o.ms && artificialHead == o.artificialHead && compressed == o.compressed &&
               dynamicPty == o.dynamicPty && diStereo == o.diStereo && psSendNow == o.psSendNow &&
               radioTextSendNow == o.radioTextSendNow && ps.text == o.ps.text &&
               ps.rdsCoded == o.ps.rdsCoded && radioText.text == o.radioText.text &&
               radioText.rdsCoded == o.radioText.rdsCoded;
    }
};

// One RdsData for the run: a new one allocates and clears its carrier tables
// and ring (about 9 MB, which the scheduler never reads), most of an input's
// time.  The sink stores nothing (it sends with noStore), so the stored
// values stay a new RdsData's; putting them back on air and clearing the
// send-now requests gives what the scheduler reads of a new one, which is
// checked.  The RadioText switch, the clock-time and charset flags are set
// for every input; each input gets a new scheduler.
RdsData& resetRds() {
    static auto rds = [] {
        auto r = std::make_unique<RdsData>();
        r->files().setFolder("/nonexistent/rds-fuzz");
        return r;
    }();
    static const OnAir fresh(*rds);
    rds->reloadFromSettings();
    rds->psSendNow = 0;
    rds->radioTextSendNow = 0;
    if (!(OnAir(*rds) == fresh)) fail();
    return *rds;
}

// A new scheduler for every input, made in the storage of the last one: a
// heap block of its size (a few hundred KB) would come fresh from the
// system every time, and its first writes fault.  Its item stores (new[]
// of 64 KB and 512 KB) are kept the same way, below.
RdsScheduler* newScheduler(RdsData& rds) {
    alignas(RdsScheduler) static unsigned char storage[sizeof(RdsScheduler)];
    static RdsScheduler* last = nullptr;
    if (last != nullptr) last->~RdsScheduler();
    last = new (storage) RdsScheduler(rds);
    return last;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Several frames or command lines; longer inputs only take longer.
    if (size < 6 || size > 4096) return 0;
    const uint8_t mode = data[0];
    const size_t chunk = data[1] % 64 + 1;
    // Half hours from -12 h to +14 h, a start time from 2000 to about 2036.
    const int32_t offset = (data[4] % 53 - 24) * 1800;
    const std::time_t start = 946684800 + static_cast<std::time_t>(data[5]) * 4493777;
    RdsData& rds = resetRds();
    rds.setCharsetTranslation((mode & 2) != 0);
    rds.setClockTimeEnabled((mode & 4) != 0);
    rds.setRtEnabled((mode & 8) != 0, false);
    SteppingClock clock(start, offset);
    RdsScheduler* scheduler = newScheduler(rds);
    scheduler->setClock(&clock);
    TeeSink sink(rds);
    UecpTextReader text(sink);
    UecpFrameReader frames(sink);
    frames.setFilter(UecpFilter{data[2] & 3, data[3] & 3, data[2] >> 6, data[3] >> 6});
    const bool binary = (mode & 1) != 0;
    int groups = 0;
    for (size_t at = 6; at < size; at += chunk) {
        const size_t n = at + chunk <= size ? chunk : size - at;
        if (binary)
            frames.feed(data + at, n);
        else
            text.feed(data + at, n);
        // A client that pauses after each chunk: the server runs its part line.
        if (!binary && (mode & 16) != 0 && text.waiting()) text.flush();
        // A few groups between chunks, so that texts change while on air.
        for (int g = 0; g < 4 && groups < 2000; ++g, ++groups) runGroup(rds, *scheduler, clock);
    }
    if (!binary) text.flush();
    // Then long enough for every PS and RadioText item and a clock-time group.
    for (int g = 0; g < 160; ++g) runGroup(rds, *scheduler, clock);
    return 0;
}

// The array allocations of this program, from malloc: the blocks of the
// item stores' sizes (PS and RadioText; the RdsData's own scheduler holds a
// pair for good) are kept when deleted and handed out again, without the
// page faults of fresh ones; the new-expression clears them, so a store is
// as new.  The sanitizer checks these blocks as any malloc block, only new[]
// and delete no longer count as a mismatch.
namespace {
bool keptSize(size_t n) {
    return n == static_cast<size_t>(RdsItemList::kMaxItems) * 8 ||
           n == static_cast<size_t>(RdsItemList::kMaxItems) * 64;
}
struct Kept {
    void* block = nullptr;
    size_t size = 0;
    bool inUse = false;
};
Kept g_kept[8];
}  // namespace

void* operator new[](size_t n) {
    if (keptSize(n))
        for (Kept& k : g_kept)
            if (k.block != nullptr && k.size == n && !k.inUse) {
                k.inUse = true;
                return k.block;
            }
    void* p = std::malloc(n == 0 ? 1 : n);
    if (p == nullptr) throw std::bad_alloc();
    if (keptSize(n))
        for (Kept& k : g_kept)
            if (k.block == nullptr) {
                k = Kept{p, n, true};
                break;
            }
    return p;
}

void operator delete[](void* p) noexcept {
    for (Kept& k : g_kept)
        if (p != nullptr && p == k.block) {
            k.inUse = false;
            return;
        }
    std::free(p);
}

void operator delete[](void* p, size_t) noexcept {
    operator delete[](p);
}
