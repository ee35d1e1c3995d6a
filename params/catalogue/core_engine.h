// The catalogue's view of a ProcessorCore: the processing section's engine
// and the configuration section's values.  Lives in its own target
// (params_catalogue_core) so that the catalogue itself builds without the
// engine's stages.
#pragma once

#include <cstring>

#include "core/processor_core.h"
#include "params/catalogue/configuration_section.h"
#include "params/catalogue/processing_engine.h"
#include "platform/threads/affinity.h"

namespace brevant {

// The core's RDS data: identification and the two texts live there; the
// flags and frequencies the RDS data does not hold yet stay in the mirror.
class CoreRdsAccess : public RdsAccess {
public:
    // Keeps a reference only, so the core must outlive this object.
    explicit CoreRdsAccess(ProcessorCore& core) : core_(core) {}

    // The mirror is copied first and the live values are laid over it; in the opposite order the
    // copy would wipe them out. If the core has no RDS data, the caller receives the mirror as it
    // stands.
    void read(RdsValues& out) override {
        out = mirror_;
        if (RdsData* rds = core_.rds.get()) {
            out.pi = rds->pi;
            out.ps = rds->getPs();
            out.radioText = rds->getRadioText();
            out.ms = rds->music != 0;
            out.rtEnabled = rds->rtEnabled != 0;
        }
    }
    // The field decides which part of v is used, and index matters for kAf alone. PI, both texts,
    // the music flag and the RT switch go only to the RDS data; without it they are dropped and
    // the mirror stays unchanged.
    void write(RdsField field, int32_t index, const RdsValues& v) override {
        RdsData* rds = core_.rds.get();
        switch (field) {
            case RdsField::kPi:
                if (rds != nullptr) rds->pi = v.pi;
                break;
            case RdsField::kPs:
                if (rds != nullptr) rds->setPs(v.ps.c_str(), true, false);
                break;
            case RdsField::kRadioText:
                if (rds != nullptr) rds->setRadioText(v.radioText.c_str(), true, false);
                break;
            case RdsField::kMs:
                if (rds != nullptr) rds->music = v.ms ? 1 : 0;
                break;
            case RdsField::kRtEnabled:
                if (rds != nullptr) rds->rtEnabled = v.rtEnabled ? 1 : 0;
                break;
            case RdsField::kAf:
                // Stores one entry of the list per call. Indexes outside 0 to 24 are ignored.
                if (index >= 0 && index < 25) mirror_.af[static_cast<size_t>(index)] = v.af[static_cast<size_t>(index)];
                break;
            // All remaining fields are taken from v at once, not just the one named, so v should
            // come from a preceding read(); a freshly built value would reset the others.
            default: {
                // Kept here until the RDS data grows these fields.
                const auto af = mirror_.af;
                // Set aside because v carries its own copies of the texts and the frequency list.
                // Restoring them means the list changes only through kAf and live texts do not
                // leak into the mirror.
                const std::string ps = mirror_.ps, rt = mirror_.radioText;
                mirror_ = v;
                mirror_.af = af;
                mirror_.ps = ps;
                mirror_.radioText = rt;
                break;
            }
        }
    }

private:
    ProcessorCore& core_;
    // Backs the fields the RDS data does not hold and supplies read() with its starting values.
    RdsValues mirror_;
};

// Serves two interfaces in different ways. Processing accessors return references into the core,
// so a change acts on it at once. Configuration values are a copy: edits reach the core only with
// pushConfiguration(), and pullConfiguration() overwrites unpushed edits in the fields it covers.
class CoreEngine : public ProcessingEngine, public ConfigurationEngine {
public:
    // Pulling here fills the mirror from the core, so that an early push writes back the core's
    // own values instead of the mirror's defaults.
    explicit CoreEngine(ProcessorCore& core) : core_(core), rds_(core) { pullConfiguration(); }

    StageSettings& stageSettings() override { return core_.settings; }
    CoreValue<float>& relativeNonFmLoudness() override { return core_.config.relativeNonFmLoudness; }
    CoreValue<float>& preAmplifier() override { return core_.config.preAmplifier; }
    CoreValue<float>& postAmplifier() override { return core_.config.postAmplifier; }
    CoreValue<uint8_t>& afterDeclipper() override { return core_.config.afterDeclipper; }
    // The core's name for this switch is atStartOfProcessing.
    CoreValue<uint8_t>& phaseRotationEarly() override { return core_.config.atStartOfProcessing; }
    CoreValue<uint8_t>& allPhaseEffects() override { return core_.config.allPhaseEffects; }
    CoreValue<uint8_t>& stereoEnhancements() override { return core_.config.stereoEnabled; }
    // The first of the analysis set's four switches that start at 1.
    CoreValue<uint8_t>& postAmplifierLimit() override { return core_.analysis->switches[0]; }
    // Taken from the mirror; neither pull nor push touches it, so it changes only through
    // configurationValues().
    uint8_t deprecatedShown() const override { return values_.deprecatedShown ? 1 : 0; }
    // The multiband AGC stages are not built yet: nothing to hand over.
    void updateAgcCoefficient() override {}

