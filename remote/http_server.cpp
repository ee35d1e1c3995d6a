/*
 * Takes a connection from accept to reply through two kinds of thread. The listener polls the stop
 * descriptor, the listening socket and the pending connections together, and copies each completed
 * head into a worker's slot; the worker builds the reply from that slot and sends it. The
 * descriptor moves from acceptedSocket_ to a Pending and then to the slot, and whoever holds it
 * closes it. A slot's busy flag decides who may touch the slot: the listener fills it while the
 * flag is clear and sets the flag last, the worker clears it after closing the socket. Waits on
 * sockets also watch the stop descriptor, or end when the socket is shut down.
 */
#include "remote/http_server.h"

#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/log/error_state.h"
#include "platform/threads/crash_guard.h"
#include "remote/assignments.h"
#include "remote/request_head.h"
#include "remote/web_pages.h"

namespace brevant {

namespace {

// After a failed accept that is not the peer's (descriptors or memory run
// out), a pause before the next one.
constexpr int kAcceptPauseMs = 100;
// Connections taken from the listener before the list is read again.
constexpr int kAcceptsPerRound = 64;
// The listener reads the list at least this often.
constexpr int kAllowPollMs = 1000;
// While every worker is busy, the listener looks again this often.
constexpr int kBusyScanMs = 100;

using Clock = std::chrono::steady_clock;

// A deadline already past gives 0, because poll() takes a negative time-out as an endless wait.
// The cast truncates: 0.6 ms left also gives 0.
int msUntil(Clock::time_point deadline) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left < 0 ? 0 : static_cast<int>(left);
}

void report(const std::string& text) {
    set_last_message_text(text.c_str());
    flag_error();
}

// Waits for `events` on `fd` until `deadline`; false on time-out, error or
// when `stop` (a wake descriptor) is set.
bool waitFor(int fd, short events, Clock::time_point deadline, int stop) {
    for (;;) {
        pollfd p[2] = {{fd, events, 0}, {stop, POLLIN, 0}};
        const int r = ::poll(p, 2, msUntil(deadline));
        // The remaining time is worked out anew from the deadline, so repeated signals cannot
        // stretch the wait.
        if (r < 0 && errno == EINTR) continue;
        // The stop outranks the socket: with both ready, the caller is told to give up.
        if (r <= 0 || p[1].revents != 0) return false;
        // An error alone fails the wait. An error together with the wanted event passes, and the
        // caller's next call on the socket meets it.
        return (p[0].revents & (POLLERR | POLLNVAL)) == 0 || (p[0].revents & events) != 0;
    }
}

// Sends all of `data` before `deadline`; false when it could not.
bool sendAll(int fd, const char* data, size_t size, Clock::time_point deadline, int stop) {
    size_t at = 0;
    // With a size of 0 the loop does not run and the result is true, so serve() can pass a reply
    // part that is empty.
    while (at < size) {
        // MSG_NOSIGNAL turns a peer that has gone into an error instead of SIGPIPE. MSG_DONTWAIT
        // makes a full send buffer return EAGAIN, so that the waiting happens in waitFor(), which
        // knows the deadline and the stop.
        const ssize_t n = ::send(fd, data + at, size - at, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n > 0) {
            at += static_cast<size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) && waitFor(fd, POLLOUT, deadline, stop))
            continue;
        return false;
    }
    return true;
}

// Reads and drops what the peer has sent already, up to kHttpBodyReadLimit
// bytes, without waiting.
void drainReadable(int fd) {
    char chunk[4096];
    // The limit is tested between reads, so the last chunk may pass it by up to 4095 bytes.
    for (size_t read = 0; read < kHttpBodyReadLimit;) {
        const ssize_t n = ::recv(fd, chunk, sizeof chunk, MSG_DONTWAIT);
        if (n < 0 && errno == EINTR) continue;
        // Ends on the peer's close, on an error, and on EAGAIN, which here means that nothing more
        // has arrived yet.
        if (n <= 0) return;
        read += static_cast<size_t>(n);
    }
}

