#include "core/uecp/uecp_upkeep.h"

#include <cstdio>
#include <map>
#include <string_view>

#include "platform/env/environment.h"
#include "platform/env/ini_text.h"
#include "platform/log/error_state.h"

namespace brevant {

namespace {

std::string trimmed(const std::string& s) {
    size_t a = 0, b = s.size();
    while (a < b && (s[a] == ' ' || s[a] == '\t')) ++a;
    while (b > a && (s[b - 1] == ' ' || s[b - 1] == '\t' || s[b - 1] == '\r')) --b;
    return s.substr(a, b - a);
}

}  // namespace

bool isUecpAllowKey(const std::string& key) {
    return trimmed(key) == kUecpIniAllowKey;
}

// The file is read as the settings reader reads it, since a save of the
// instance's settings rewrites it as that reader read it: a byte-order mark
// skipped, sections named up to their "]", entries split at the first "=".
std::string readUecpAllowList(const std::string& iniPath) {
    // A FIFO without a writer is not waited for, a device is not read without end.
    FILE* f = iniPath.empty() ? nullptr : open_regular_file(iniPath);
    std::string all;
    if (f == nullptr || !read_to_end_and_close(f, all)) return kDefaultAllowList;
    // A later key replaces an earlier one, as in the settings reader's map.
    std::map<std::string, std::string> entries;
    read_ini_text(all, [&entries](const std::string& section, std::string_view key, std::string_view value) {
        if (section == kUecpIniSection) entries[std::string(key)] = std::string(value);
    });
    // The key itself, else the first (in byte order) that is the key with blanks around it.
    const auto exact = entries.find(kUecpIniAllowKey);
    if (exact != entries.end()) return trimmed(exact->second);
    for (const auto& [key, value] : entries)
        if (isUecpAllowKey(key)) return trimmed(value);
    return kDefaultAllowList;
}

UecpUpkeep::UecpUpkeep(UecpLink& link, RdsData& rds) : link_(link), rds_(rds) {}

UecpUpkeep::~UecpUpkeep() {
    stopServer();
}

void UecpUpkeep::setIniPath(std::string path) {
    std::lock_guard<std::mutex> lock(control_);
    iniPath_ = std::move(path);
    allowChanged_ = true;
}

void UecpUpkeep::setAllowText(std::string text) {
    std::lock_guard<std::mutex> lock(control_);
    allowText_ = std::move(text);
    allowGiven_ = true;
    allowChanged_ = true;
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
    if (w == applied_ && !allowChanged_) return;
    const bool listChanged = allowChanged_;
    allowChanged_ = false;
    const bool stateChanged = w != applied_;
    applied_ = w;
    const bool enabled = (w >> 32) != 0;
    const int32_t port = static_cast<int32_t>(static_cast<uint32_t>(w));
    if (!enabled) {
        server_.reset();
        return;
    }
    if (port < 1 || port > 65535) {
        server_.reset();
        // Once per change of the wanted state, not per new list.
        if (!stateChanged) return;
        char text[128];
        std::snprintf(text, sizeof text, "UECP server: port %d is outside 1-65535; no server", port);
        set_last_message_text(text);
        flag_error();
        return;
    }
    const std::string allow = allowGiven_ ? allowText_ : readUecpAllowList(iniPath_);
    if (server_ && server_->port() == port && (!listChanged || allow == serverAllow_)) return;
    // The old server's port is free before the new one binds.
    server_.reset();
    const AllowList peers = AllowList::parse(allow);
    if (peers.malformed()) {
        // The server admits nobody; the message names the entry it refused.
        const std::string text = "UECP server: the allowed peers are not a list of peers (" + peers.fault() +
                                 "); nobody is admitted";
        set_last_message_text(text.c_str());
        flag_error();
    }
    server_ =
        std::make_unique<UecpServer>(static_cast<uint16_t>(port), link_, rds_, peers, placement_, idleMs_);
    serverAllow_ = allow;
    creations_.fetch_add(1, std::memory_order_release);
}

void UecpUpkeep::setIdleMs(int ms) {
    std::lock_guard<std::mutex> lock(control_);
    idleMs_ = ms;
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
