#include "core/soundcard_set.h"

#include <algorithm>
#include <cstring>

namespace brevant {

void ResamplerBank::reset() {
    baseGain = 0.005f;
    mode = 0;
    active = 0;
    drift = 0.0f;
    gainFactor = 1.0f;
    count = 16;
    fastGain = 0.1f;
    limit = 0.01f;
    clockLimit = 0.001f;
    target = 0.0f;
    for (auto& r : ratios) r = 1.0f;
    clockStart = 0;
    clockFrames = 0;
    lastFill = 0.0f;
    bestDeviation = 2.0f;
    lastDeviation = 0.0f;
    locked = 0;
    warmUp = 1;
    historyIndex = 0;
    fillHistory.fill(0.0f);
    ratioHistory.fill(0.0f);
    historyCount = 0;
    blockCount = 0;
    reconfigure = 1;
}

namespace {

bool copyMessage(const char* stored, char (&out)[128]) {
    if (stored[0] == '\0') return false;
    const size_t n = strnlen(stored, 127);
    std::memcpy(out, stored, n);
    std::memset(out + n, 0, sizeof out - n);
    return true;
}

}  // namespace

bool streamMessage(const StreamSlotState& slot, char (&out)[128]) {
    return copyMessage(slot.message, out);
}

bool deviceMessage(const WaveDeviceState& device, char (&out)[128]) {
    return copyMessage(device.message, out);
}

bool pollDeviceStall(WaveDeviceState& d) {
    if (d.pending > 0) d.seen = 1;
    const bool open = d.open != 0;
    const bool stalled = open && d.pending == 0 && d.seen != 0;
    const bool hung = open && d.hangs > 10;
    if (hung) d.state = 2;
    return stalled || hung;
}

SoundcardSet::SoundcardSet() {
    for (auto& a : activity) a = std::make_unique<SlotActivity>();
    for (int s = 0; s < kSlots; ++s) {
        openMarks[s][0] = 1;
        openMarks[s][1] = 1;
    }
    std::strcpy(slotTexts[0], kDefaultStreamCommand);
    std::strcpy(slotTexts[4], kDefaultStreamCommand);
    resetLevels();
    setDefaults();
    resampler.count = 6;
    lastByte = 0;
}

SoundcardSet::~SoundcardSet() {
    wakeEvent.set();
}

void SoundcardSet::resetLevels() {
    static constexpr float kLevels[3] = {0.70794576f, 0.5f, 1.0f};  // -3 dB, -6 dB, 0 dB
    for (int i = 0; i < 3; ++i) {
        level[i] = kLevels[i];
        secondLevel[i] = kLevels[i];
        secondLevelOn[i] = 0;
    }
    fillTargets[0] = 1.0f;
    fillTargets[1] = 0.08f;
    lowMarks[0] = 0.0f;
    lowMarks[1] = 0.0f;
    for (auto& h : highMarks) h = 2.0f;
    monitorGain = 1.0f;
    for (int s = 0; s < kSlots; ++s) {
        fillWatch[s] = 0;
        onDriver[s] = 0;
    }
    restartScore = 0;
    slot0Delay = 0;
    invert = 0;
    noResampling = 0;
    delayedChannel = 1;
    std::memset(measureFlags, 0, sizeof measureFlags);
    measureCounters[0] = 0;
    measureCounters[1] = 0;
    std::memset(measureRows, 0, sizeof measureRows);
}

void SoundcardSet::setDefaults() {
    static constexpr int32_t kPairs[kSlots][2] = {{-1, -1}, {-1, -1}, {0, 1}, {-1, -1}, {0, 1}};
    static constexpr int32_t kDevices[kSlots] = {-2, -2, -1, -1, -1};
    blockBytes = 32;
    forceRestart = 1;
    freshOpen = 1;
    for (int s = 0; s < kSlots; ++s) {
        channelPair[s][0] = kPairs[s][0];
        channelPair[s][1] = kPairs[s][1];
        device[s] = kDevices[s];
        rate[s] = 44100;
        // Values no setting has: the next poll sees every slot as changed.
        reportedLatency[s] = -1.0f;
        reportedDevice[s] = -3;
        reportedRate[s] = -1;
        previousWave[s] = 0;
        allowed[s] = 1;
        hasChannels[s] = 0;
        reportedTexts[s][0] = '\0';
        for (int k = 0; k < 2; ++k) {
            activePair[s][k] = -1;
            reportedPair[s][k] = -1;
        }
    }
    for (int s = 0; s < kSlots; ++s) closeSlot(s);
}

void SoundcardSet::closeSlot(int slot) {
    if (slot < 0 || slot >= kSlots) return;
    // The device code deletes the slot's player or recorder here; without
    // it no slot can have been opened.
    nameCode[slot] = -2;
}

bool SoundcardSet::slotOpen(int slot) const {
    return slot >= 0 && slot < kSlots && nameCode[slot] != -2;
}

}  // namespace brevant
