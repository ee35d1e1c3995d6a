/*
 * Translates one channel's run of samples between a driver buffer and float ring samples. Each
 * direction switches once on the sample type and then loops over the frames, with small helpers
 * for unaligned access, 24-bit packing, clipping and sign extension. The byte-width table also
 * decides which types count as converted, so it and the two switches have to agree. Nothing is
 * kept between calls.
 */
#include "hosts/standalone/asio_conversions.h"

#include <algorithm>
#include <cstring>

namespace brevant::asio {

namespace {

// Copying the bytes avoids any alignment demand on the device buffer; the value is taken in the
// machine's own byte order.
template <typename T>
T load(const unsigned char* p) {
    T v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

template <typename T>
void store(unsigned char* p, T v) {
    std::memcpy(p, &v, sizeof v);
}

// A 24-bit sample (bytes `lo`, 1, `hi` from least to most significant) in
// units of 16-bit full scale.
float load24(const unsigned char* b, int lo, int hi) {
    // The three bytes fill the top of a 32-bit word, so the shift back down by 8 carries the sign.
    // Bytes 00 00 80 with lo 0 and hi 2 give -8388608, which is -32768 in ring units.
    const int32_t v =
        static_cast<int32_t>(static_cast<uint32_t>(b[lo]) << 8 | static_cast<uint32_t>(b[1]) << 16 |
                             static_cast<uint32_t>(b[hi]) << 24) >>
        8;
    return static_cast<float>(v) * (1.0f / 256.0f);
}

// S x scale clipped to +-limit, truncated.
int32_t scaled(float s, double scale, double limit) {
    // Clipping comes before the cast because converting an out-of-range double to an integer is
    // undefined. It is done in double since float cannot hold 2147483647 exactly. The range is
    // symmetric: at 16 bits, -32768 comes out as -32767.
    const double v = std::clamp(static_cast<double>(s) * scale, -limit, limit);
    return static_cast<int32_t>(v);
}

// The low `bits` of a word as a signed value: the sign-extended form and the
// bare low bits read the same.
int32_t lowBits(uint32_t word, int bits) {
    // Moving the wanted bits to the top discards whatever lay above them. For 18 bits, both
    // 0x0003FFFF and 0xFFFFFFFF read as -1.
    const int shift = 32 - bits;
    return static_cast<int32_t>(word << shift) >> shift;
}

// Callers use the result minus 16 as a shift count, so they ask only for the four types listed
// here; 0 would make that shift negative.
int packedBits(int32_t type) {
    switch (type) {
        case kInt32LSB16:
            return 16;
        case kInt32LSB18:
            return 18;
        case kInt32LSB20:
            return 20;
        case kInt32LSB24:
            return 24;
        default:
            return 0;
    }
}

}  // namespace

// These widths must equal the strides used in the loops below. Big-endian types other than the
// 24-bit one give 0, even those that the output side fills with zeros.
int sampleBytes(int32_t type) {
    switch (type) {
        case kInt16LSB:
            return 2;
        case kInt24LSB:
        case kInt24MSB:
            return 3;
        case kInt32LSB:
        case kFloat32LSB:
        case kInt32LSB16:
        case kInt32LSB18:
        case kInt32LSB20:
        case kInt32LSB24:
            return 4;
        case kFloat64LSB:
            return 8;
        default:
            return 0;
    }
}

// A type given a width above counts as converted at once, so it needs a case in both directions.
bool converts(int32_t type) {
    return sampleBytes(type) != 0;
}

void toRing(int32_t type, const void* device, float* ring, int frames) {
    const auto* p = static_cast<const unsigned char*>(device);
    switch (type) {
        case kInt16LSB:
            for (int i = 0; i < frames; ++i) ring[i] = load<int16_t>(p + 2 * i);
            break;
        case kInt24LSB:
            for (int i = 0; i < frames; ++i) ring[i] = load24(p + 3 * i, 0, 2);
            break;
        case kInt24MSB:
            // Big-endian order only swaps the outer two bytes; the middle one keeps its place.
            for (int i = 0; i < frames; ++i) ring[i] = load24(p + 3 * i, 2, 0);
            break;
        case kInt32LSB:
            for (int i = 0; i < frames; ++i)
                ring[i] = static_cast<float>(static_cast<double>(load<int32_t>(p + 4 * i)) * (1.0 / 65536.0));
            break;
        case kFloat32LSB:
            // Input is not clipped, so a device float beyond 1.0 gives a ring sample beyond 32768.
            for (int i = 0; i < frames; ++i) ring[i] = load<float>(p + 4 * i) * 32768.0f;
            break;
        case kFloat64LSB:
            for (int i = 0; i < frames; ++i) ring[i] = static_cast<float>(load<double>(p + 8 * i) * 32768.0);
            break;
        case kInt32LSB16:
        case kInt32LSB18:
        case kInt32LSB20:
        case kInt32LSB24: {
            const int bits = packedBits(type);
            // One step of the wider integer in ring units: 1 for 16 bits, 1/4 for 18, 1/256 for
            // 24.
            const float unit = 1.0f / static_cast<float>(1 << (bits - 16));
            for (int i = 0; i < frames; ++i)
                ring[i] = static_cast<float>(lowBits(load<uint32_t>(p + 4 * i), bits)) * unit;
            break;
        }
        default:
            break;  // not converted: the ring stays as it is
    }
}

void fromRing(int32_t type, const float* ring, void* device, int frames) {
    auto* p = static_cast<unsigned char*>(device);
    switch (type) {
        case kInt16LSB:
            for (int i = 0; i < frames; ++i)
                store<int16_t>(p + 2 * i, static_cast<int16_t>(scaled(ring[i], 1, 32767)));
            break;
        case kInt24LSB:
        case kInt24MSB: {
            const bool big = type == kInt24MSB;
            for (int i = 0; i < frames; ++i) {
                // Unsigned, so the shifts simply pick out bytes. Ring value 100.5 becomes 25728,
                // or 0x006480, stored as 80 64 00 in little-endian order and 00 64 80 in
                // big-endian.
                const auto v = static_cast<uint32_t>(scaled(ring[i], 256, 8388607));
                unsigned char* b = p + 3 * i;
                b[big ? 2 : 0] = static_cast<unsigned char>(v);
                b[1] = static_cast<unsigned char>(v >> 8);
                b[big ? 0 : 2] = static_cast<unsigned char>(v >> 16);
            }
            break;
        }
        case kInt32LSB:
            // Full scale 32768 would give 2147483648, one more than an int32_t holds, and is
            // clipped to 2147483647.
            for (int i = 0; i < frames; ++i) store<int32_t>(p + 4 * i, scaled(ring[i], 65536, 2147483647.0));
            break;
        case kFloat32LSB:
            for (int i = 0; i < frames; ++i)
                store<float>(p + 4 * i, std::clamp(ring[i] * (1.0f / 32768.0f), -1.0f, 1.0f));
            break;
        case kFloat64LSB:
            for (int i = 0; i < frames; ++i)
                store<double>(p + 8 * i, std::clamp(static_cast<double>(ring[i]) / 32768.0, -1.0, 1.0));
            break;
        case kInt32LSB16:
        case kInt32LSB18:
        case kInt32LSB20:
        case kInt32LSB24: {
            const int bits = packedBits(type);
            const double scale = static_cast<double>(1 << (bits - 16));
            // The largest positive value of that width: 18 bits give scale 4 and limit 131071, so
            // ring value 32768 is clipped from 131072.
            const double limit = static_cast<double>((1 << (bits - 1)) - 1);
            for (int i = 0; i < frames; ++i) store<int32_t>(p + 4 * i, scaled(ring[i], scale, limit));
            break;
        }
        // All-zero bytes mean silence in either byte order, for integers and floats alike, so no
        // conversion is needed.
        case kInt16MSB:
            std::memset(p, 0, static_cast<size_t>(frames) * 2);
            break;
        // The width is written out here because sampleBytes returns 0 for these types.
        case kInt32MSB:
        case kFloat32MSB:
        case kInt32MSB16:
        case kInt32MSB18:
        case kInt32MSB20:
        case kInt32MSB24:
            std::memset(p, 0, static_cast<size_t>(frames) * 4);
            break;
        case kFloat64MSB:
            std::memset(p, 0, static_cast<size_t>(frames) * 8);
            break;
        default:
            break;  // unknown: the buffer stays as it is
    }
}

}  // namespace brevant::asio
