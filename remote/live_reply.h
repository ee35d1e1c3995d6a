// The live data reply ("/update"): a page's poll carries its widgets'
// edits and gets back, as binary records, the state of every one of its
// widgets that changed since its last poll.
//
// Path: "/update" n "/" then items, each a list of decimal numbers joined by
// "," and closed by "/": id, idx, width, height, forced, then the edit.  A
// page owns the observer slots n and n + 1 (n from 3 to 17): the first view
// of a widget (idx 0) uses n, later views n + 1, never above 17.  A request
// without such an n gets the header alone: no record, no edit, no ring read.
//
// Numbers accumulate unsigned, saturating at 2^32 - 1; characters other
// than digits, "," and "/" are skipped.  An item of more than
// kLiveItemNumbers numbers is skipped whole, one of fewer than five too.
//
// Records are runs of 16-bit little-endian words: kind, count (the words
// after word 3, the terminator 9999 included), id, idx, the kind's fields.
// They go into the worker's reply, sent after the request mutex is free.
// Every edit runs in one RemoteEdit (the list mutex, the remote-write
// rules); the passes run once after the last item when an edit applied.
#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "params/observer_flags.h"
#include "remote/assignments.h"
#include "remote/display_writers.h"
#include "remote/request_dispatch.h"

namespace brevant {

class ParamList;
class RemoteEditHost;

// The numbers one item keeps.
constexpr size_t kLiveItemNumbers = 2048;
// The longest wait for a block before the reply.
constexpr int kLiveWaitMs = 150;
// The first and last page slot n.
constexpr int kFirstPageSlot = 3;
constexpr int kLastPageSlot = 17;
constexpr uint16_t kRecordEnd = 9999;
// The longest text a record carries.
constexpr size_t kLiveTextChars = 2048;
// The longest slider caption, escaped.
constexpr size_t kLiveCaptionChars = 254;
// The global bypass ("GlobByps").
constexpr int32_t kBypassElement = 237;
// The log-in and log-out buttons.
constexpr int32_t kLogInButton = 10718;
constexpr int32_t kLogOutButton = 10719;
constexpr int32_t kTypedPasswordElement = 10717;

inline constexpr char kLiveReplyHeader[] =
    "HTTP/1.0 200 OK\r\nContent-Type: application/octet-stream\r\nAccess-Control-Allow-Origin: *\r\n\r\n";
// For a request another site's page sent: its scripts may not read the reply.
inline constexpr char kLiveReplyFlaggedHeader[] =
    "HTTP/1.0 200 OK\r\nContent-Type: application/octet-stream\r\n\r\n";
inline constexpr char kUnknownWidgetMessage[] = "HttpServer: Got unknown widget ID";

// The record kinds as the page's script numbers them.
enum LiveKind : uint16_t {
    kLiveWave = 1,
    kLiveMpx = 2,
    kLiveRf = 3,
    kLivePeq = 4,
    kLiveDisplayOne = 5,
    kLiveDisplayTwo = 6,
    kLiveSlider = 10,
    kLiveBoolCheck = 11,
    kLiveString = 14,
    kLiveEnum = 15,
    kLiveBoolSwitch = 16,
    kLiveEnumAction2 = 17,
    kLiveMbBands = 19,
    kLiveButton = 20,
    kLiveSpectrum = 21,
};

// Counts the blocks processed and wakes every waiting worker at each one.
// Lock-free: the waiters sleep on a futex word and wake without taking a
// lock, so that the workers a block releases do not queue on each other.
class BlockCounter {
public:
    void advance();
    uint64_t count() const { return count_.load(); }
    // Waits until the count passes `seen`, at most `ms`; true when it did.
    bool waitPast(uint64_t seen, int ms);

private:
    std::atomic<uint64_t> count_{0};
    std::atomic<uint32_t> word_{0};  // the futex: advanced with the count
    std::atomic<int> waiting_{0};
};

// The page slot n of a live data path (after "/update"); -1 when there is
// none or it is outside kFirstPageSlot..kLastPageSlot.
int live_page_slot(std::string_view afterUpdate);
// The observer slot of view `idx` on the page of slot n.
int live_view_slot(int n, uint32_t idx);
// The level encoding of a meter value.
uint16_t live_level(float v);

// What the reply keeps between requests (under the request mutex).
struct LiveReplyState {
    bool processingOn = true;
    bool displaysWanted = false;
    std::array<uint32_t, kLiveItemNumbers> numbers{};
    // One record's words (the largest text and its header).
    std::array<uint16_t, kLiveTextChars / 2 + 64> words{};
    char text[kLiveTextChars + 1] = {};
    char caption[kLiveCaptionChars + 1] = {};
    // Each observer slot's last poll (the meters' elapsed time).
    std::array<std::chrono::steady_clock::time_point, kObserverSlots> lastPoll{};
    char textBuffer[kUrlDecodeChars + 1] = {};  // RemoteEdit's decoded texts
    // The display writers' drawing state.
    DisplayWriters writers;
    // Counters for tests.
    int64_t passesRun = 0;
};

// The whole live data reply for the path after "/update".  `peer`: the
// client's dotted address (the log-in's messages).
void write_live_reply(ParamList& list, RemoteEditHost* host, bool flagged, std::string_view afterUpdate,
                      const char* peer, LiveReplyState& state, WebReply& reply);

}  // namespace brevant
