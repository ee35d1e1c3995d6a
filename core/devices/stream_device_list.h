// The device lists of the stand-alone program: the wave devices, then
// "Stream (via VLC)" when libvlc is available.
#pragma once

#include <cstdint>
#include <string>

#include "core/soundcard_set.h"

namespace brevant {

inline constexpr char kStreamDeviceName[] = "Stream (via VLC)";

// Wave devices of the direction (0 input, 1 output), plus 1 with libvlc.
int32_t inputDeviceCount(const WaveDeviceSource& waves);
int32_t outputDeviceCount(const WaveDeviceSource& waves);
// Whether `device` is the stream entry (the list's last).
bool isStreamDevice(const WaveDeviceSource& waves, int direction, int32_t device);
// A list entry's name (-1 "default"); empty when the list lacks it.
std::string deviceListName(const WaveDeviceSource& waves, int direction, int32_t device);

}  // namespace brevant
