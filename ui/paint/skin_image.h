// Skin images (a base picture and its state variants, each with the insets
// that a framed drawing keeps unstretched) and the meter colour schemes.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace brevant::ui {

// One picture: pixels 0xAARRGGBB row after row, `width` apart; alpha 255 is
// opaque.
struct SkinImageRecord {
    int32_t width = 0;
    int32_t height = 0;
    bool present = false;
    int32_t top = 9;
    int32_t left = 9;
    int32_t right = 9;
    int32_t bottom = 9;
    std::vector<uint32_t> pixels;

    // Frees the pixel buffer.
    void freePixels() { std::vector<uint32_t>().swap(pixels); }

    // True when the pixels cover width x height.
    bool usable() const {
        return present && width > 0 && height > 0 && pixels.size() >= size_t(width) * size_t(height);
    }
};

class SkinImage {
public:
    SkinImageRecord base;
    SkinImageRecord disabled;
    SkinImageRecord hover;
    SkinImageRecord active;

    // The record for state flags a (hover), b (pressed), c (dim): the
    // disabled variant when c is set and present, else the active one when b
    // is set and present, else the hover one when a or b is set and
    // present, else the base.
    const SkinImageRecord& variant(bool a, bool b, bool c) const;
};

// Per colour code three ramps of 256 colours 0x00RRGGBB: 0 full, 1 dim, and
// 2 whose entry 0 is the scheme's solid colour.
class MeterColourScheme {
public:
    using Ramp = std::array<uint32_t, 256>;

    void resize(int32_t codes) { ramps_.assign(size_t(codes < 0 ? 0 : codes), {}); }
    int32_t codes() const { return int32_t(ramps_.size()); }
    // nullptr for a code without a scheme.
    const Ramp* ramp(int32_t code, int32_t index) const {
        if (code < 0 || code >= codes() || index < 0 || index > 2) return nullptr;
        return &ramps_[size_t(code)][size_t(index)];
    }
    Ramp* ramp(int32_t code, int32_t index) {
        if (code < 0 || code >= codes() || index < 0 || index > 2) return nullptr;
        return &ramps_[size_t(code)][size_t(index)];
    }
    // Entry 0 of ramp 2; 0 for a code without a scheme.
    uint32_t solid(int32_t code) const {
        const Ramp* r = ramp(code, 2);
        return r ? (*r)[0] : 0u;
    }

private:
    std::vector<std::array<Ramp, 3>> ramps_;
};

// A plain scheme for the tests and the harness, for codes 0 .. codes - 1:
// ramp 0 entry i is (i, 255 - i, code x 8), ramp 1 the same at half
// brightness, ramp 2 the solid colour 0x102030 + code.
MeterColourScheme make_test_scheme(int32_t codes);

}  // namespace brevant::ui