std::string dottedAddress(uint32_t a) {
    char text[16];
    std::snprintf(text, sizeof text, "%u.%u.%u.%u", a >> 24, (a >> 16) & 255u, (a >> 8) & 255u, a & 255u);
    return text;
}

}  // namespace

void HttpServer::markPanelElement(int32_t id) {
    if (id < 0 || id >= kPanelFlagCount) return;
    // The flags are part of dispatch_, which requests use under this mutex. The lock has no time
    // limit and is not recursive, so a thread already holding the mutex must not call this.
    const std::lock_guard<RequestMutex> lock(requestMutex_);
    dispatch_.panelFlags[static_cast<size_t>(id)] = 1;
}

HttpServer::HttpServer(uint16_t port, AllowTextReader allowText, AffinitySetting placement,
                       WebFolders folders, ParamList* params, const std::atomic<RemoteEditHost*>* editHost)
    : port_(port), allowText_(std::move(allowText)), machineName_(machine_name()) {
    dispatch_.folders = std::move(folders);
    dispatch_.params = params;
    dispatch_.editHost = editHost;
    dispatch_.panelFlags = std::make_unique<uint8_t[]>(kPanelFlagCount);
    dispatch_.scriptBuffer = std::make_unique<char[]>(kUrlDecodeChars + 1);
    dispatch_.stopping = &stopping_;
    // Forced, because allowCopy_ starts out all zero: an empty text would look unchanged and would
    // be neither parsed nor reported. It runs before the threads start, since the list belongs to
    // the listener afterwards.
    refreshAllow(true);
    // Without both descriptors no thread is started. The object can still be stopped and
    // destroyed, as stop() passes over threads that are not joinable.
    if (!stopWake_.valid() || !freedWake_.valid()) {
        report("Web interface on port " + std::to_string(port_) + ": no wake descriptor (" +
               std::strerror(errno) + ")");
        return;
    }
    for (int i = 0; i < kHttpWorkers; ++i)
        if (!workers_[static_cast<size_t>(i)].thread.start(kHttpWorkerThreadName,
                                                           [this, i] { workerLoop(i); }))
            report("Web interface: a worker thread cannot be started");
    // The listener starts after the workers, so that the first connection finds them there.
    if (!listenerThread_.start(kHttpServerThreadName, [this] { listenLoop(); }))
        report("Web interface: the server thread cannot be started");
    setThreadAffinity(placement);
}

HttpServer::~HttpServer() {
    stop();
}

void HttpServer::stop() {
    if (stopped_) return;
    stopped_ = true;
    // One deadline serves all the joins together: a thread that uses up the time leaves none for
    // the next.
    const auto deadline = Clock::now() + std::chrono::milliseconds(kHttpStopMs);
    // The flag goes before every wake-up, because a woken thread looks at the flag to decide
    // whether to end. The stop descriptor is not cleared again, so it stays readable for every
    // thread that polls it.
    stopping_.store(true, std::memory_order_release);
    stopWake_.set();
    shutdownBusy();
    // Idle workers wait on their own event and not on the stop descriptor, so each one is woken by
    // itself.
    for (WorkerSlot& w : workers_) w.wake.set();
    bool late = false;
    const auto join = [&late, deadline](Thread& t) {
        if (!t.joinable()) return;
        if (!t.join_for(msUntil(deadline))) {
            // Every wait polls the stop or a socket the stop shut down; a
            // late end is reported, and the thread is joined, never killed.
            late = true;
            t.join();
        }
    };
    // The listener first: once it has ended, no slot can be filled any more.
    join(listenerThread_);
    for (WorkerSlot& w : workers_) join(w.thread);
    if (late) {
        set_last_message(kThreadDidNotCloseMessage);
        flag_error();
    }
    // The sockets are closed after the joins, when no thread uses them. A slot may still hold one
    // if the listener handed it over just as its worker was leaving the loop.
    close_socket(acceptedSocket_);
    close_socket(listenSocket_);
    for (WorkerSlot& w : workers_) close_socket(w.socket);
    listening_.store(false, std::memory_order_release);
}

