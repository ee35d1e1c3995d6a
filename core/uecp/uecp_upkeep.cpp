#include "core/uecp/uecp_upkeep.h"

#include <cstdio>
#include <sstream>

#include "platform/env/environment.h"
#include "platform/log/error_state.h"

namespace brevant {

namespace {

std::string trimmed(const std::string& s) {
    size_t a = 0, b = s.size();
    while (a < b && (s[a] == ' ' || s[a] == '\t')) ++a;
    while (b > a && (s[b - 1] == ' ' || s[b - 1] == '\t' || s[b - 1] == '\r')) --b;
    return s.substr(a, b - a);
}

// The text of a regular file; false for anything else (a FIFO without a
// writer is not waited for, a device is not read without end).
bool readRegularFile(const std::string& path, std::string& out) {
    FILE* f = open_regular_file(path);
    if (f == nullptr) return false;
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) out.append(buf, n);
    const bool failed = std::ferror(f) != 0;
    std::fclose(f);
    return !failed;
}

}  // namespace

std::string readUecpAllowList(const std::string& iniPath) {
    std::string text;
    if (iniPath.empty() || !readRegularFile(iniPath, text)) return kDefaultAllowList;
    std::istringstream in(text);
    std::string line;
    bool inSection = false;
    const std::string section = std::string("[") + kUecpIniSection + "]";
    for (bool first = true; std::getline(in, line); first = false) {
        // A byte-order mark an editor put before the text would hide the
        // first section header.
        if (first && line.rfind("\xEF\xBB\xBF", 0) == 0) line.erase(0, 3);
        const std::string t = trimmed(line);
        if (!t.empty() && t[0] == '[') {
            inSection = t == section;
            continue;
        }
        if (!inSection) continue;
        const size_t eq = t.find('=');
        if (eq == std::string::npos || trimmed(t.substr(0, eq)) != kUecpIniAllowKey) continue;
        return trimmed(t.substr(eq + 1));
    }
    return kDefaultAllowList;
}

UecpUpkeep::UecpUpkeep(UecpLink& link, RdsData& rds) : link_(link), rds_(rds) {}

UecpUpkeep::~UecpUpkeep() {
    stopServer();
}

void UecpUpkeep::setIniPath(std::string path) {
    std::lock_guard<std::mutex> lock(control_);
    iniPath_ = std::move(path);
}

void UecpUpkeep::setAllowText(std::string text) {
    std::lock_guard<std::mutex> lock(control_);
    allowText_ = std::move(text);
    allowGiven_ = true;
}

bool UecpUpkeep::updateServers() {
    const uint64_t w = pack(link_.enabled.load(), link_.port.load());
    if (w == wanted_.load(std::memory_order_relaxed)) return false;
    wanted_.store(w, std::memory_order_release);
    return true;
}

void UecpUpkeep::upkeep() {
    std::lock_guard<std::mutex> lock(control_);
    const uint64_t w = wanted_.load(std::memory_order_acquire);
    if (w == applied_) return;
    applied_ = w;
    const bool enabled = (w >> 32) != 0;
    const int32_t port = static_cast<int32_t>(static_cast<uint32_t>(w));
    if (!enabled) {
        server_.reset();
        return;
    }
    if (port < 1 || port > 65535) {
        server_.reset();
        char text[128];
        std::snprintf(text, sizeof text, "UECP server: port %d is outside 1-65535; no server", port);
        set_last_message_text(text);
        flag_error();
        return;
    }
    if (server_ && server_->port() == port) return;
    // The old server's port is free before the new one binds.
    server_.reset();
    const std::string allow = allowGiven_ ? allowText_ : readUecpAllowList(iniPath_);
    server_ = std::make_unique<UecpServer>(static_cast<uint16_t>(port), link_, rds_, AllowList::parse(allow),
                                           placement_);
    creations_.fetch_add(1, std::memory_order_release);
}

void UecpUpkeep::setPlacement(AffinitySetting placement) {
    std::lock_guard<std::mutex> lock(control_);
    placement_ = placement;
    if (server_) server_->setThreadAffinity(placement);
}

void UecpUpkeep::stopServer() {
    std::lock_guard<std::mutex> lock(control_);
    server_.reset();
    applied_ = wanted_.load(std::memory_order_acquire);
}

}  // namespace brevant
