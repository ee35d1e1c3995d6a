// The device lists of the stand-alone program: the wave devices, then
// "Stream (via VLC)" when libvlc is available.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "core/soundcard_set.h"

namespace brevant {

inline constexpr auto& kStreamDeviceName = SoundcardSet::kStreamEntryName;

// Wave devices of the direction (0 input, 1 output), plus 1 with libvlc.
int32_t inputDeviceCount(const WaveDeviceSource& waves);
int32_t outputDeviceCount(const WaveDeviceSource& waves);
// Whether `device` is the stream entry (the list's last).
bool isStreamDevice(const WaveDeviceSource& waves, int direction, int32_t device);
// A list entry's name (-1 "default"); empty when the list lacks it.
std::string deviceListName(const WaveDeviceSource& waves, int direction, int32_t device);

// The stream devices of the sound-card slots: libvlc's decoder and encoder.
class VlcStreamSource : public StreamDeviceSource {
public:
    bool available() const override;
    std::shared_ptr<StreamInputDevice> streamInput() override;
    std::shared_ptr<StreamOutputDevice> streamOutput() override;
};

}  // namespace brevant