void HttpServer::setThreadAffinity(AffinitySetting placement) {
    const int64_t packed = placement.packed();
    if (listenerThread_.joinable() && !listenerThread_.finished())
        apply_thread_affinity(listenerPlacement_, listenerThread_.native_handle(), packed);
    for (WorkerSlot& w : workers_)
        if (w.thread.joinable() && !w.thread.finished())
            apply_thread_affinity(w.placement, w.thread.native_handle(), packed);
}

int HttpServer::busyWorkers() const {
    int n = 0;
    // The flags are read one after another, so the sum can mix slightly different moments.
    for (const WorkerSlot& w : workers_) n += w.busy.load(std::memory_order_acquire);
    return n;
}

// ---- listener -----------------------------------------------------------------------

void HttpServer::refreshAllow(bool force) {
    // The comparison below covers the whole array. Without the clearing, the tail of a longer
    // earlier text would make an unchanged shorter one look new.
    allowRead_.fill(0);
    if (allowText_) {
        allowText_(allowRead_.data(), kHttpAllowChars + 1);
    } else {
        std::snprintf(allowRead_.data(), allowRead_.size(), "%s", kDefaultAllowList);
    }
    // Keeps the text terminated even if the reader filled the array to its last character.
    allowRead_[kHttpAllowChars] = 0;
    if (!force && allowRead_ == allowCopy_) return;
    // The copy is taken even when the text then proves malformed; this is what keeps the next read
    // of the same text from reporting it again.
    allowCopy_ = allowRead_;
    allowList_ = AllowList::parse(allowCopy_.data());
    // One message per changed text; the list then admits nobody.
    if (allowList_.malformed())
        report("Web interface: the allowed peers are not a list of peers (" + allowList_.fault() +
               "); nobody is admitted");
    else if (allowList_.count() == 0)
        report("Web interface: the list of allowed peers is empty; nobody is admitted");
}

bool HttpServer::pause(int ms) {
    pollfd p{stopWake_.fd(), POLLIN, 0};
    for (;;) {
        if (stopping_.load(std::memory_order_acquire)) return false;
        const int r = ::poll(&p, 1, ms);
        // A signal starts the full `ms` again. The result rests on the stop flag and not on what
        // poll() returned.
        if (r < 0 && errno == EINTR) continue;
        return !stopping_.load(std::memory_order_acquire);
    }
}

bool HttpServer::bind(uint32_t address) {
    // Loops until the port is bound or the server stops. The address stays the one passed in: the
    // allow-list is not read again between the retries.
    for (;;) {
        int error = 0;
        listenSocket_ = tcp_listen(port_, kHttpListenBacklog, error, address);
        if (listenSocket_ >= 0) {
            boundAddress_ = address;
            // Rearms the message, so that a later failure, such as one while moving to another
            // address, is reported again.
            bindReported_ = false;
            // The address is stored before the flag, so a thread that sees listening() true also
            // reads the matching address.
            listenAddress_.store(address, std::memory_order_release);
            listening_.store(true, std::memory_order_release);
            return true;
        }
        // One message while the port stays unavailable; the retries are silent.
        if (!bindReported_) {
            char text[256];
            std::snprintf(text, sizeof text,
                          "Web interface: port %u cannot be bound (%s); retrying every 5 s",
                          static_cast<unsigned>(port_), std::strerror(error));
            report(text);
        }
        bindReported_ = true;
        bindFailures_.fetch_add(1, std::memory_order_release);
        if (!pause(kHttpBindRetryMs)) return false;
    }
}

