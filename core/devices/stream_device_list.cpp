/*
 * Places one libvlc stream entry behind the wave devices, so its index equals the wave count. With
 * 3 wave devices and libvlc present, the list has 4 entries and the stream is entry 3. Count, test
 * and name ask the wave source again on every call, so an index holds only while that count stays
 * the same.
 */
#include "core/devices/stream_device_list.h"

#include "core/devices/vlc_stream_devices.h"
#include "platform/audio/vlc_library.h"

namespace brevant {
namespace {

int32_t listCount(const WaveDeviceSource& waves, int direction) {
    const int32_t n = waves.count(direction);
    if (n < 0) return n;
    return n + (VlcLibrary::available() ? 1 : 0);
}

}  // namespace

int32_t inputDeviceCount(const WaveDeviceSource& waves) {
    return listCount(waves, 0);
}

int32_t outputDeviceCount(const WaveDeviceSource& waves) {
    return listCount(waves, 1);
}

bool isStreamDevice(const WaveDeviceSource& waves, int direction, int32_t device) {
    if (direction != 0 && direction != 1) return false;
    const int32_t n = waves.count(direction);
    // A failed count of -1 would otherwise match device -1, the default entry.
    return n >= 0 && device == n && VlcLibrary::available();
}

std::string deviceListName(const WaveDeviceSource& waves, int direction, int32_t device) {
    if (isStreamDevice(waves, direction, device)) return kStreamDeviceName;
    return waves.name(direction, device);
}

bool VlcStreamSource::available() const {
    return VlcLibrary::available();
}

std::shared_ptr<StreamInputDevice> VlcStreamSource::streamInput() {
    return std::make_shared<VlcStreamInput>();
}

std::shared_ptr<StreamOutputDevice> VlcStreamSource::streamOutput() {
    return std::make_shared<VlcStreamOutput>();
}

}  // namespace brevant
