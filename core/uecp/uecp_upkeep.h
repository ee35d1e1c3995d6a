// The UECP server's upkeep: keeps the server in line with the settings
// record (present while enabled, re-created when the port changes).
//
// updateServers is the cheap half any thread may call at every block (the
// plug-in's block driver does): it compares the wanted state (enabled, port)
// with the last one it handed over and hands a change over, nothing else.
// upkeep is the slow half (sockets, thread start, join) and runs on the host
// interface's control thread (UecpHooks) or the owner's thread: it makes the
// server follow the state handed over.  Ports outside 1-65535 make no server
// and store one error per change of the wanted state.
//
// The peer allow-list is read when a server is made: from the instance's ini
// file (section "UECP", key "Allowed peers", default loopback only), or a
// text the owner gives instead.  A new text or ini path (the same path
// again reads the file anew) is read at the next upkeep, and a list that
// differs from the running server's re-creates the server, as a new port
// does (its listener's address follows the list).
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "core/core_values.h"
#include "core/host/host_hooks.h"
#include "core/uecp/uecp_server.h"

namespace brevant {

class RdsData;

inline constexpr char kUecpIniSection[] = "UECP";
inline constexpr char kUecpIniAllowKey[] = "Allowed peers";

// The "Allowed peers" value of the [UECP] section of an ini file; the
// default allow-list when the file or the entry is absent.
std::string readUecpAllowList(const std::string& iniPath);

// The allow list's key as a settings file may hold it: the key itself, also
// with blanks around it.
bool isUecpAllowKey(const std::string& key);

class UecpUpkeep {
public:
    UecpUpkeep(UecpLink& link, RdsData& rds);
    ~UecpUpkeep();
    UecpUpkeep(const UecpUpkeep&) = delete;
    UecpUpkeep& operator=(const UecpUpkeep&) = delete;

    // Where the allow-list comes from; the next upkeep reads it.
    void setIniPath(std::string path);
    void setAllowText(std::string text);

    // ---- any thread: allocation-free, no system call -------------------------
    // True when it handed a change over.  The block driver and the control
    // thread's hook may both call it.
    bool updateServers();

    // ---- control or owner thread ------------------------------------------------
    // The server follows the state handed over.
    void upkeep();
    // The idle time of the next servers made (kUecpClientIdleMs unless set).
    void setIdleMs(int ms);
    // The server thread's placement (kept for the next server too).
    void setPlacement(AffinitySetting placement);
    // Stops and deletes the server; it stays stopped until the wanted state
    // changes.
    void stopServer();
    UecpServer* server() { return server_.get(); }
    // Servers made so far.
    int64_t creations() const { return creations_.load(std::memory_order_acquire); }

private:
    static uint64_t pack(int32_t enabled, int32_t port) {
        return static_cast<uint64_t>(enabled != 0) << 32 | static_cast<uint32_t>(port);
    }

    UecpLink& link_;
    RdsData& rds_;
    std::atomic<uint64_t> wanted_{pack(0, 0)};
    uint64_t applied_ = pack(0, 0);  // upkeep's thread
    std::mutex control_;             // upkeep, setPlacement, stopServer
    std::string iniPath_;
    std::string allowText_;
    bool allowGiven_ = false;
    bool allowChanged_ = false;  // a new source since the last upkeep
    std::string serverAllow_;    // the list text the server was made with
    AffinitySetting placement_;
    int idleMs_ = kUecpClientIdleMs;
    std::unique_ptr<UecpServer> server_;
    std::atomic<int64_t> creations_{0};
};

// The upkeep on the host interface's control thread.
class UecpHooks : public HostBlockHooks {
public:
    explicit UecpHooks(UecpUpkeep& upkeep) : upkeep_(upkeep) {}
    void updateServers() override {
        upkeep_.updateServers();
        upkeep_.upkeep();
    }
    void wakeServers(float, AffinitySetting placement) override { upkeep_.setPlacement(placement); }

private:
    UecpUpkeep& upkeep_;
};

}  // namespace brevant