void HttpServer::listenLoop() {
    // Evaluated at each call, since refreshAllow() can replace the list between two rounds.
    const auto wanted = [this] { return allowList_.loopbackOnly() ? kTcpLoopbackAddress : kTcpAnyAddress; };
    if (!bind(wanted())) return;
    std::vector<pollfd> p;
    // Two fixed entries and one for each pending connection, at most 258.
    p.reserve(2 + kHttpPendingLimit);
    while (!stopping_.load(std::memory_order_acquire)) {
        auto now = Clock::now();
        int timeout = kAllowPollMs;
        p.clear();
        p.push_back({stopWake_.fd(), POLLIN, 0});
        // After a shortage of descriptors or memory the listening socket is left out for a while.
        // The connection that could not be accepted keeps it readable, and the loop would spin.
        const bool accepting = now >= acceptAfter_;
        // poll() ignores a negative descriptor and leaves its revents at 0, so the entry keeps its
        // place and pending connections start at index 2 in either case.
        p.push_back({accepting ? listenSocket_ : -1, POLLIN, 0});
        // The added 1 makes up for the truncation in msUntil(): with 0.6 ms left the time-out
        // would be 0, and the loop would spin until the time had passed.
        if (!accepting) timeout = std::min(timeout, msUntil(acceptAfter_) + 1);
        for (const Pending& c : pending_) {
            p.push_back({c.fd, POLLIN, 0});
            timeout = std::min(timeout, msUntil(c.deadline) + 1);
        }
        const int r = ::poll(p.data(), p.size(), timeout);
        if (stopping_.load(std::memory_order_acquire)) break;
        // Signals go straight on; another poll() failure would repeat at once, so it is followed
        // by a pause.
        if (r < 0 && errno != EINTR && !pause(kAcceptPauseMs)) break;
        // Read again because poll() may have slept up to a second, and the deadlines below are
        // judged by this time.
        now = Clock::now();
        // Heads first (the connections polled are the first pending_.size()).
        const size_t polled = p.size() - 2;
        // Goes backwards because dropping or handing over entry i erases it and shifts the later
        // ones; the entries still to visit keep matching their place in `p`.
        for (size_t i = polled; i-- > 0;) {
            // A connection with something to read is read even if its deadline has passed; the
            // deadline applies to those that stayed silent this round.
            const bool ready = r > 0 && (p[2 + i].revents != 0);
            if (ready) {
                if (!readHead(pending_[i]))
                    dropPending(i);
                else if (pending_[i].whole && !handOverPending(i))
                    break;
            } else if (now >= pending_[i].deadline) {
                dropPending(i);
            }
        }
        if (stopping_.load(std::memory_order_acquire)) break;
        // acceptWaiting() reads the list for each connection it takes, so a separate read is
        // needed in the other rounds alone.
        if (r > 0 && (p[1].revents & POLLIN)) {
            acceptWaiting();
        } else {
            refreshAllow(false);
        }
        if (wanted() != boundAddress_) {
            // The list crossed the loopback line: the listener moves.
            listening_.store(false, std::memory_order_release);
            // The old socket gives up the port before the new bind asks for it. Pending
            // connections have descriptors of their own and outlive the move.
            close_socket(listenSocket_);
            if (!bind(wanted())) break;
        }
    }
    for (size_t i = pending_.size(); i-- > 0;) dropPending(i);
    close_socket(acceptedSocket_);
    close_socket(listenSocket_);
    listening_.store(false, std::memory_order_release);
}

void HttpServer::acceptWaiting() {
    // The cap returns control to the poll loop, so that a rush of new connections cannot keep
    // waiting heads and their deadlines from being looked at.
    for (int i = 0; i < kAcceptsPerRound && !stopping_.load(std::memory_order_acquire); ++i) {
        uint32_t peer = 0;
        int error = 0;
        acceptedSocket_ = tcp_accept(listenSocket_, peer, error);
        if (acceptedSocket_ < 0) {
            // None left, a peer that left before the accept, or a signal: the
            // next round.  Out of descriptors or memory: a pause first.
            if (error == EMFILE || error == ENFILE || error == ENOBUFS || error == ENOMEM)
                acceptAfter_ = Clock::now() + std::chrono::milliseconds(kAcceptPauseMs);
            return;
        }
        // Read before the check, so a changed list already applies to this connection.
        refreshAllow(false);
        const bool refused = !allowList_.admits(peer);
        if (refused) {
            refused_.fetch_add(1, std::memory_order_release);
            // Refused peers make room among themselves.
            size_t waiting = 0, oldest = pending_.size();
            // Entries stand in order of arrival, so the first refused one found is the oldest.
            // With 32 waiting, the 33rd pushes it out.
            for (size_t k = 0; k < pending_.size(); ++k)
                if (pending_[k].refused && waiting++ == 0) oldest = k;
            if (waiting >= static_cast<size_t>(kHttpRefusedPendingLimit)) dropPending(oldest);
        }
        // The oldest waiting head makes room: it had the most time.
        if (pending_.size() >= static_cast<size_t>(kHttpPendingLimit)) dropPending(0);
        Pending c;
        c.peer = peer;
        c.refused = refused;
        c.fd = acceptedSocket_;
        // The Pending owns the descriptor now; leaving it here as well would let a later close hit
        // it a second time.
        acceptedSocket_ = -1;
        // This one deadline covers the head and any body that is read, and is not extended when
        // bytes arrive.
        c.deadline = Clock::now() + std::chrono::milliseconds(kHttpHeadMs);
        pending_.push_back(std::move(c));
        pendingCount_.store(static_cast<int>(pending_.size()), std::memory_order_release);
        // A head sent with the connection goes on at once, without a poll round.
        const size_t last = pending_.size() - 1;
        // Nothing may have arrived yet; readHead() then returns true and the connection stays for
        // the poll loop.
        if (!readHead(pending_[last]))
            dropPending(last);
        else if (pending_[last].whole && !handOverPending(last))
            return;
    }
}