    // Gives write access to the mirror; call pushConfiguration() afterwards to make edits take
    // effect.
    ConfigurationValues& configurationValues() override { return values_; }
    // Points to a member, so it is never null, stays owned by this object and must not be deleted.
    RdsAccess* rdsAccess() override { return &rds_; }

    // The values the core holds itself; the rest stay in the mirror.
    void pullConfiguration() override {
        const CoreConfig& c = core_.config;
        // Flags are numbers in the core and booleans here: a stored 2 is pulled as true and pushed
        // back as 1.
        values_.bypass = c.bypass != 0;
        values_.blockExponent = c.blockExponent;
        values_.webPort = c.webRemotePort;
        values_.refreshAuto = c.refreshAuto != 0;
        values_.pollEnabled = c.pollStsEnabled != 0;
        values_.calEnabled = c.fmCalibration != 0;
        values_.extraFmEmphasis = c.extraFmEmphasis != 0;
        for (int k = 0; k < 2; ++k) {
            values_.scaOn[k] = c.scaEnabled[k] != 0;
            values_.scaLevel[k] = c.scaVolume[k];
            values_.scaHz[k] = c.scaFrequency[k];
        }
        values_.scaLowpassHz = c.scaLowpass;
        for (int i = 0; i < CpuAffinityTable::kPlaces; ++i) {
            // Arrives already split into code and mask; the push has to pack the two again.
            const AffinitySetting a = core_.affinity.at(i);
            values_.affinityCode[static_cast<size_t>(i)] = a.code;
            values_.affinityMask[static_cast<size_t>(i)] = a.mask;
        }
        // Without a link the three values keep what they held before.
        if (core_.uecpLink) {
            values_.uecp.port = core_.uecpLink->port;
            values_.uecp.enabled = core_.uecpLink->enabled != 0;
            // Derived from the client count, so it is for display only and is the one pulled value
            // that is not pushed back.
            values_.uecp.connected = core_.uecpLink->clients > 0;
        }
        if (core_.analysis) {
            // The four positions are x, y, width and height, in the same order as in the push.
            values_.windowX = core_.analysis->positions[0];
            values_.windowY = core_.analysis->positions[1];
            values_.windowWidth = core_.analysis->positions[2];
            values_.windowHeight = core_.analysis->positions[3];
        }
    }
    // The counterpart of pullConfiguration(), field for field. A value added to only one of them
    // would either be lost on the next pull or overwrite the core with something never read from
    // it.
    void pushConfiguration() override {
        CoreConfig& c = core_.config;
        c.bypass = values_.bypass ? 1 : 0;
        c.blockExponent = values_.blockExponent;
        c.webRemotePort = values_.webPort;
        c.refreshAuto = values_.refreshAuto ? 1 : 0;
        c.pollStsEnabled = values_.pollEnabled ? 1 : 0;
        c.fmCalibration = values_.calEnabled ? 1 : 0;
        c.extraFmEmphasis = values_.extraFmEmphasis ? 1 : 0;
        for (int k = 0; k < 2; ++k) {
            c.scaEnabled[k] = values_.scaOn[k] ? 1 : 0;
            c.scaVolume[k] = values_.scaLevel[k];
            c.scaFrequency[k] = values_.scaHz[k];
        }
        c.scaLowpass = values_.scaLowpassHz;
        for (int i = 0; i < CpuAffinityTable::kPlaces; ++i) {
            AffinitySetting a;
            a.code = values_.affinityCode[static_cast<size_t>(i)];
            a.mask = values_.affinityMask[static_cast<size_t>(i)];
            // The table stores code and mask as one packed entry, so both must be set before
            // packing.
            core_.affinity.entries[static_cast<size_t>(i)] = a.packed();
        }
        // The link and the analysis set are optional; edits to their values stay in the mirror
        // while they are absent.
        if (core_.uecpLink) {
            core_.uecpLink->port = values_.uecp.port;
            core_.uecpLink->enabled = values_.uecp.enabled ? 1 : 0;
        }
        if (core_.analysis) {
            core_.analysis->positions[0] = values_.windowX;
            core_.analysis->positions[1] = values_.windowY;
            core_.analysis->positions[2] = values_.windowWidth;
            core_.analysis->positions[3] = values_.windowHeight;
        }
    }

    ProcessorCore& core() { return core_; }

private:
    // Not owned; the core must live longer than the engine and its RDS access, which refers to the
    // same core.
    ProcessorCore& core_;
    ConfigurationValues values_;
    CoreRdsAccess rds_;
};

}  // namespace brevant
