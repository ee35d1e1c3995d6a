// A skins folder under a test HOME and small PNG pictures for the loader
// tests.
#pragma once

#include <gtest/gtest.h>
#include <lodepng.h>
#include <stdlib.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/support/temp_dir.h"
#include "ui/paint/gui_state.h"

namespace brevant::ui::test {

using Bytes = std::vector<unsigned char>;

// Pixel (x, y) of the pictures made here: 0xAARRGGBB.
inline uint32_t test_pixel(int32_t x, int32_t y, uint32_t seed) {
    // The column goes into red, the row into green and the seed into blue, each modulo 256. Pixel
    // (2, 3) with seed 9 is 0xff170f09. Pictures whose seeds differ in the low byte differ in
    // every pixel.
    return 0xff000000u | (uint32_t(x * 7 + seed) & 0xff) << 16 | (uint32_t(y * 5) & 0xff) << 8 |
           (seed & 0xff);
}

// PNG wants the bytes in the order R, G, B, A, so each 0xAARRGGBB value is taken apart by shifts,
// independent of the machine's byte order.
inline Bytes rgba_png(int32_t w, int32_t h, uint32_t seed) {
    Bytes raw(size_t(w) * size_t(h) * 4);
    for (int32_t y = 0; y < h; ++y) {
        for (int32_t x = 0; x < w; ++x) {
            const uint32_t p = test_pixel(x, y, seed);
            unsigned char* q = &raw[(size_t(y) * size_t(w) + size_t(x)) * 4];
            q[0] = uint8_t(p >> 16);
            q[1] = uint8_t(p >> 8);
            q[2] = uint8_t(p);
            q[3] = uint8_t(p >> 24);
        }
    }
    Bytes png;
    lodepng::encode(png, raw, unsigned(w), unsigned(h), LCT_RGBA, 8);
    return png;
}

// The ramp picture whose pixel (column j, row r) is 0xFF000000 | seed << 16 | j << 8 | r.
inline Bytes ramp_png(int32_t h, uint32_t seed) {
    Bytes raw(size_t(3) * size_t(h) * 4);
    for (int32_t r = 0; r < h; ++r) {
        for (int32_t j = 0; j < 3; ++j) {
            unsigned char* q = &raw[(size_t(r) * 3 + size_t(j)) * 4];
            q[0] = uint8_t(seed);
            q[1] = uint8_t(j);
            // Blue holds the row in one byte, so rows are distinct up to a height of 256.
            q[2] = uint8_t(r);
            q[3] = 255;
        }
    }
    Bytes png;
    lodepng::encode(png, raw, 3, unsigned(h), LCT_RGBA, 8);
    return png;
}

// Built-in entries held by the test.
class TestTable {
public:
    void add(const std::string& name, const Bytes& bytes) {
        names_.push_back(name);
        // The offset is taken before the bytes are appended. Offsets stay correct when the block
        // grows and moves, which pointers would not.
        offsets_.push_back(uint32_t(block_.size()));
        lengths_.push_back(uint32_t(bytes.size()));
        block_.insert(block_.end(), bytes.begin(), bytes.end());
    }
    void add_text(const std::string& name, const std::string& text) {
        add(name, Bytes(text.begin(), text.end()));
    }
    // Builds the entries anew from everything added so far. They point into names_ and block_, so
    // a later add() can leave them dangling: call this again after the last add().
    const BuiltinImageTable& table() {
        entries_.clear();
        for (size_t k = 0; k < names_.size(); ++k)
            entries_.push_back({names_[k].c_str(), offsets_[k], lengths_[k]});
        // Entries are put in strcmp order whatever the order of adding; "sliderbar-hover.png"
        // comes before "sliderbar.png" because '-' is less than '.'.
        std::sort(entries_.begin(), entries_.end(),
                  [](const BuiltinImageEntry& a, const BuiltinImageEntry& b) {
                      return std::strcmp(a.name, b.name) < 0;
                  });
        table_ = {block_.data(), entries_.data(), int32_t(entries_.size())};
        return table_;
    }

private:
    std::vector<std::string> names_;
    std::vector<uint32_t> offsets_, lengths_;
    Bytes block_;
    std::vector<BuiltinImageEntry> entries_;
    BuiltinImageTable table_;
};

// HOME and the XDG folders in a fresh test folder, with the skins folder.
class SkinFolderTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(home_.ok());
        ::setenv("HOME", home_.path().c_str(), 1);
        ::setenv("XDG_DATA_HOME", (home_ / "data").c_str(), 1);
        ::setenv("XDG_CONFIG_HOME", (home_ / "config").c_str(), 1);
        ::setenv("XDG_STATE_HOME", (home_ / "state").c_str(), 1);
        // Has to agree with XDG_DATA_HOME as set above, since that variable is what leads the
        // loader here.
        skins_ = home_ / "data/brevant/skins";
        std::filesystem::create_directories(skins_);
    }
    void put(const std::string& name, const Bytes& bytes) {
        // The stream is a temporary, so the file is closed when the statement ends and a loader
        // can read it at once. An existing file of that name is replaced.
        std::ofstream(skins_ + "/" + name, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    }
    void put_text(const std::string& name, const std::string& text) {
        put(name, Bytes(text.begin(), text.end()));
    }

    brevant::testing::TempDir home_{"brevant-skin"};
    std::string skins_;
};

}  // namespace brevant::ui::test
