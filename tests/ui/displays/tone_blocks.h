// A 1 kHz tone (8,000 of 32,768) through an instance's host interface in
// 1,024-frame blocks at 44.1 kHz, on a thread of its own from construction
// until `stop` (or destruction).  The interface is made and its settings
// published before the thread starts, as a host's settings thread does.
#pragma once

#include <atomic>
#include <cmath>
#include <cstdint>
#include <thread>
#include <vector>

#include "app/app_instance.h"
#include "core/host/host_interface.h"
#include "core/host/host_settings_source.h"

namespace brevant::ui {

class ToneBlocks {
public:
    explicit ToneBlocks(AppInstance& app) : host_(*app.core()) {
        HostSettings settings;
        gatherHostSettings(*app.core(), settings);
        host_.publishSettings(settings);
        audio_ = std::thread([this] { run(); });
    }
    ~ToneBlocks() { stop(); }
    ToneBlocks(const ToneBlocks&) = delete;
    ToneBlocks& operator=(const ToneBlocks&) = delete;

    void stop() {
        stop_ = true;
        if (audio_.joinable()) audio_.join();
    }
    int64_t blocks() const { return blocks_.load(); }

private:
    void run() {
        constexpr int kFrames = 1024;
        std::vector<float> l(kFrames), r(kFrames), ol(kFrames), orr(kFrames);
        int64_t n = 0;
        while (!stop_.load()) {
            for (int k = 0; k < kFrames; ++k, ++n)
                l[size_t(k)] = r[size_t(k)] =
                    8000.0f * float(std::sin(2.0 * M_PI * 1000.0 * double(n) / 44100.0));
            host_.processStereo(l.data(), r.data(), ol.data(), orr.data(), kFrames, 44100, 1.0f, 1.0f);
            blocks_.fetch_add(1);
        }
    }

    HostInterface host_;
    std::atomic<bool> stop_{false};
    std::atomic<int64_t> blocks_{0};
    std::thread audio_;
};

}  // namespace brevant::ui
