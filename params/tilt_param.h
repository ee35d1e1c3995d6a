// PTilt: the tilt-correction time constant of the sound-card input, in
// seconds, shown in microseconds; its slider runs from disabled (+-5 s) in
// the middle to 5 ms at either end.
#pragma once

#include <cstddef>

#include "params/float_params.h"

namespace brevant {

// What a linked tilt element asks of its engine stage: the difference tilt in
// seconds (the stage stores it too).  The tilt stage implements it.
struct TiltDifference {
    virtual float differenceTilt() = 0;

protected:
    ~TiltDifference() = default;
};

// The time text of t seconds: signed microseconds with ',' as thousands
// separator and " " + the micro sign (byte 0xB5), or "DISABLED" when |t| > 4.5.
// At most 15 characters.  Returns out.
char* tiltTimeText(char* out16, float t);

class PTilt : public PFloat {
public:
    // A PFloat over -range..range with curve 1 and display multiplier 1.
    PTilt(TextArea* area, int32_t id, float range, float hostScale, float def, int32_t decimals,
          const HostNames& names, const char* section, const char* key, const LabelSet& captions,
          TiltDifference* stage);

    // Without a stage: the caption with the time text of the value.  With a
    // stage: the time text of the stage's difference tilt, then the value's.
    const char* lineText(int b, int n) override;
    float toSliderPosition() const override;
    float sliderSteps() const override { return 10000.0f; }
    void fromSliderPosition(float x) override;
    // The edit field starts empty; typed seconds follow the PFloat rule.
    const char* formatForEdit(int b, int n) override;

    Param* setEngineObject(const void* object) override;
    TiltDifference* stage() const { return stage_; }
    // The typed form of setEngineObject.
    PTilt* setStage(TiltDifference* stage) {
        stage_ = stage;
        return this;
    }

private:
    TiltDifference* stage_;
};

}  // namespace brevant
