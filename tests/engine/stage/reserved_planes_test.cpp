#include "engine/stage/reserved_planes.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstddef>

namespace brevant {
namespace {

size_t pagesFor(size_t floats) {
    const size_t page = static_cast<size_t>(::sysconf(_SC_PAGESIZE));
    return (floats * sizeof(float) + page - 1) / page;
}

// Reserved planes read as zero and are resident only as far as committed,
// plane by plane; a commit keeps the values written before it and never
// shrinks what is resident.
TEST(ReservedPlanes, ResidentOnlyAsFarAsCommittedPerPlane) {
    struct Case {
        int planes;
        size_t stride, resident, commit;
    };
    const Case cases[] = {
        {2, 24640, 8256, 8256},    // stereo host planes at factor 1
        {2, 24640, 8256, 24640},   // ... then factor 4
        {8, 24640, 8256, 16448},   // eight channels, factor 2
        {1, 98560, 24640, 98368},  // the subcarrier
        {3, 1000, 0, 20000},       // a commit past the stride stops at it
        {2, 24640, 16448, 8256},   // a shorter commit keeps the residency
    };
    for (const Case& c : cases) {
        ReservedPlanes r(c.planes, c.stride, c.resident);
        SCOPED_TRACE(testing::Message()
                     << c.planes << " x " << c.stride << " " << c.resident << " " << c.commit);
        ASSERT_NE(r.data(), nullptr);
        EXPECT_EQ(r.size(), static_cast<size_t>(c.planes) * c.stride);
        EXPECT_EQ(r.committed(), std::min(c.resident, c.stride));
        EXPECT_EQ(r.residentPagesPastCommit(), 0u);
        // At most each plane's committed pages, one more where a plane starts mid-page.
        EXPECT_LE(r.residentPages(), static_cast<size_t>(c.planes) * (pagesFor(r.committed()) + 1));
        if (r.committed() > 0) {
            EXPECT_GE(r.residentPages(), static_cast<size_t>(c.planes) * (pagesFor(r.committed()) - 1));
        }
        // Zero where committed (a read past it would map a page too).
        for (int p = 0; p < c.planes; ++p)
            for (size_t i = 0; i < r.committed(); i += 97)
                ASSERT_EQ(r.data()[static_cast<size_t>(p) * c.stride + i], 0.0f) << p << " " << i;
        EXPECT_EQ(r.residentPagesPastCommit(), 0u);
        for (int p = 0; p < c.planes; ++p) r.data()[static_cast<size_t>(p) * c.stride] = 1.0f + p;
        r.commit(c.commit);
        const size_t now = std::min(std::max(c.commit, c.resident), c.stride);
        EXPECT_EQ(r.committed(), now);
        EXPECT_EQ(r.residentPagesPastCommit(), 0u);
        EXPECT_GE(r.residentPages(), static_cast<size_t>(c.planes) * (pagesFor(now) - 1));
        for (int p = 0; p < c.planes; ++p) EXPECT_EQ(r.data()[static_cast<size_t>(p) * c.stride], 1.0f + p);
        // A write a page past the committed values (and clear of the next
        // plane's first page) is what the count finds; a read would be too.
        if (now + 2048 <= c.stride) {
            r.data()[now + 1024] = 2.0f;
            EXPECT_GE(r.residentPagesPastCommit(), 1u);
        }
    }
}

}  // namespace
}  // namespace brevant
