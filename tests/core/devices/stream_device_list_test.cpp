/*
 * Checks the device lists that join the ALSA devices and the libvlc stream, once with a library
 * name that can't be loaded and once with the installed library. When libvlc is available the
 * stream sits one past the last ALSA entry, otherwise that index is no device. The fixture's fixed
 * list has two inputs and one output, so the stream's index is 2 for direction 0 and 1 for
 * direction 1.
 */
#include "core/devices/stream_device_list.h"

#include <gtest/gtest.h>

#include <string>

#include "core/devices/alsa_wave_devices.h"
#include "core/devices/vlc_stream_devices.h"
#include "platform/audio/vlc_library.h"
#include "platform/log/error_state.h"

namespace brevant {
namespace {

PcmHint hint(const std::string& name) {
    PcmHint h;
    h.name = name;
    return h;
}

class StreamDeviceList : public ::testing::Test {
protected:
    // The library name, its availability and the error state outlive a test object; without this
    // the missing name set below would reach the next test.
    void TearDown() override {
        VlcLibrary::setLibraryName(nullptr);
        VlcLibrary::resetAvailability();
        reset_error_state();
    }
    const AlsaDeviceList list{{hint("hw:CARD=A,DEV=0"), hint("plughw:CARD=A,DEV=0")},
                              {hint("hw:CARD=B,DEV=0")}};
};

// Without libvlc: the lists are the ALSA lists, a stream cannot be
// selected or opened, and the process has one message.
TEST_F(StreamDeviceList, WithoutLibvlcTheListsAreTheAlsaLists) {
    reset_error_state();
    VlcLibrary::resetAvailability();
    VlcLibrary::setLibraryName("libvlc-missing.so.0");
    EXPECT_EQ(inputDeviceCount(list), list.count(0));
    EXPECT_EQ(outputDeviceCount(list), list.count(1));
    // count(0) is one past the last ALSA input, the very index the stream takes when libvlc is
    // there.
    EXPECT_FALSE(isStreamDevice(list, 0, list.count(0)));
    EXPECT_FALSE(isStreamDevice(list, 1, list.count(1)));
    EXPECT_EQ(deviceListName(list, 0, list.count(0)), "");
    AudioRecorder rec;
    EXPECT_FALSE(rec.openStreamInput(std::make_shared<VlcStreamInput>(), "http://127.0.0.1:1/", true));
    EXPECT_STREQ(rec.statusText(), AudioRecorder::kStreamOpenFailed);
    AudioPlayer player;
    EXPECT_FALSE(player.openStreamOutput(std::make_shared<VlcStreamOutput>(), "", 48000, true));
    EXPECT_EQ(last_message(), VlcLibrary::kMissingMessage);
}

TEST_F(StreamDeviceList, WithLibvlcTheStreamIsTheLastEntry) {
    VlcLibrary::resetAvailability();
    if (!VlcLibrary::available()) GTEST_SKIP() << "libvlc5 is not installed";
    EXPECT_EQ(inputDeviceCount(list), list.count(0) + 1);
    EXPECT_EQ(outputDeviceCount(list), list.count(1) + 1);
    EXPECT_TRUE(isStreamDevice(list, 0, 2));
    EXPECT_TRUE(isStreamDevice(list, 1, 1));
    EXPECT_FALSE(isStreamDevice(list, 0, 1));
    // Direction 2 is neither input nor output, so no index in it is a stream.
    EXPECT_FALSE(isStreamDevice(list, 2, 0));
    EXPECT_EQ(deviceListName(list, 0, 2), kStreamDeviceName);
    // Index -1 is the default device and has a name although it is outside the list.
    EXPECT_EQ(deviceListName(list, 0, -1), "default");
    EXPECT_EQ(deviceListName(list, 1, 0), list.name(1, 0));
}

}  // namespace
}  // namespace brevant
