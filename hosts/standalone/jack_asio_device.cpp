#include "hosts/standalone/jack_asio_device.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <utility>

#include "hosts/standalone/asio_conversions.h"
#include "platform/log/error_state.h"
#include "platform/threads/steady_ns.h"

namespace brevant {

namespace {

constexpr auto kRelaxed = std::memory_order_relaxed;
constexpr auto kAcquire = std::memory_order_acquire;
constexpr auto kRelease = std::memory_order_release;

// The rings.  Each channel's ring has one writer and readers with positions
// of their own; samples are plain floats, the positions atomics published
// once per block or read:
// - Input: the driver writes block [wp, wp + B) and then stores `fill_`
//   (release); a reader acquires `fill_` (or its wrap flag, stored release
//   after the same writes) before copying up to it, so every sample it
//   copies was written before.  The driver overwrites a block a lap later;
//   the reader's copy of it came before its release store of a position
//   past it, which the driver's acquire load of the positions (before
//   writing) reads or follows.  A reader that falls within two blocks of
//   a full lap jumps to the newest block instead (`nearlyLapped`), so it
//   never copies the block the driver writes next.
// - Output: a writer stores its samples and then its position (release);
//   the driver acquires every writer's position before copying and
//   clearing block [rp, rp + B), and stores `readPos` (release) after the
//   clear, which a writer acquires before each sample.  A writer that finds
//   itself inside the block the driver takes next, or behind it (more than
//   half a lap ahead is behind), moves on by whole blocks to the block after
//   it (an underrun), so a sample is never written under the driver (as
//   long as a writer stores within a period of its load of `readPos`).
// - Output lead: an underrun leaves the writer a block further ahead, and a
//   writer that then catches up keeps that lead.  The driver notes the
//   low-latency row's least lead over a window (the acquired position less
//   `readPos`); when it was a block or more above the row's latency (at
//   least a block) through the whole window, the driver clears the surplus
//   blocks after its next one and skips them.  Those blocks lie below the
//   acquired position, so their samples were written before, and the writer
//   never comes back to them: it writes at or after its position, and it
//   jumps (forward) only when it is less than a block ahead of the
//   `readPos` it loads.
}  // namespace

void JackAsioDevice::FreeRing::operator()(float* p) const {
    std::free(p);
}

JackAsioDevice::JackAsioDevice() : timing_(std::make_unique<double[]>(2 * kTimingPairs)) {}

JackAsioDevice::~JackAsioDevice() {
    close();
}

std::string JackAsioDevice::driverName(int32_t index) const {
    if (index != 0) return {};
    return "JACK (" + JackClient::serverName() + ")";
}

const char* JackAsioDevice::statusText() const {
    if (status_[0] == '\0' && shutdown_.load(kAcquire)) return shutdownText_;
    return status_;
}

void JackAsioDevice::setText(const char* text) {
    std::snprintf(status_, sizeof status_, "%s", text);
}

const char* JackAsioDevice::showAsioControlPanel() {
    set_last_message(kNoControlPanelText);
    return kNoControlPanelText;
}

int32_t JackAsioDevice::outputLatency(int row) const {
    return row >= 0 && row < 3 ? latencies_[row] : 0;
}

void JackAsioDevice::setHangupPasses(int passes) {
    passes_.store(std::clamp(passes, 0, kMaxPasses), kRelaxed);
}

bool JackAsioDevice::detectStall() {
    if (!running() || !isStalled()) return false;
    restartState_ = 2;
    return true;
}

void JackAsioDevice::raiseReset() {
    if (!reset_.exchange(true, std::memory_order_acq_rel)) resets_.fetch_add(1, kRelaxed);
}

// ---- loading, opening, closing (the playback thread) ----------------------------

bool JackAsioDevice::load(int32_t driver, int inputChannels, int outputChannels) {
    timingPos_ = 0;
    timingFull_ = false;
    sumWall_ = sumAudio_ = 0.0;
    ratio_.store(0.0, kRelaxed);
    haveLastSwitch_ = false;
    status_[0] = '\0';
    if (running()) return false;
    inputCount_ = std::clamp(inputChannels, 0, kMaxChannels);
    outputCount_ = std::clamp(outputChannels, 0, kMaxChannels);
    for (int c = 0; c < kMaxChannels; ++c) {
        for (int r = 0; r < 2; ++r)
            for (int w = 0; w < 2; ++w) {
                inputs_[c].readPos[r][w].store(0, kRelaxed);
                inputs_[c].wrap[r][w].store(0, kRelaxed);
            }
        outputs_[c].readPos.store(0, kRelaxed);
        outputs_[c].row.store(-1, kRelaxed);
        for (auto& p : outputs_[c].writePos) p.store(0, kRelaxed);
        inputUsed_[c] = outputUsed_[c] = false;
    }
    inputsListed_ = outputsListed_ = 0;
    inputWrite_.store(0, kRelaxed);
    fill_.store(0, kRelaxed);
    for (AutoResetEvent& e : events_) e.reset();
    shutdown_.store(false, kRelaxed);
    if (driver != 0) {
        fail(kNoDriverText);
        return false;
    }
    const std::string name = driverName(0);
    std::snprintf(shutdownText_, sizeof shutdownText_, "%s: the server shut down", name.c_str());
    if (!client_.open(kClientName, JackClient::serverName(), this)) {
        fail(kLoadFailedText);
        return false;
    }
    capturePorts_ = client_.physicalPorts(true);
    playbackPorts_ = client_.physicalPorts(false);
    block_ = static_cast<int32_t>(client_.bufferSize());
    openBlock_.store(block_, kRelaxed);
    // The slots read at most kMaxBlock frames a block.
    if (block_ <= 0 || block_ > kMaxBlock) {
        fail(kBlockSizeFailedText);
        return false;
    }
    inputCount_ = std::min(inputCount_, static_cast<int>(capturePorts_.size()));
    outputCount_ = std::min(outputCount_, static_cast<int>(playbackPorts_.size()));
    return true;
}

void JackAsioDevice::useInputChannel(int32_t channel) {
    if (channel < 0 || inputsListed_ >= kMaxChannels) return;
    if (channel < kMaxChannels) inputUsed_[channel] = true;
    inputList_[inputsListed_++] = channel;
}

void JackAsioDevice::useOutputChannel(int32_t channel) {
    if (channel < 0 || outputsListed_ >= kMaxChannels) return;
    if (channel < kMaxChannels) outputUsed_[channel] = true;
    outputList_[outputsListed_++] = channel;
}

void JackAsioDevice::fail(const char* text) {
    running_.store(false, kRelease);
    releaseBuffers();
    setText(text);
}

void JackAsioDevice::releaseBuffers() {
    if (!client_.close()) {
        // A callback of a client left behind may still be running: its
        // rings stay until the device goes.
        for (auto& r : ringStore_)
            if (r) leftRings_.push_back(std::move(r));
        if (staging_) leftStaging_.push_back(std::move(staging_));
    }
    for (auto& r : ringStore_) r.reset();
    for (InputChannel& c : inputs_) {
        c.ring[0] = c.ring[1] = nullptr;
        c.port = -1;
    }
    for (OutputChannel& c : outputs_) {
        c.ring = nullptr;
        c.port = -1;
    }
    staging_.reset();
}

float* JackAsioDevice::newRing() {
    const size_t bytes = (static_cast<size_t>(ringLength_) * sizeof(float) + 63) / 64 * 64;
    auto* p = static_cast<float*>(std::aligned_alloc(64, bytes));
    if (p == nullptr) return nullptr;
    std::memset(p, 0, bytes);
    ringStore_[ringsMade_++].reset(p);
    return p;
}

void JackAsioDevice::open(float rate, float largestLatency, float normalLatency, float lowLatency,
                          float fmLatency) {
    const int32_t was = restartState_;
    restartState_ = was - 1;
    if (was >= 2) setText(kRestartedText);
    stalls_.store(0, kRelaxed);
    if (running() || !client_.isOpen()) return;
    char text[128];
    for (int i = 0; i < inputsListed_; ++i)
        for (int k = 0; k < i; ++k)
            if (inputList_[k] == inputList_[i]) {
                std::snprintf(text, sizeof text, kInputTwiceText, inputList_[i] + 1);
                fail(text);
                return;
            }
    for (int i = 0; i < outputsListed_; ++i)
        for (int k = 0; k < i; ++k)
            if (outputList_[k] == outputList_[i]) {
                std::snprintf(text, sizeof text, kOutputTwiceText, outputList_[i] + 1);
                fail(text);
                return;
            }
    // The server sets the rate.
    const auto actual = static_cast<int32_t>(client_.sampleRate());
    const auto requested = static_cast<int32_t>(std::lround(rate));
    if (std::abs(actual - requested) > 1000) {
        std::snprintf(text, sizeof text, kClosestRateText, actual, requested);
        fail(text);
        return;
    }
    rate_ = static_cast<float>(actual);
    openRate_.store(rate_, kRelaxed);
    const int32_t B = block_ < 2 ? 1 : block_;
    const float latency[3] = {normalLatency, lowLatency, fmLatency};
    for (int r = 0; r < 3; ++r) {
        const double frames = std::max(0.0, static_cast<double>(latency[r]) * rate_);
        latencies_[r] = static_cast<int32_t>(std::ceil(frames / B)) * B;
    }
    // Ports, one a listed channel, on the physical port of its number.
    for (int i = 0; i < inputsListed_; ++i) {
        const int32_t c = inputList_[i];
        const int port = c < static_cast<int32_t>(capturePorts_.size()) && c < kMaxChannels
                             ? client_.registerPort("in_" + std::to_string(c + 1), true)
                             : -1;
        if (port < 0) return fail(kChannelText);
        inputs_[c].port = port;
    }
    for (int i = 0; i < outputsListed_; ++i) {
        const int32_t c = outputList_[i];
        const int port = c < static_cast<int32_t>(playbackPorts_.size()) && c < kMaxChannels
                             ? client_.registerPort("out_" + std::to_string(c + 1), false)
                             : -1;
        if (port < 0) return fail(kChannelText);
        outputs_[c].port = port;
    }
    const int32_t span = static_cast<int32_t>(std::floor(2.0 * largestLatency * rate_));
    ringLength_ = block_ * ((block_ + std::max(span, 0) + 24575) / block_ + 1);
    ringsMade_ = 0;
    for (int i = 0; i < inputsListed_; ++i) {
        InputChannel& c = inputs_[inputList_[i]];
        c.ring[0] = newRing();
        c.ring[1] = newRing();
        if (c.ring[0] == nullptr || c.ring[1] == nullptr) return fail(kChannelText);
    }
    for (int i = 0; i < outputsListed_; ++i) {
        OutputChannel& c = outputs_[outputList_[i]];
        c.ring = newRing();
        if (c.ring == nullptr) return fail(kChannelText);
        for (int r = 0; r < 3; ++r) c.writePos[r].store(latencies_[r] % ringLength_, kRelaxed);
    }
    for (int32_t& lead : lowLead_) lead = INT32_MAX;
    windowLeft_ = std::max<int32_t>(1, (kLeadWindow + B - 1) / B);
    if (!asio::converts(sampleType_)) return fail(kChannelInfoText);
    stagingStride_ = static_cast<size_t>(block_) * 8;
    staging_ = std::make_unique<unsigned char[]>(stagingStride_ *
                                                 static_cast<size_t>(inputsListed_ + outputsListed_));
    running_.store(true, kRelease);
    if (!client_.activate()) return fail(kStartFailedText);
    for (int i = 0; i < inputsListed_; ++i) {
        const int32_t c = inputList_[i];
        if (!client_.connect(inputs_[c].port, capturePorts_[static_cast<size_t>(c)]))
            return fail(kChannelText);
    }
    for (int i = 0; i < outputsListed_; ++i) {
        const int32_t c = outputList_[i];
        if (!client_.connect(outputs_[c].port, playbackPorts_[static_cast<size_t>(c)]))
            return fail(kChannelText);
    }
    status.blocks = 0;
    status.stalls = 0;
}

void JackAsioDevice::wakeReaders() {
    for (InputChannel& c : inputs_)
        for (auto& ring : c.wrap)
            for (auto& w : ring) w.store(1, kRelease);
    for (AutoResetEvent& e : events_) e.set();
}

void JackAsioDevice::close() {
    status_[0] = '\0';
    stalls_.store(0, kRelaxed);
    const bool was = running_.exchange(false, std::memory_order_acq_rel);
    if (was) wakeReaders();
    releaseBuffers();
    for (int c = 0; c < kMaxChannels; ++c) inputUsed_[c] = outputUsed_[c] = false;
    inputsListed_ = outputsListed_ = 0;
}

// ---- JACK's threads -----------------------------------------------------------------

void JackAsioDevice::recordTiming() {
    const auto now = std::chrono::steady_clock::now();
    if (haveLastSwitch_) {
        const double wall = std::chrono::duration<double>(now - lastSwitch_).count();
        const double audio = rate_ > 0.0f ? block_ / static_cast<double>(rate_) : 0.0;
        double* pair = timing_.get() + 2 * timingPos_;
        if (timingFull_) {
            sumWall_ -= pair[0];
            sumAudio_ -= pair[1];
        }
        pair[0] = wall;
        pair[1] = audio;
        sumWall_ += wall;
        sumAudio_ += audio;
        if (++timingPos_ == kTimingPairs) {
            timingPos_ = 0;
            timingFull_ = true;
        }
        ratio_.store(sumWall_ > 0.0 ? sumAudio_ / sumWall_ : 0.0, kRelaxed);
    }
    lastSwitch_ = now;
    haveLastSwitch_ = true;
}

double JackAsioDevice::clockRatio() const {
    return ratio_.load(kRelaxed);
}

int JackAsioDevice::process(uint32_t frames) {
    auto silence = [&] {
        for (int i = 0; i < outputsListed_; ++i) {
            const int port = outputs_[outputList_[i]].port;
            if (float* b = client_.buffer(port, frames)) std::memset(b, 0, frames * sizeof(float));
        }
    };
    if (!running_.load(kAcquire)) {
        silence();
        return 0;
    }
    const int32_t B = block_;
    if (frames != static_cast<uint32_t>(B)) {
        silence();
        raiseReset();
        return 0;
    }
    const int64_t t0 = steadyNs();
    const float* in[kMaxChannels];
    float* out[kMaxChannels];
    for (int i = 0; i < inputsListed_; ++i) in[i] = client_.buffer(inputs_[inputList_[i]].port, frames);
    for (int i = 0; i < outputsListed_; ++i) out[i] = client_.buffer(outputs_[outputList_[i]].port, frames);
    bufferSwitch(in, out);
    const int64_t t = steadyNs() - t0;
    lastProcessNs_.store(t, kRelaxed);
    if (t > worstProcessNs_.load(kRelaxed)) worstProcessNs_.store(t, kRelaxed);
    switches_.fetch_add(1, kRelease);
    return 0;
}

// One block of every listed channel between the ports and the rings.
void JackAsioDevice::bufferSwitch(const float* const* in, float* const* out) {
    const int32_t B = block_;
    recordTiming();
    if (inputsListed_ + outputsListed_ > 0) {
        status.blocks = 0;
        status.stalls = 1;
    }
    const int passes = passes_.load(kRelaxed) + 1;
    const int32_t type = sampleType_;
    const bool direct = type == asio::kFloat32LSB;
    const int32_t wp = inputWrite_.load(kRelaxed);
    for (int i = 0; i < inputsListed_; ++i) {
        InputChannel& c = inputs_[inputList_[i]];
        // Orders the readers' last reads before this overwrite.
        for (auto& ring : c.readPos)
            for (auto& p : ring) (void)p.load(kAcquire);
    }
    const int n = std::min(B, kMaxBlock);
    // Each output's writer row and its position, acquired once.
    int32_t written[kMaxChannels];
    int8_t rows[kMaxChannels];
    for (int i = 0; i < outputsListed_; ++i) {
        OutputChannel& c = outputs_[outputList_[i]];
        int32_t w[3];
        for (int r = 0; r < 3; ++r) w[r] = c.writePos[r].load(kAcquire);
        rows[i] = c.row.load(kRelaxed);
        written[i] = rows[i] >= 0 ? w[rows[i]] : 0;
    }
    for (int pass = 0; pass < passes; ++pass) {
        const bool last = pass + 1 == passes;
        for (int i = 0; i < inputsListed_; ++i) {
            InputChannel& c = inputs_[inputList_[i]];
            const float* b = in[i];
            if (b == nullptr) continue;
            const void* device = b;
            if (!direct) {
                // A driver of another type: the port's block in that type.
                unsigned char* s = staging_.get() + stagingStride_ * static_cast<size_t>(i);
                float scaled[kMaxBlock];
                for (int k = 0; k < n; ++k) scaled[k] = b[k] * 32768.0f;
                asio::fromRing(type, scaled, s, n);
                device = s;
            }
            float* r0 = c.ring[0] + wp;
            asio::toRing(type, device, r0, n);
            std::memcpy(c.ring[1] + wp, r0, static_cast<size_t>(n) * sizeof(float));
        }
        for (int i = 0; i < outputsListed_; ++i) {
            OutputChannel& c = outputs_[outputList_[i]];
            float* b = out[i];
            float* ring = c.ring + c.readPos.load(kRelaxed);
            if (b != nullptr) {
                if (direct) {
                    asio::fromRing(type, ring, b, n);
                } else {
                    unsigned char* s =
                        staging_.get() + stagingStride_ * static_cast<size_t>(inputsListed_ + i);
                    asio::fromRing(type, ring, s, n);
                    asio::toRing(type, s, b, n);
                    for (int k = 0; k < n; ++k) b[k] *= 1.0f / 32768.0f;
                }
            }
            if (last) std::memset(ring, 0, static_cast<size_t>(n) * sizeof(float));
        }
    }
    int32_t taken[kMaxChannels];
    for (int i = 0; i < outputsListed_; ++i) {
        OutputChannel& c = outputs_[outputList_[i]];
        int32_t rp = c.readPos.load(kRelaxed) + B;
        if (rp >= ringLength_) rp = 0;
        taken[i] = rp;
        if (rows[i] < 0) continue;
        int32_t lead = written[i] - rp;
        if (lead < 0) lead += ringLength_;
        if (lead >= ringLength_ / 2) lead = 0;  // behind
        lowLead_[rows[i]] = std::min(lowLead_[rows[i]], lead);
    }
    if (--windowLeft_ <= 0) trimLeads(rows, taken);
    for (int i = 0; i < outputsListed_; ++i) outputs_[outputList_[i]].readPos.store(taken[i], kRelease);
    int32_t next = wp + B;
    const bool wrapped = next >= ringLength_;
    if (wrapped) next = 0;
    inputWrite_.store(next, kRelaxed);
    if (inputsListed_ > 0) {
        fill_.store(next, kRelease);
        if (wrapped)
            for (int i = 0; i < inputsListed_; ++i)
                for (auto& ring : inputs_[inputList_[i]].wrap)
                    for (auto& w : ring) w.store(1, kRelease);
    }
    for (AutoResetEvent& e : events_) e.set();
}

// The window's end: when the low-latency row's least lead was a block or
// more above its latency, each of its channels skips the surplus blocks.
// Only that row: its writer's blocks are at most 256 frames, so a window
// always holds its least lead; the buffered rows' writers may write larger
// blocks, and they keep a lead an underrun gave them.
void JackAsioDevice::trimLeads(const int8_t* rows, int32_t* next) {
    const int32_t B = std::max(block_, 1);
    windowLeft_ = std::max<int32_t>(1, (kLeadWindow + B - 1) / B);
    for (int r = 0; r < 3; ++r) {
        const int32_t low = std::exchange(lowLead_[r], INT32_MAX);
        if (r != kTrimmedRow) continue;
        const int32_t target = std::max(latencies_[r], B);
        // INT32_MAX: no channel of the row written.
        const int32_t skip = low != INT32_MAX && low >= target + B ? (low - target) / B * B : 0;
        if (skip == 0) continue;
        trims_.fetch_add(1, kRelaxed);
        for (int i = 0; i < outputsListed_; ++i) {
            if (rows[i] != r) continue;
            float* ring = outputs_[outputList_[i]].ring;
            int32_t rp = next[i];
            for (int32_t left = skip; left > 0;) {
                const int32_t k = std::min(left, ringLength_ - rp);
                std::memset(ring + rp, 0, static_cast<size_t>(k) * sizeof(float));
                left -= k;
                rp += k;
                if (rp >= ringLength_) rp = 0;
            }
            next[i] = rp;
        }
    }
}

void JackAsioDevice::bufferSizeChanged(uint32_t frames) {
    if (static_cast<int32_t>(frames) != openBlock_.load(kRelaxed)) raiseReset();
}

void JackAsioDevice::sampleRateChanged(uint32_t rate) {
    if (running() && static_cast<float>(rate) != openRate_.load(kRelaxed)) raiseReset();
}

void JackAsioDevice::xrun() {
    const int64_t now = steadyNs();
    const auto k = static_cast<size_t>(xrunNext_.fetch_add(1, kRelaxed) % (kXrunBurst + 1));
    // The oldest of the latest kXrunBurst + 1 xruns, replaced by this one.
    const int64_t oldest = xruns_[k].exchange(now, kRelaxed);
    if (oldest != 0 && now - oldest < 1000000000) raiseReset();
}

void JackAsioDevice::shutdown() {
    running_.store(false, kRelease);
    stalls_.store(kStallLimit + 1, kRelaxed);
    shutdown_.store(true, kRelease);
    raiseReset();
    wakeReaders();
}

// ---- the slot readers and writers ---------------------------------------------------

int32_t JackAsioDevice::available(int c, int ring, int row) {
    InputChannel& ch = inputs_[c];
    int32_t rp = ch.readPos[ring][row].load(kRelaxed);
    const int32_t fill = fill_.load(kAcquire);
    if (ch.wrap[ring][row].load(kAcquire) == 0) return std::max(fill - rp, 0);
    // Unread: rp to the end and the start up to fill.
    if (ringLength_ - rp + fill > ringLength_ - 2 * std::max(block_, 1)) {
        // Nearly lapped: on at the newest block.
        rp = fill;
        ch.wrap[ring][row].store(0, kRelaxed);
        ch.readPos[ring][row].store(rp, kRelease);
        return 0;
    }
    return ringLength_ - rp;
}

void JackAsioDevice::readBlock(int row, const int32_t (&pair)[2], int frames, int ring, float* destination) {
    if (resetRequested()) return;
    if (!running()) {
        if (idleCalls_.fetch_add(1, kRelaxed) % 9999 == 9998)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        return;
    }
    if (row < 0 || row > 1 || ring < 0 || ring > 1 || frames <= 0 || destination == nullptr) return;
    auto usable = [&](int32_t c) { return c >= 0 && c < kMaxChannels && inputs_[c].ring[ring] != nullptr; };
    const int32_t left = pair[0];
    const int32_t right = pair[1] == left ? -1 : pair[1];
    if (!usable(left) || (right >= 0 && !usable(right))) return;
    const int sides = right >= 0 ? 2 : 1;
    const int32_t ch[2] = {left, right};
    int done = 0, waits = 0;
    while (done < frames) {
        if (resetRequested() || !running()) return;
        int32_t n = frames - done;
        int empty = -1;
        for (int s = 0; s < sides; ++s) {
            const int32_t a = available(ch[s], ring, row);
            if (a == 0 && empty < 0) empty = s;
            n = std::min(n, a);
        }
        if (empty >= 0) {
            if (waits == kMaxWaits) {
                stalls_.fetch_add(1, kRelaxed);
                return;
            }
            ++waits;
            if (inputs_[ch[empty]].wrap[ring][row].load(kAcquire) == 0)
                event(ring, row, empty).wait_for(kWaitMs);
            continue;
        }
        float* d = destination + 2 * static_cast<size_t>(done);
        for (int s = 0; s < sides; ++s) {
            InputChannel& c = inputs_[ch[s]];
            int32_t rp = c.readPos[ring][row].load(kRelaxed);
            const float* src = c.ring[ring] + rp;
            for (int32_t i = 0; i < n; ++i) d[2 * i + s] = src[i];
            if (sides == 1)
                for (int32_t i = 0; i < n; ++i) d[2 * i + 1] = d[2 * i];
            rp += n;
            if (rp >= ringLength_) {
                rp = 0;
                c.wrap[ring][row].store(0, kRelaxed);
            }
            c.readPos[ring][row].store(rp, kRelease);
        }
        done += n;
    }
    stalls_.store(0, kRelaxed);
}

float JackAsioDevice::readSample(int row, int32_t channel, int ring) {
    if (resetRequested()) return 0.0f;
    if (!running()) {
        if (idleCalls_.fetch_add(1, kRelaxed) % 9999 == 9998)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        return 0.0f;
    }
    if (row < 0 || row > 1 || ring < 0 || ring > 1 || channel < 0 || channel >= kMaxChannels) return 0.0f;
    InputChannel& c = inputs_[channel];
    if (c.ring[ring] == nullptr) return 0.0f;
    for (int waits = 0; available(channel, ring, row) == 0; ++waits) {
        if (waits == kMaxWaits) {
            stalls_.fetch_add(1, kRelaxed);
            return 0.0f;
        }
        if (c.wrap[ring][row].load(kAcquire) == 0) event(ring, row, 0).wait_for(kWaitMs);
        if (resetRequested() || !running()) return 0.0f;
    }
    int32_t rp = c.readPos[ring][row].load(kRelaxed);
    const float v = c.ring[ring][rp];
    if (++rp >= ringLength_) {
        rp = 0;
        c.wrap[ring][row].store(0, kRelaxed);
    }
    c.readPos[ring][row].store(rp, kRelease);
    return v;
}

void JackAsioDevice::writeSample(int row, int32_t channel, float value) {
    if (!running() || row < 0 || row > 2 || channel < 0 || channel >= kMaxChannels) return;
    OutputChannel& c = outputs_[channel];
    if (c.ring == nullptr) return;
    // Orders this write after the driver's clearing of the block.
    const int32_t rp = c.readPos.load(kAcquire);
    int32_t wp = c.writePos[row].load(kRelaxed);
    const int32_t B = std::max(block_, 1);
    int32_t ahead = wp - rp;
    if (ahead < 0) ahead += ringLength_;
    // Inside the block the driver takes next or behind it: on by whole
    // blocks to the one after it (so the writer's blocks stay in the
    // driver's phase).
    if (ahead < B || ahead >= ringLength_ / 2) {
        const int32_t lead = ahead >= ringLength_ / 2 ? ahead - ringLength_ : ahead;
        wp += (2 * B - 1 - lead) / B * B;
        if (wp >= ringLength_) wp -= ringLength_;
    }
    if (c.row.load(kRelaxed) != row) c.row.store(static_cast<int8_t>(row), kRelaxed);
    c.ring[wp] = value;
    if (++wp >= ringLength_) wp = 0;
    c.writePos[row].store(wp, kRelease);
}

bool JackAsioDevice::inputFill(int row, int32_t channel, float& length, float& level) {
    if (!running() || row < 0 || row > 1 || channel < 0 || channel >= kMaxChannels || rate_ <= 0.0f) {
        length = 1.0f;
        level = 1.0f;
        return false;
    }
    length = static_cast<float>(ringLength_) / rate_;
    level =
        static_cast<float>(fill_.load(kAcquire) - inputs_[channel].readPos[0][row].load(kAcquire)) / rate_;
    if (level < 0.0f) level += length;
    return true;
}

bool JackAsioDevice::outputFill(int row, int32_t channel, float& length, float& level) {
    if (!running() || row < 0 || row > 2 || channel < 0 || channel >= kMaxChannels) {
        length = 1.0f;
        level = 1.0f;
        return false;
    }
    const OutputChannel& c = outputs_[channel];
    length = static_cast<float>(latencies_[row]);
    int32_t d = c.writePos[row].load(kAcquire) - c.readPos.load(kAcquire);
    if (d < 0) d += ringLength_;
    level = std::min(static_cast<float>(d), 2.0f * length);
    return true;
}

}  // namespace brevant
