// PPeq: a whole equaliser curve as one element.  Each band is its own
// settings value (key: the element's key and the band frequency) and its own
// host parameter.  The store-to-engine pass copies the band values, count,
// gain, marker and change counter into the engine's curve record.
#pragma once

#include "params/display_sources.h"
#include "params/param.h"

namespace brevant {

class OldSamples;

// A curve as the element keeps it (value, default, second default, stored copy).
struct PeqBands {
    static constexpr int kMaxBands = 256;
    float values[kMaxBands] = {};
    int32_t firstParam = 9;    // display range
    int32_t secondParam = -1;  // point count
    int32_t changeCounter = 0;
    uint8_t flag = 0;
    int32_t count = kMaxBands;
    float gainDb = 0.0f;
    int32_t marker = -2;  // -1 minimum, 1 maximum, else average
};

// What the constructor reads of the engine's curve record.
struct PeqSource {
    const float* values = nullptr;  // `count` band values (null: all 0)
    int32_t count = PeqBands::kMaxBands;
    int32_t firstParam = 9;
    int32_t secondParam = -1;
    uint8_t flag = 0;
    int32_t marker = -2;
};

// Samples a curve along frequency (the engine's band-curve routine).
struct BandCurveBuilder {
    virtual void buildBandCurve(const PeqBands& curve, float maxFrequency, int32_t points, float* out,
                                uint8_t mode) const = 0;

protected:
    ~BandCurveBuilder() = default;
};

// Frequency of band j of n: 10 x 2400^(j / n) Hz, in single precision.
float peqBandFrequency(int32_t j, int32_t n);

class PPeq : public Param {
public:
    // The band count is the source's, limited to 0..256.
    PPeq(TextArea* area, int32_t id, uint8_t noSlopeLimit, const PeqSource& source, int64_t extra,
         const HostNames& names, const char* section, const char* key, const LabelSet& captions);

    void resetTo(int kind) override;
    bool isHostParameter() const override;
    int storedValueCount() const override { return count_; }
    int hostValueCount() const override { return count_; }
    // "<key> <f> Hz" with f the band frequency rounded to whole Hz; a band
    // whose whole Hz repeat the previous band's gets as many decimals as make
    // its key unique ("PEQ 10.3 Hz").
    const char* settingsKey(int j) override;
    // The whole-Hz key older writers used, where it differs from settingsKey.
    const char* legacySettingsKey(int j) override;
    const char* valueToText(int j) override;  // "%.7f", trailing zeros removed
    void valueFromText(int j, const char* text) override;
    float getNormalized(int j) const override;    // band x 0.03125, limited to [0, 1]
    void setNormalized(int j, float x) override;  // band := 32 x
    const char* displayText() override;           // "peq"

    virtual void setBands(const float* values);
    virtual int32_t displayRange() const { return firstParam_; }

    void setBand(int32_t i, float x);
    float band(int32_t i) const;
    void setGainDb(float db);
    // A consistent copy of the current curve for the store pass.
    PeqBands curve() const;
    int32_t bandCount() const { return count_; }
    int32_t changeCounter() const { return counter_; }
    float gainDb() const { return gainDb_; }
    int32_t marker() const { return marker_; }
    int32_t pointCount() const { return pointCount_; }
    uint8_t sourceFlag() const { return sourceFlag_; }
    uint8_t noSlopeLimit() const { return mode_; }
    // The engine stage the curve shapes (the display binding; null: none).
    void setSource(PeqDisplaySource* source) { source_ = source; }
    PeqDisplaySource* source() const { return source_; }
    // The band meter's ring: the source's, else the one set here (null: none).
    OldSamples* meterRing() const { return source_ != nullptr ? source_->meterRing() : meterRing_; }
    void setMeterRing(OldSamples* ring) { meterRing_ = ring; }
    // The source's point count (0 without a source).
    int32_t enginePointCount() const { return source_ != nullptr ? source_->pointCount() : 0; }
    int64_t extraNumber() const { return extra_; }
    const PeqBands& defaultCurve() const { return default_; }
    const PeqBands& storedCurve() const { return stored_; }
    // Point count used: the element's own when >= 1, else `count`.
    int32_t sampleCurve(float maxFrequency, int32_t count, float* out, const BandCurveBuilder& builder) const;

private:
    bool validBand(int j) const { return j >= 0 && j < count_; }
    // Whole-Hz frequency of band j.
    int32_t wholeHz(int j) const;

    int32_t count_;
    Relaxed<float> values_[PeqBands::kMaxBands];
    Relaxed<int32_t> counter_{0};
    Relaxed<float> gainDb_{0.0f};
    int32_t marker_;
    PeqBands default_;
    PeqBands second_;
    PeqBands stored_;
    int32_t firstParam_;
    int32_t pointCount_;
    uint8_t mode_;
    uint8_t sourceFlag_;
    char keyText_[kNameStorage + 32] = {};  // the key and " <frequency> Hz"
    char legacyKeyText_[kNameStorage + 32] = {};
    int64_t extra_;
    OldSamples* meterRing_ = nullptr;
    PeqDisplaySource* source_ = nullptr;
};

}  // namespace brevant
