// The driver's sample types against hand-worked device words: full scale,
// one step, zero and the clip points, both ways.
#include "hosts/standalone/asio_conversions.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <utility>
#include <vector>

namespace brevant::asio {
namespace {

// A sample's bytes as the device word (little-endian, sign-extended from
// the sample's width); Int24MSB is read big-endian.
int64_t word(int32_t type, const unsigned char* p) {
    // The narrow types are put together byte by byte, so bytes beyond the sample's width never
    // enter the result.
    switch (type) {
        case kInt16LSB:
            // The cast to int16_t brings in the sign: FF FF is 65535 and becomes -1.
            return static_cast<int16_t>(p[0] | p[1] << 8);
        case kInt24LSB:
            // Shifting up by 8 moves the sample's sign bit to bit 31, and shifting back down
            // spreads it: FFFFFF becomes FFFFFF00 and then -1.
            return static_cast<int32_t>(static_cast<uint32_t>(p[0] | p[1] << 8 | p[2] << 16) << 8) >> 8;
        case kInt24MSB:
            return static_cast<int32_t>(static_cast<uint32_t>(p[2] | p[1] << 8 | p[0] << 16) << 8) >> 8;
        // The other integer types fill four bytes and are read whole. A packed sample written
        // without its sign extension would come out positive and fail the comparison.
        default: {
            int32_t v;
            std::memcpy(&v, p, 4);
            return v;
        }
    }
}

// Valid bits of the types packed into 32-bit words. Any other type falls through to 24, so the
// result has meaning for the packed types alone.
int sampleBits(int32_t type) {
    return type == kInt32LSB16 ? 16 : type == kInt32LSB18 ? 18 : type == kInt32LSB20 ? 20 : 24;
}

// `sample` is in the ring's 16-bit units, `device` the integer that word() must read back.
struct OutCase {
    int32_t type;
    float sample;
    int64_t device;
};

TEST(AsioConversions, IntegerOutputsClipAndTruncate) {
    // With n bits a sample is scaled by 2^(n - 16), cut towards zero and held within plus or minus
    // 2^(n - 1) - 1. So 32767 in 24 bits is 32767 * 256 = 8388352, 0.75 in 16 bits is 0, and
    // -32768 gives -32767, not the lowest word.
    const OutCase cases[] = {
        {kInt16LSB, 32768.0f, 32767},
        {kInt16LSB, -32768.0f, -32767},
        {kInt16LSB, 1.0f, 1},
        {kInt16LSB, -1.0f, -1},
        {kInt16LSB, 0.0f, 0},
        {kInt16LSB, 0.75f, 0},
        {kInt24LSB, 32767.0f, 8388352},
        {kInt24LSB, 32768.0f, 8388607},
        {kInt24LSB, -32768.0f, -8388607},
        {kInt24LSB, 1.0f / 256, 1},
        {kInt24LSB, -1.0f / 256, -1},
        {kInt24MSB, 32767.0f, 8388352},
        {kInt24MSB, -1.0f / 256, -1},
        {kInt32LSB, 32768.0f, 2147483647},
        {kInt32LSB, -32768.0f, -2147483647},
        {kInt32LSB, 1.0f / 65536, 1},
        {kInt32LSB, -1.0f / 65536, -1},
        {kInt32LSB, 0.5f, 32768},
        {kInt32LSB16, -1.0f, -1},
        {kInt32LSB16, 32768.0f, 32767},
        {kInt32LSB16, -40000.0f, -32767},
        {kInt32LSB18, -0.25f, -1},
        {kInt32LSB18, 32768.0f, 131071},
        {kInt32LSB18, -32768.0f, -131071},
        {kInt32LSB20, 1.0f / 16, 1},
        {kInt32LSB20, 32768.0f, 524287},
        {kInt32LSB20, -1.0f, -16},
        {kInt32LSB24, 32767.0f, 8388352},
        {kInt32LSB24, -32768.0f, -8388607},
        {kInt32LSB24, -1.0f / 256, -1},
        {kInt32LSB24, 0.0f, 0},
    };
    for (const OutCase& c : cases) {
        // The filler shows how far a conversion wrote; eight bytes leave room behind the widest
        // integer sample, which takes four.
        unsigned char bytes[8] = {0xAA, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA};
        fromRing(c.type, &c.sample, bytes, 1);
        EXPECT_EQ(word(c.type, bytes), c.device) << "type " << c.type << " sample " << c.sample;
        // The sample's width and no more.
        EXPECT_EQ(bytes[sampleBytes(c.type)], 0xAA) << c.type;
    }
}

TEST(AsioConversions, FloatOutputsScaleAndClip) {
    // Full scale 32768 maps to 1.0: 16384 gives 0.5, and 65536 is held at 1.0 instead of passing
    // on 2.0. The smallest case, -1 / 32768, is a power of two and exact in both formats.
    const float in[] = {16384.0f, 65536.0f, -65536.0f, 0.0f, -1.0f};
    const double expected[] = {0.5, 1.0, -1.0, 0.0, -1.0 / 32768};
    float f[5];
    double d[5];
    fromRing(kFloat32LSB, in, f, 5);
    fromRing(kFloat64LSB, in, d, 5);
    for (int i = 0; i < 5; ++i) {
        EXPECT_FLOAT_EQ(f[i], static_cast<float>(expected[i])) << i;
        EXPECT_DOUBLE_EQ(d[i], expected[i]) << i;
    }
}

// `bytes` are in the order they have in the driver's buffer, `sample` the ring value expected from
// them.
struct InCase {
    int32_t type;
    std::vector<unsigned char> bytes;
    float sample;
};

TEST(AsioConversions, InputsFromDeviceWords) {
    // Inputs are not held to the symmetric output range: the lowest word reads as the full -32768.
    // The highest 24-bit word is 8388607 / 256 = 32767.99609375, and one step of 18 bits is 0.25.
    const InCase cases[] = {
        {kInt16LSB, {0x00, 0x80}, -32768.0f},
        {kInt16LSB, {0xFF, 0x7F}, 32767.0f},
        {kInt24LSB, {0x00, 0x00, 0x80}, -32768.0f},
        {kInt24LSB, {0xFF, 0xFF, 0x7F}, 32767.99609375f},
        {kInt24LSB, {0xFF, 0xFF, 0xFF}, -1.0f / 256},
        {kInt24MSB, {0x80, 0x00, 0x00}, -32768.0f},
        {kInt24MSB, {0x00, 0x01, 0x00}, 1.0f},
        {kInt32LSB, {0x00, 0x00, 0x00, 0x80}, -32768.0f},
        {kInt32LSB, {0x00, 0x00, 0x01, 0x00}, 1.0f},
        // 0.5 as a float: 0x3F000000.
        {kFloat32LSB, {0x00, 0x00, 0x00, 0x3F}, 16384.0f},
        // -1.0 as a double.
        {kFloat64LSB, {0, 0, 0, 0, 0, 0, 0xF0, 0xBF}, -32768.0f},
        // Both forms of -1: bare low bits and sign-extended.
        {kInt32LSB16, {0xFF, 0xFF, 0x00, 0x00}, -1.0f},
        {kInt32LSB16, {0xFF, 0xFF, 0xFF, 0xFF}, -1.0f},
        {kInt32LSB16, {0x00, 0x80, 0x00, 0x00}, -32768.0f},
        {kInt32LSB16, {0xFF, 0x7F, 0x00, 0x00}, 32767.0f},
        {kInt32LSB18, {0xFF, 0xFF, 0x03, 0x00}, -0.25f},
        {kInt32LSB18, {0x00, 0x00, 0x02, 0x00}, -32768.0f},
        {kInt32LSB20, {0xF0, 0xFF, 0xFF, 0xFF}, -1.0f},
        {kInt32LSB20, {0xFF, 0xFF, 0x07, 0x00}, 32767.9375f},
        {kInt32LSB24, {0xFF, 0xFF, 0xFF, 0x00}, -1.0f / 256},
        {kInt32LSB24, {0x00, 0x00, 0x80, 0x00}, -32768.0f},
    };
    for (const InCase& c : cases) {
        // A start value that no case expects, so a type that writes nothing fails.
        float s = 12345.0f;
        toRing(c.type, c.bytes.data(), &s, 1);
        EXPECT_FLOAT_EQ(s, c.sample) << "type " << c.type;
    }
}

TEST(AsioConversions, PackedTypesRoundTripSignExtended) {
    // Written sign-extended, so -1 reads back as -1 also where a reader
    // takes the whole word.
    const float in[] = {-1.0f, 1.0f, -32768.0f, 0.0f};
    // -32768 comes back at the type's clip point.
    const std::pair<int32_t, float> types[] = {{kInt32LSB16, -32767.0f},
                                               {kInt32LSB18, -32767.75f},
                                               {kInt32LSB20, -32767.9375f},
                                               {kInt32LSB24, -32767.99609375f}};
    // `clipped` is the highest word over the scale, negated: for 18 bits 131071 / 4 = 32767.75.
    for (auto [type, clipped] : types) {
        int32_t words[4];
        float back[4];
        fromRing(type, in, words, 4);
        // The whole 32-bit word is compared: -1 must be stored as -1, -4, -16 and -256 for 16, 18,
        // 20 and 24 bits. Without the sign extension the 18-bit word would be 262140.
        EXPECT_EQ(words[0], -(1 << (sampleBits(type) - 16))) << type;
        toRing(type, words, back, 4);
        EXPECT_FLOAT_EQ(back[0], -1.0f) << type;
        EXPECT_FLOAT_EQ(back[1], 1.0f) << type;
        EXPECT_FLOAT_EQ(back[2], clipped) << type;
        EXPECT_FLOAT_EQ(back[3], 0.0f) << type;
    }
}

TEST(AsioConversions, TypesWithoutKernelAreNotConverted) {
    // Plain numbers, to cover types that have no conversion here; converts() must refuse them.
    for (int32_t type : {0, 2, 3, 4, 8, 11, 5, 21, 28}) EXPECT_FALSE(converts(type)) << type;
    for (int32_t type : {kInt16LSB, kInt24LSB, kInt24MSB, kInt32LSB, kFloat32LSB, kFloat64LSB, kInt32LSB16,
                         kInt32LSB18, kInt32LSB20, kInt32LSB24})
        EXPECT_TRUE(converts(type)) << type;
    // Big-endian outputs play zeros; an unknown type leaves the buffer.
    const float s[2] = {1000.0f, -1000.0f};
    // `bytes` is the size of two samples of the type, `value` what they must hold afterwards.
    struct Fill {
        int32_t type;
        int bytes;
        unsigned char value;
    };
    for (Fill f :
         {Fill{kInt16MSB, 4, 0}, Fill{kFloat32MSB, 8, 0}, Fill{kFloat64MSB, 16, 0}, Fill{5, 16, 0x55}}) {
        // 16 bytes for two samples of the widest type, and one more as a guard.
        unsigned char b[17];
        std::memset(b, 0x55, sizeof b);
        fromRing(f.type, s, b, 2);
        // The zeros must replace the filler in full, while type 5 must leave all 16 bytes at 0x55.
        for (int i = 0; i < f.bytes; ++i) EXPECT_EQ(b[i], f.value) << f.type << " byte " << i;
        // The byte behind the two samples stays as it was in all four cases.
        EXPECT_EQ(b[f.bytes], 0x55) << f.type;
    }
}

}  // namespace
}  // namespace brevant::asio
