// A row sink that counts the rows a frame copies.
#pragma once

#include <cstdint>

#include "ui/paint/gui_state.h"

namespace brevant::ui {

class RowCounter : public gui::RowSink {
public:
    void putRows(const uint32_t*, int32_t, int32_t, int32_t rows) override { this->rows += rows; }
    int64_t rows = 0;
};

}  // namespace brevant::ui
