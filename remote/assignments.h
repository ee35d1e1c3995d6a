// Parameter assignments from a browser: a path of "INT=VALUE" items joined
// by "&" sets each value on its element, runs the passes that bring the
// dependent elements and the engine up to date, and replies with the new
// state of every element the panel pages show that changed.
//
// Every web edit runs in one RemoteEdit: the list mutex (bounded wait) for
// the whole request, the remote-write rules (what a browser may never set,
// what the password lock holds, a forged request writing nothing), and at
// its end the hand-over to the instance, which stores the edit as a host
// write is stored (so the audio and the saved settings take it).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "params/list_mutex.h"
#include "remote/request_dispatch.h"

namespace brevant {

class LoginGate;
class Param;
class ParamList;
class RegistryCore;

// The longest text value decoded.
constexpr size_t kUrlDecodeChars = 32768;
// The longest wait for the list mutex.
constexpr int kRemoteEditWaitMs = 1000;

inline constexpr char kMalformedAssignment[] = "String should have form INT=VALUE\n";
inline constexpr char kUnknownElement[] = "Requested element not found\n";

// What the instance gives the web edits.  Called on "HTTP Worker" threads.
class RemoteEditHost {
public:
    // The registry's view of the engine the passes run with.
    virtual RegistryCore& registry() = 0;
    // True when the instance stores the edits itself (storeEdit): the
    // edit's own store pass does not run then.
    virtual bool storesEdits() { return false; }
    // After an edit that ran its passes, with the list mutex released: the
    // store a host write ends with (store, publish, latency, the settings'
    // changed mark).
    virtual void storeEdit() {}
    // Whether the instance acts on the Preset element's values.
    virtual bool hasPresets() { return false; }
    // A value picked in the Preset element (under the list mutex): selected
    // and acted on when it names a group or preset of the menu, else
    // nothing changes; true when it acted.
    virtual bool choosePreset(int32_t /*value*/) { return false; }
    // The main window repaints (every element with `force`); nothing while
    // no window exists.
    virtual void refreshWindow(bool /*force*/) {}
    // The instance's log-in, which the web's log-in presses go through
    // (null: none).
    virtual LoginGate* loginGate() { return nullptr; }
    // The display data the live replies read: made once asked for; false
    // while the instance cannot make it yet.
    virtual bool wantDisplays() { return false; }
    // A press of a button that the window's handler carries out; false when
    // it has no command or the queue is full.
    virtual bool queueButtonCommand(int32_t /*id*/) { return false; }
    // Starts observer `slot`'s reading of every sample-history ring at its
    // newest sample.
    virtual void beginRingReads(int /*slot*/) {}

protected:
    ~RemoteEditHost() = default;
};

// Decodes a text value into `destination` (kUrlDecodeChars + 1 bytes): "%"
// and two characters become the byte of those hexadecimal digits (a
// character that is none counts 0), "%" and one character at the end "?",
// a "%" at the end stays; "+" stays.  The source characters consumed.
size_t url_decode(std::string_view source, char* destination);

// Reads a decimal number as atoi does (blanks, a sign, digits), saturated
// into 32 bits; 0 when there are no digits.
int32_t read_assignment_int(std::string_view text);

// The scope of one request's edits.  `flagged`: another site's page sent
// the request, so nothing is written.
class RemoteEdit {
public:
    // `textBuffer` (kUrlDecodeChars + 1 bytes) takes the decoded texts: the
    // workers' stacks are small.
    RemoteEdit(ParamList& list, RemoteEditHost* host, bool flagged, char* textBuffer);
    ~RemoteEdit();  // releases the mutex, then hands a stored edit over
    RemoteEdit(const RemoteEdit&) = delete;
    RemoteEdit& operator=(const RemoteEdit&) = delete;

    // False when the list mutex was not free within kRemoteEditWaitMs.
    bool locked() const { return lock_.owns(); }
    // Whether this request may write `id`.
    bool writable(int32_t id) const;
    // The passes after an item (relayout, dependents, store).
    void runPasses();
    ParamList& list() { return list_; }
    RemoteEditHost* host() { return host_; }
    // Text buffer of the decoded values.
    char* textBuffer() { return text_; }
    // Passes run in this scope.
    int32_t passes() const { return passes_; }

private:
    ParamList& list_;
    RemoteEditHost* host_;
    bool flagged_;
    ListLock lock_;
    int32_t passes_ = 0;
    char* text_;
};

// Applies one "INT=VALUE" item; the id, or -1 for a malformed item or an
// unknown id (with its message in the reply).
int32_t apply_assignment(RemoteEdit& edit, std::string_view item, WebReply& reply);

// What an assignment reply reads besides the list.
struct AssignmentReplyState {
    const uint8_t* panelFlags = nullptr;  // kPanelFlagCount bytes
    char* textBuffer = nullptr;           // kUrlDecodeChars + 1 bytes
};

// The whole request: the header, every item in order, the records of the
// changed panel elements and the window's repaint; "Server busy." when the
// list stays held.
void handle_update(ParamList& list, RemoteEditHost* host, bool flagged, std::string_view text,
                   const AssignmentReplyState& state, WebReply& reply);

}  // namespace brevant
