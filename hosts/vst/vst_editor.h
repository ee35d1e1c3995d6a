// The plug-in's editor as the host sees it: a fixed rectangle; the window
// itself is not built yet, so an open request opens nothing but makes what
// the window will read (the display histories).  A close runs the
// instance's close of its windows (which saves changed settings).
#pragma once

#include <functional>
#include <utility>

#include "platform/vst/effect_base.h"

namespace brevant::vst_host {

class VstEditor final : public vst::EditorBase {
public:
    explicit VstEditor(std::function<void()> closed = {}, std::function<void()> opening = {})
        : closed_(std::move(closed)), opening_(std::move(opening)) {}
    bool getRect(vst::ERect** rect) override {
        *rect = &rect_;
        return true;
    }
    bool open(void*) override {
        if (opening_) opening_();
        return false;
    }
    void close() override {
        if (closed_) closed_();
    }

private:
    vst::ERect rect_{0, 0, 600, 960};
    std::function<void()> closed_;
    std::function<void()> opening_;
};

}  // namespace brevant::vst_host
