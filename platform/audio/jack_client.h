// A thin layer over libjack: a client opened without starting a server,
// audio ports, connections to the server's physical ports, and the process,
// buffer-size, sample-rate, xrun and shutdown callbacks.
//
// libjack's close can hang for ever (a client of a killed server closed
// while a server of the same name starts up: the closing thread waits for a
// libjack mutex that libjack's own thread never releases), and a hung close
// holds the lock every later open takes.  So a helper thread closes a
// client shortly after its server shuts down, before another is likely to
// start; opens and closes run on that thread and the caller waits a
// bounded time: a call that does not finish is left behind and counted,
// never waited for.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

typedef struct _jack_client jack_client_t;
typedef struct _jack_port jack_port_t;

namespace brevant {

class JackClient {
public:
    // Called on JACK's threads.  process must not block or allocate.
    class Handler {
    public:
        virtual ~Handler() = default;
        // 0 to go on.
        virtual int process(uint32_t frames) = 0;
        virtual void bufferSizeChanged(uint32_t) {}
        virtual void sampleRateChanged(uint32_t) {}
        virtual void xrun() {}
        // The server went away; the client is dead (close it).
        virtual void shutdown() {}
    };

    JackClient() = default;
    ~JackClient();
    JackClient(const JackClient&) = delete;
    JackClient& operator=(const JackClient&) = delete;

    // The server a client of this process uses: $JACK_DEFAULT_SERVER, else
    // "default".
    static std::string serverName();
    // The bounds of open and close, ms.
    static constexpr int kOpenMs = 2000;
    static constexpr int kCloseMs = 1000;

    // Opens client `name` on `server` (empty: serverName()); never starts a
    // server.  `handler` gets the callbacks once active (it must outlive
    // the client).  False when no server answers or the open did not
    // finish within kOpenMs.
    bool open(const std::string& name, const std::string& server, Handler* handler);
    // Deactivates and closes (or waits for the close its server's shutdown
    // began), at most kCloseMs; the ports go with the client.  False when
    // the close did not finish: the client is left behind, and its
    // callbacks may still run.
    bool close();
    bool isOpen() const;
    // Opens and closes left behind by this process.
    static int64_t abandonedCalls();

    uint32_t sampleRate() const;
    uint32_t bufferSize() const;
    // The full names of the server's physical ports: capture ports (their
    // signal comes from the hardware) or playback ports.
    std::vector<std::string> physicalPorts(bool capture) const;
    // A port of this client: an input (it receives) or an output; its
    // index, or -1.
    int registerPort(const std::string& shortName, bool input);
    void unregisterPorts();
    int portCount() const { return static_cast<int>(ports_.size()); }
    // The full name of one of this client's ports (empty outside).
    std::string portName(int port) const;
    // Connects this client's port with another port (either direction, as
    // the port's kind says); false on failure.
    bool connect(int port, const std::string& other);
    // The port's buffer in the process callback (null outside the list).
    float* buffer(int port, uint32_t frames) const;

    // Whether the calling thread is the client's process thread.
    bool onProcessThread() const;

    bool activate();
    void deactivate();
    bool active() const { return active_; }

    struct Core;

private:
    std::shared_ptr<Core> core_;
    std::vector<jack_port_t*> ports_;
    std::vector<bool> inputs_;
    bool active_ = false;
};

}  // namespace brevant
