// The web server's upkeep: keeps the server in line with the settings
// (present while "Enable web interface" is on, re-created when the port
// changes, deleted when it is off).
//
// updateServers is the cheap half any thread may call at every block: it
// compares the wanted state (enabled, port) with the last one it handed
// over and hands a change over, nothing else (no allocation, no system
// call).  upkeep is the slow half (sockets, thread start, join) and runs on
// the host interface's control thread (WebHooks) or the owner's thread: it
// makes the server follow the state handed over.  Ports outside 1-65535
// make no server and store one message per change of the wanted state.
//
// The allow-list text is read by the server itself, from the reader the
// owner gives (the setting's element), at every connection.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "core/host/host_hooks.h"
#include "platform/threads/relaxed.h"
#include "remote/assignments.h"
#include "remote/http_server.h"

namespace brevant {

class WebUpkeep {
public:
    // `enabled` and `port` are the settings' working values; they must
    // outlive the upkeep.
    WebUpkeep(const Relaxed<uint8_t>& enabled, const Relaxed<int32_t>& port);
    ~WebUpkeep();
    WebUpkeep(const WebUpkeep&) = delete;
    WebUpkeep& operator=(const WebUpkeep&) = delete;

    // The allow-list text of the next servers made (null: the default list).
    void setAllowReader(AllowTextReader reader);
    // The parameter list the next servers made describe (it must outlive
    // them; none: no parameter replies).
    void setParamList(ParamList* params);
    // The instance's side of the web edits, for the server there is and
    // the next ones (null: the edits run no pass).  `host` must outlive them.
    void setEditHost(RemoteEditHost* host) { editHost_.store(host, std::memory_order_release); }
    // The instance's ini file, whose [Web] "Image folder" the next servers
    // made read (none: the default folders).
    void setIniPath(std::string path);

    // ---- any thread: allocation-free, no system call -------------------------
    // True when it handed a change over.
    bool updateServers();

    // ---- control or owner thread ------------------------------------------------
    // The server follows the state handed over.
    void upkeep();
    // The server threads' placement (kept for the next server too); applied
    // only when it changes.
    void setPlacement(AffinitySetting placement);
    // A block was processed (the live data replies' pacing).
    void blockDone();
    // Stops and deletes the server; it stays stopped until the wanted state
    // changes.
    void stopServer();
    HttpServer* server() { return server_.get(); }
    // Servers made so far.
    int64_t creations() const { return creations_.load(std::memory_order_acquire); }

private:
    static uint64_t pack(int32_t enabled, int32_t port) {
        return static_cast<uint64_t>(enabled != 0) << 32 | static_cast<uint32_t>(port);
    }

    const Relaxed<uint8_t>& enabled_;
    const Relaxed<int32_t>& port_;
    std::atomic<uint64_t> wanted_{pack(0, 0)};
    uint64_t applied_ = pack(0, 0);  // upkeep's thread
    std::mutex control_;             // upkeep, setPlacement, stopServer
    AllowTextReader allowReader_;
    std::string iniPath_;
    ParamList* params_ = nullptr;
    std::atomic<RemoteEditHost*> editHost_{nullptr};
    AffinitySetting placement_;
    int64_t placementSeen_ = AffinitySetting{}.packed();
    std::unique_ptr<HttpServer> server_;
    std::atomic<int64_t> creations_{0};
};

// The upkeep on the host interface's control thread.
class WebHooks : public HostBlockHooks {
public:
    explicit WebHooks(WebUpkeep& upkeep) : upkeep_(upkeep) {}
    void updateServers() override {
        upkeep_.updateServers();
        upkeep_.upkeep();
    }
    void wakeServers(float, AffinitySetting placement) override {
        upkeep_.setPlacement(placement);
        upkeep_.blockDone();
    }

private:
    WebUpkeep& upkeep_;
};

}  // namespace brevant
