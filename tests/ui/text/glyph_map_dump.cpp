// Prints glyph_for_char of the bytes 0..255, one "byte glyph" line each,
// for the comparison with Python's code pages.
#include <cstdio>

#include "ui/text/text.h"

int main() {
    for (int c = 0; c < 256; ++c) std::printf("%d %d\n", c, brevant::ui::glyph_for_char(uint8_t(c)));
    return 0;
}