bool HttpServer::readHead(Pending& c) {
    char chunk[16384];
    const ssize_t n = ::recv(c.fd, chunk, sizeof chunk, MSG_DONTWAIT);
    // Nothing to read now is no failure: the connection stays pending until its deadline.
    if (n < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)) return true;
    if (n == 0 && c.headEnd > 0) {
        // The body was cut short: the reply still goes out.
        c.whole = true;
        return true;
    }
    if (n <= 0) return false;
    if (c.headEnd > 0) {
        // Past the head, bytes are counted and discarded. The count may fall below 0 when the peer
        // sends more than it announced.
        c.bodyLeft -= n;
        c.whole = c.bodyLeft <= 0;
        return true;
    }
    const size_t from = c.head.size();
    c.head.append(chunk, static_cast<size_t>(n));
    const size_t end = request_head_end(c.head.data(), c.head.size(), from);
    // Body bytes that came with the head count neither towards the size limit nor in the search
    // for a NUL. If 500 bytes arrive and the head ends at 300, the size is 300. The limit also
    // guarantees that the head fits the array in the worker's slot.
    const size_t headSize = end > 0 ? end : c.head.size();
    // A NUL or an over-long head: unreadable (a body may hold anything).
    if (headSize > kHttpHeadLimit || std::memchr(c.head.data() + from, 0, headSize - from) != nullptr)
        return false;
    if (end == 0) return true;
    // Body bytes already received, taken before the resize below cuts them off. With 200 of them
    // and a body of 1000 to read, 800 are left.
    const int64_t extra = static_cast<int64_t>(c.head.size() - end);
    c.head.resize(end);
    c.headEnd = end;
    // A refused peer's head is not parsed. The -1 marks its body as unread, which makes the
    // connection whole at once and has the worker drain the socket after the reply.
    const int64_t body = c.refused ? -1 : request_body_to_read(parse_request_head(c.head));
    c.bodyUnread = body < 0;
    c.bodyLeft = body > 0 ? body - extra : 0;
    c.whole = c.bodyLeft <= 0;
    return true;
}

void HttpServer::dropPending(size_t i) {
    // Closes without a reply. The erase below moves later entries down by one, so indexes above
    // `i` are stale afterwards.
    close_socket(pending_[i].fd);
    dropped_.fetch_add(1, std::memory_order_release);
    pending_.erase(pending_.begin() + static_cast<std::ptrdiff_t>(i));
    pendingCount_.store(static_cast<int>(pending_.size()), std::memory_order_release);
}

bool HttpServer::handOverPending(size_t i) {
    // Taken out of the list before the wait for a worker; from here on handOver() is responsible
    // for the descriptor.
    Pending c = std::move(pending_[i]);
    pending_.erase(pending_.begin() + static_cast<std::ptrdiff_t>(i));
    pendingCount_.store(static_cast<int>(pending_.size()), std::memory_order_release);
    return handOver(c);
}

