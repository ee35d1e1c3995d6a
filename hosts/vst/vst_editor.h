// The plug-in's editor as the host sees it: a fixed rectangle; the window
// itself is not built yet, so an open request opens nothing.
#pragma once

#include "platform/vst/effect_base.h"

namespace brevant::vst_host {

class VstEditor final : public vst::EditorBase {
public:
    bool getRect(vst::ERect** rect) override {
        *rect = &rect_;
        return true;
    }
    bool open(void*) override { return false; }
    void close() override {}

private:
    vst::ERect rect_{0, 0, 600, 960};
};

}  // namespace brevant::vst_host
