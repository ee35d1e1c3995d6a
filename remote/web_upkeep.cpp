#include "remote/web_upkeep.h"

#include <cstdio>

#include "platform/log/error_state.h"

namespace brevant {

WebUpkeep::WebUpkeep(const Relaxed<uint8_t>& enabled, const Relaxed<int32_t>& port)
    : enabled_(enabled), port_(port) {}

WebUpkeep::~WebUpkeep() {
    stopServer();
}

void WebUpkeep::setAllowReader(AllowTextReader reader) {
    std::lock_guard<std::mutex> lock(control_);
    allowReader_ = std::move(reader);
}

void WebUpkeep::setParamList(ParamList* params) {
    std::lock_guard<std::mutex> lock(control_);
    params_ = params;
}

void WebUpkeep::setIniPath(std::string path) {
    std::lock_guard<std::mutex> lock(control_);
    iniPath_ = std::move(path);
}

bool WebUpkeep::updateServers() {
    const uint64_t w = pack(enabled_.load(), port_.load());
    if (w == wanted_.load(std::memory_order_relaxed)) return false;
    wanted_.store(w, std::memory_order_release);
    return true;
}

void WebUpkeep::upkeep() {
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
        std::snprintf(text, sizeof text, "Web interface: port %d is outside 1-65535; no server", port);
        set_last_message_text(text);
        flag_error();
        return;
    }
    if (server_ && server_->port() == static_cast<uint16_t>(port)) return;
    // The old server's port is free before the new one binds.
    server_.reset();
    WebFolders folders = default_web_folders();
    if (!iniPath_.empty()) folders.images = read_web_image_folder(iniPath_);
    server_ = std::make_unique<HttpServer>(static_cast<uint16_t>(port), allowReader_, placement_,
                                           std::move(folders), params_, &editHost_);
    creations_.fetch_add(1, std::memory_order_release);
}

void WebUpkeep::setPlacement(AffinitySetting placement) {
    std::lock_guard<std::mutex> lock(control_);
    if (placement.packed() == placementSeen_) return;
    placementSeen_ = placement.packed();
    placement_ = placement;
    if (server_) server_->setThreadAffinity(placement);
}

void WebUpkeep::blockDone() {
    std::lock_guard<std::mutex> lock(control_);
    if (server_) server_->blockDone();
}

void WebUpkeep::stopServer() {
    std::lock_guard<std::mutex> lock(control_);
    server_.reset();
    applied_ = wanted_.load(std::memory_order_acquire);
}

}  // namespace brevant