bool HttpServer::handOver(const Pending& c) {
    const int fd = c.fd;
    const std::string& head = c.head;
    auto busySince = Clock::now();
    // While this waits for a worker, the listener neither accepts connections nor reads heads.
    for (;;) {
        for (WorkerSlot& w : workers_) {
            if (w.busy.load()) continue;
            // The slot can be filled without a lock because its worker reads these fields only
            // after seeing busy set; the release store below publishes them.
            std::memcpy(w.head.data(), head.data(), head.size());
            w.headSize = head.size();
            w.peer = c.peer;
            w.refused = c.refused;
            w.bodyUnread = c.bodyUnread;
            {
                // shutdownBusy() may read the socket from the stopping thread at the same moment.
                std::lock_guard<std::mutex> lock(w.socketLock);
                w.socket = fd;
            }
            w.busy.store(true, std::memory_order_release);
            w.wake.set();
            waitingForWorker_.store(false, std::memory_order_relaxed);
            return true;
        }
        // Workers wake the listener only while it waits: the flag first, then one more scan.
        if (!waitingForWorker_.exchange(true)) continue;
        if (Clock::now() - busySince >= std::chrono::milliseconds(kHttpForceFreeMs)) {
            // Stuck clients cannot hold the server; the sockets stay the workers'.
            forced_.fetch_add(1, std::memory_order_release);
            shutdownBusy();
            // Leaves 100 ms to go instead of the full 4100: busySince is set 4000 ms back, so if
            // no worker comes free, the sockets are shut down again after about 100 ms.
            busySince = Clock::now() - std::chrono::milliseconds(kHttpForceFreeMs - kBusyScanMs);
        }
        pollfd p[2] = {{stopWake_.fd(), POLLIN, 0}, {freedWake_.fd(), POLLIN, 0}};
        const int r = ::poll(p, 2, kBusyScanMs);
        // The connection is in no slot and no longer in the list, so it is closed here.
        if (stopping_.load(std::memory_order_acquire)) {
            waitingForWorker_.store(false, std::memory_order_relaxed);
            ::close(fd);
            return false;
        }
        // Cleared before the next scan, so a worker that came free earlier is found by that scan
        // and a later one sets the descriptor again.
        if (r > 0 && (p[1].revents & POLLIN)) freedWake_.clear();
    }
}

void HttpServer::shutdownBusy() {
    for (WorkerSlot& w : workers_) {
        // Holding the lock keeps the worker from closing the descriptor in between; its number
        // could by then belong to another connection, which would be shut down instead.
        std::lock_guard<std::mutex> lock(w.socketLock);
        if (w.socket >= 0) ::shutdown(w.socket, SHUT_RDWR);
    }
}

// ---- workers ------------------------------------------------------------------------

void HttpServer::workerLoop(int index) {
    WorkerSlot& w = workers_[static_cast<size_t>(index)];
    while (!stopping_.load(std::memory_order_acquire)) {
        w.wake.wait();
        // A wake-up without work comes from stop(); the loop condition then ends the thread.
        if (!w.busy.load(std::memory_order_acquire)) continue;
        int fd;
        {
            std::lock_guard<std::mutex> lock(w.socketLock);
            fd = w.socket;
        }
        // A connection handed over while the server stops is closed below without a reply.
        if (!stopping_.load(std::memory_order_acquire)) {
            try {
                serve(w, fd);
            } catch (...) {
                format_thread_crash_message(kHttpWorkerThreadName, kCppExceptionCode, 0);
                flag_error();
                crashes_.fetch_add(1, std::memory_order_release);
            }
        }
        {
            std::lock_guard<std::mutex> lock(w.socketLock);
            close_socket(w.socket);
        }
        // Comes last, because the listener may refill the slot from this moment. This store and
        // the load below use the default sequential order, as does the listener, which sets its
        // flag and then scans: either the worker sees the flag or the listener sees the free slot,
        // so no wake-up is lost.
        w.busy.store(false);
        if (waitingForWorker_.load()) freedWake_.set();
    }
}

