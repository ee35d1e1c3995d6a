// The plug-in's editor as the host sees it: a fixed rectangle; the window
// itself is not built yet, so an open request opens nothing.  A close runs
// the instance's close of its windows (which saves changed settings).
#pragma once

#include <functional>
#include <utility>

#include "platform/vst/effect_base.h"

namespace brevant::vst_host {

class VstEditor final : public vst::EditorBase {
public:
    explicit VstEditor(std::function<void()> closed = {}) : closed_(std::move(closed)) {}
    bool getRect(vst::ERect** rect) override {
        *rect = &rect_;
        return true;
    }
    bool open(void*) override { return false; }
    void close() override {
        if (closed_) closed_();
    }

private:
    vst::ERect rect_{0, 0, 600, 960};
    std::function<void()> closed_;
};

}  // namespace brevant::vst_host
