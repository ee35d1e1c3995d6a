#include "platform/audio/vlc_library.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/log/error_state.h"

namespace brevant {
namespace {

class VlcLibraryTest : public ::testing::Test {
protected:
    void TearDown() override {
        VlcLibrary::setLibraryName(nullptr);
        VlcLibrary::resetAvailability();
        reset_error_state();
    }
};

// A missing library: nothing loaded, streams unavailable, one message for
// the process however many objects try.
TEST_F(VlcLibraryTest, MissingLibraryIsOneMessage) {
    reset_error_state();
    VlcLibrary::resetAvailability();
    VlcLibrary::setLibraryName("libvlc-missing.so.0");
    VlcLibrary a;
    EXPECT_FALSE(a.loaded());
    EXPECT_EQ(a.api().libvlc_new, nullptr);
    EXPECT_FALSE(VlcLibrary::available());
    EXPECT_EQ(last_message(), VlcLibrary::kMissingMessage);
    set_last_message("other");
    VlcLibrary b;
    EXPECT_FALSE(b.loaded());
    EXPECT_EQ(last_message(), "other");
}

// A library without the entry points (here alsa-lib) counts as missing.
TEST_F(VlcLibraryTest, LibraryWithoutTheEntryPointsIsMissing) {
    VlcLibrary::resetAvailability();
    VlcLibrary::setLibraryName("libasound.so.2");
    VlcLibrary a;
    EXPECT_FALSE(a.loaded());
    EXPECT_EQ(a.api().libvlc_new, nullptr);
    EXPECT_FALSE(VlcLibrary::available());
}

// Debian's libvlc: every entry point, and an instance made and released.
TEST_F(VlcLibraryTest, InstalledLibraryMakesAnInstance) {
    VlcLibrary::resetAvailability();
    VlcLibrary lib;
    if (!lib.loaded()) GTEST_SKIP() << "libvlc5 is not installed";
    EXPECT_TRUE(VlcLibrary::available());
    const char* args[] = {"-I", "dummy", "--ignore-config", "--no-video"};
    VlcInstance* vlc = lib.api().libvlc_new(4, args);
    ASSERT_NE(vlc, nullptr);
    lib.api().libvlc_release(vlc);
}

}  // namespace
}  // namespace brevant