void HttpServer::makeReply(WorkerSlot& w) {
    WebReply& reply = w.reply;
    // Answered before any parsing and without the request mutex, so refused peers do not hold up
    // admitted ones.
    if (w.refused) {
        reply.add(refusal_page(dottedAddress(w.peer)));
        return;
    }
    const RequestHead head = parse_request_head(std::string_view(w.head.data(), w.headSize));
    // The reply stays empty, so serve() sends nothing and counts the connection as dropped.
    if (head.method == RequestMethod::None) return;
    const RequestJudgement judgement = judge_request(head, machineName_);
    if (judgement == RequestJudgement::Refused) {
        reply.add(kHttpNoAccessReply);
        return;
    }
    if (dispatch_.params != nullptr && choose_web_route(head.path).route == WebRoute::Update) {
        // Fresh display data paces the poll; audio stopped, the wait runs out.
        (void)blocks_.waitPast(blocks_.count(), kLiveWaitMs);
    }
    std::unique_lock<RequestMutex> lock(requestMutex_, std::defer_lock);
    // Never beside the holder.
    if (!lock.try_lock_for(std::chrono::milliseconds(kHttpMutexWaitMs))) {
        reply.add(kHttpBusyReply);
        return;
    }
    // dispatch_ is shared by all workers, so the peer is written under the mutex and holds for
    // this request alone.
    dispatch_.peer = dottedAddress(w.peer);
    dispatch_web_request(head, judgement == RequestJudgement::Flagged, dispatch_, reply);
    // A reply that did not fit is replaced as a whole by the error reply. Its follow-up action is
    // moved out before clear() and put back, so it still runs.
    if (reply.overflow) {
        std::function<void()> after = std::move(reply.afterRelease);
        reply.clear();
        reply.add(kHttpServerErrorReply);
        reply.afterRelease = std::move(after);
    }
    // Released before the follow-up action, which therefore does not block other requests.
    lock.unlock();
    reply.runAfterRelease();
}

void HttpServer::serve(WorkerSlot& w, int fd) {
    // The plain load keeps ordinary requests from counting down. If two workers both read 1, one
    // subtracts from 1 and throws, while the other gets 0 and goes on.
    if (faults_.load(std::memory_order_acquire) > 0 && faults_.fetch_sub(1, std::memory_order_acq_rel) > 0)
        throw std::runtime_error("test fault");
    const int holdMs = holdMs_.load(std::memory_order_acquire);
    if (holdMs > 0) {
        // Until the stop, or a shutdown of the socket.
        pollfd p[2] = {{stopWake_.fd(), POLLIN, 0}, {fd, POLLRDHUP, 0}};
        (void)::poll(p, 2, holdMs);
    }
    WebReply& reply = w.reply;
    reply.clear();
    makeReply(w);
    // The time starts once the reply is made, so waiting for a block or the mutex does not shorten
    // it. Text, data and file share this one deadline.
    const auto deadline = Clock::now() + std::chrono::milliseconds(kHttpReplyMs);
    const int stop = stopWake_.fd();
    // With nothing to send, `sent` stays false and the connection counts as dropped.
    const bool any = !reply.text.empty() || reply.dataSize > 0 || reply.file >= 0;
    // The parts go out in a fixed order: text, then data, then the file. The first failure skips
    // the rest.
    bool sent = any && !stopping_.load(std::memory_order_acquire) &&
                sendAll(fd, reply.text.data(), reply.text.size(), deadline, stop) &&
                sendAll(fd, reinterpret_cast<const char*>(reply.data), reply.dataSize, deadline, stop);
    if (sent && reply.file >= 0) {
        char chunk[16384];
        for (;;) {
            const ssize_t n = ::read(reply.file, chunk, sizeof chunk);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            if (!sendAll(fd, chunk, static_cast<size_t>(n), deadline, stop)) {
                sent = false;
                break;
            }
        }
    }
    // Closing a TCP socket that still holds unread bytes can reset the connection and cost the
    // peer the reply. So the sending side is ended first and the input is emptied before
    // workerLoop() closes the socket.
    if (w.bodyUnread) {
        // The reply before the close: what the peer sent meanwhile goes unread.
        ::shutdown(fd, SHUT_WR);
        drainReadable(fd);
    }
    reply.clear();
    (sent ? answered_ : dropped_).fetch_add(1, std::memory_order_release);
}

}  // namespace brevant
