#include "core/chain/chain_steps.h"

#include <algorithm>
#include <array>
#include <vector>

namespace brevant {

namespace {

#define BLOCK(member) [](const StageSettings& s) -> const void* { return &s.member; }
#define LABEL(code) "Chain_HQ PC " code

using K = StepKind;
using L = LabelStore;
using W = StepWork;
using P = PerWorker;
using CS = ChainSettings;

constexpr ChainStep group(int8_t k) {
    return {"", "", K::Group, L::None, k};
}

constexpr ChainStep helper(const char* code, W work, L store = L::None) {
    ChainStep s{code, LABEL(""), K::Helper, store};
    s.work = work;
    return s;
}

// clang-format off
const ChainStep kSteps[] = {
    // ---- input part ----
    {"IN", LABEL("IN"), K::Helper, L::Always, 0, -1, nullptr, 0, P::None, nullptr, nullptr, false, W::ClaimIncoming},
    group(2),
    {"ANAL FM DE", LABEL("ANAL FM DE"), K::Step, L::WhenRun, 0, -1, &CS::deemphasisAnalysisOn, 1, P::None, "Emphasis", BLOCK(emphasis3), true},
    {"PN", LABEL("PN"), K::Step, L::WhenRun, 0, 0, &CS::noiseReductionOn, 2, P::None, "Pnr", BLOCK(noiseRemover), true},
    {"DC", LABEL("DC"), K::Step, L::Always, 0, 1, &CS::declipOn, 4, P::None, "DeclipperWrapper", BLOCK(declip), true},
    group(4),
    {"DQ", LABEL("DQ"), K::Step, L::Always, 0, 2, &CS::declip2On, 6, P::None, "DeclipperWrapper", BLOCK(dequantizer), true},
    group(5),
    {"PN2", LABEL("PN2"), K::Step, L::Always, 0, 0, &CS::noiseReductionOn, 2, P::None, "Pnr", BLOCK(noiseRemover), true},
    group(6),
    {"DL", LABEL("DL"), K::Step, L::Always, 0, 3, &CS::delossifierOn, 7, P::None, "DeLossifier", BLOCK(delossifier), true},
    group(7),
    {"DL", LABEL("DL"), K::SubStep, L::None, 0, 3, &CS::delossifierShortOn, 0, P::TrebleRestore, "RariDuDeriDuda", BLOCK(holeFiller), true},
    group(9),
    {"FH", LABEL("FH"), K::Step, L::WhenRun, 0, 6, &CS::fmHissOn, 11, P::None, "FmHiss", BLOCK(fmHiss), true},
    {"NG ETC", LABEL("NG ETC"), K::Step, L::Always, 0, 6, &CS::noiseGateOn, 12, P::None, "Multiband2", BLOCK(noiseGate), true},
    helper("NG ETC", W::ReleaseIncoming),
    group(10),
    // ---- main part ----
    helper("II", W::MainEntry),
    {"II", LABEL("II"), K::Step, L::Always, 0, 21, &CS::highpassIirOn, 8, P::None, "OutputFilterIIR", BLOCK(iirFilter), true},
    {"II", LABEL("II"), K::SubStep, L::None, 0, 8, &CS::phaseRotatorIirOn, 10, P::None, "PhaseRotationIIR", BLOCK(phaseRotationIir), true},
    helper("II", W::PreAmplifier),
    group(15),
    {"PR ETC", LABEL("PR ETC"), K::Step, L::Always, 0, 8, &CS::phaseRotatorEarlyOn, 13, P::None, "PhaseRotation", BLOCK(phaseRotation), true},
    {"PR ETC", LABEL("PR ETC"), K::SubStep, L::None, 0, 21, &CS::lowpassBeforeProcessing, 14, P::None, "OutputFilter", BLOCK(outputFilter), true},
    {"ST", LABEL("ST"), K::Step, L::Always, 0, 13, &CS::stereoFirstOn, 17, P::None, "Stereo", BLOCK(stereo), true},
    {"ST", LABEL("ST"), K::SubStep, L::None, 0, 12, &CS::stereoBoostOn, 19, P::None, "StereoBoostWrapper", BLOCK(stereoBoost), true},
    {"ST", LABEL("ST"), K::SubStep, L::None, 0, 13, &CS::stereoSecondOn, 18, P::None, "Stereo", BLOCK(stereo2), true},
    {"SD", LABEL("SD"), K::Step, L::WhenRun, 0, 14, &CS::stereoDelayOn, 20, P::None, "StereoDelay", BLOCK(stereoDelay), true},
    {"DL", LABEL("DL"), K::Step, L::Always, 0, 15, &CS::channelDelayOn, 21, P::None, "ChannelDelay", BLOCK(channelDelay), true},
    group(16),
    {"ND", LABEL("ND"), K::Step, L::Always, 0, 7, &CS::ravodudUrudezorOn, 22, P::None, "Multiband3", BLOCK(ravodudUrudezor), true},
    group(17),
    {"PE", LABEL("PE"), K::Step, L::Always, 0, 9, &CS::phaseEqualizerOn, 25, P::None, "PhaseEqualizer", BLOCK(phaseEqualizer), true},
    helper("PE", W::Interleave),
    {"AG", LABEL("AG"), K::Step, L::WhenRun, 0, 10, &CS::agcOn, 23, P::None, "AgcMultiband", BLOCK(inputAgc), true},
    {"ICN1", LABEL("ICN1"), K::Helper, L::Always, 0, -1, nullptr, 0, P::None, nullptr, BLOCK(equalizer), false, W::IncomingCopy},
    {"AG2", LABEL("AG2"), K::Step, L::Always, 0, 10, &CS::bassAgcOn, 24, P::None, "AgcBass", BLOCK(bassAgc), true},
    helper("AG2", W::Deinterleave),
    {"AG-C", LABEL("AG-C"), K::Step, L::WhenRun, 0, 11, &CS::postAgcCompressorOn, 26, P::None, "Compressor", BLOCK(compressorB), true},
    {"AG-C2", LABEL("AG-C2"), K::Step, L::Always, 0, 11, &CS::postAgcCompressor2On, 27, P::None, "Compressor2", BLOCK(compressorB2), true},
    group(18),
    helper("EQ", W::CopyEqualizerGain),
    {"EQ", LABEL("EQ"), K::Step, L::WhenRun, 0, 16, &CS::equalizerOn, 28, P::None, "Equalizer", BLOCK(equalizer), true},
    {"MB2", LABEL("MB2"), K::Step, L::WhenRun, 0, 19, &CS::multiband2On, 32, P::None, "Multiband2", BLOCK(multiband10), true},
    {"VRUV0", LABEL("VRUV0"), K::Step, L::WhenRun, 0, 17, nullptr, 29, P::None, "VezoRuva", BLOCK(trueBass), true},
    {"ZVEV0", LABEL("ZVEV0"), K::Step, L::Always, 0, 18, nullptr, 30, P::None, "RariDuDeriDuda", BLOCK(absoluteHighs), true},
    group(19),
    {"MB3", LABEL("MB3"), K::Step, L::Always, 0, 19, &CS::multiband3On, 33, P::None, "Multiband3", BLOCK(multiband3), true},
    group(20),
    {"VRUV1", LABEL("VRUV1"), K::Step, L::WhenRun, 0, 17, nullptr, 29, P::None, "VezoRuva", BLOCK(trueBass), true},
    {"ZVEV1", LABEL("ZVEV1"), K::Step, L::Always, 0, 18, nullptr, 30, P::None, "RariDuDeriDuda", BLOCK(absoluteHighs), true},
    {"MB3", LABEL("MB3"), K::SubStep, L::None, 0, 20, &CS::multiband5On, 34, P::None, "Multiband3", BLOCK(multiband5), true},
    group(21),
    {"VRUV2", LABEL("VRUV2"), K::Step, L::WhenRun, 0, 17, nullptr, 29, P::None, "VezoRuva", BLOCK(trueBass), true},
    {"ZVEV2", LABEL("ZVEV2"), K::Step, L::WhenRun, 0, 18, nullptr, 30, P::None, "RariDuDeriDuda", BLOCK(absoluteHighs), true},
    {"LP ETC", LABEL("LP ETC"), K::Step, L::Always, 0, 21, nullptr, 15, P::None, "OutputFilter", BLOCK(outputFilter), true},
    {"LP ETC", LABEL("LP ETC"), K::SubStep, L::None, 0, 22, &CS::bassBoostOn, 35, P::None, "BassBoost", BLOCK(bassBoost), true},
    {"LP ETC", LABEL("LP ETC"), K::SubStep, L::None, 0, 21, nullptr, 36, P::None, "OutputFilter", BLOCK(outputFilter), true},
    group(22),
    {"412-1", LABEL("412-1"), K::Step, L::WhenRun, 0, -1, &CS::bs412On, 38, P::None, "BS412", BLOCK(bs412), true},
    {"SB1", LABEL("SB1"), K::Step, L::Always, 0, 23, &CS::singlebandOn, 39, P::None, "SinglebandFinalAgc", BLOCK(finalAgc), true},
    {"SB1", LABEL("SB1"), K::SubStep, L::None, 0, 23, &CS::singlebandOn, 40, P::None, "Singleband", BLOCK(singleband), true},
    {"SB2", LABEL("SB2"), K::Step, L::WhenRun, 0, 23, &CS::singleband2On, 41, P::None, "Compressor", BLOCK(compressorA), true},
    {"ICN2", LABEL("ICN2"), K::Step, L::WhenRun, 0, 23, &CS::singleband2SecondKind, 42, P::None, "Compressor2", BLOCK(compressorA2), true},
    {"ILDP", LABEL("ILDP"), K::Step, L::Always, 0, 24, &CS::bassProtectionOn, 43, P::None, "ImprovedLoudnessDistortionProtection", BLOCK(bassProtection), true},
    helper("ILDP", W::ClaimOutgoing),
    {"ICN3", LABEL("ICN3"), K::Step, L::WhenRun, 0, -1, nullptr, 56, P::None, "Clip", BLOCK(clip), true},
    helper("ICN3", W::ReleaseCopy),
    // ---- output section ----
    {"LP2 ETC", LABEL("LP2 ETC"), K::Step, L::Always, 0, 21, nullptr, 37, P::None, "OutputFilter", BLOCK(outputFilter), true},
    {"LP2 ETC", LABEL("LP2 ETC"), K::SubStep, L::None, 0, 8, &CS::phaseRotatorLateOn, 13, P::None, "PhaseRotation", BLOCK(phaseRotation), true},
    {"LP2 ETC", LABEL("LP2 ETC"), K::Helper, L::None, 0, -1, nullptr, 44, P::None, "Emphasis", BLOCK(emphasis1), true, W::EmphasisSetup},
    {"ES", LABEL("ES"), K::Step, L::Always, 0, 24, &CS::advancedClipperOn, 53, P::None, "SmartDeesser", BLOCK(smartDeesser), true},
    {"ES", LABEL("ES"), K::SubStep, L::None, 0, 24, &CS::advancedClipperOn, 52, P::None, "AgcDeesser", BLOCK(agcDeesser), true},
    group(23),
    {"FC", LABEL("FC"), K::Step, L::WhenRun, 0, 24, nullptr, 54, P::None, "FinalClipper", BLOCK(finalLimiter), true},
    {"412-2", LABEL("412-2"), K::Step, L::WhenRun, 0, -1, &CS::bs412On, 38, P::None, "BS412", BLOCK(bs412), true},
    {"C/L", LABEL("C/L"), K::Helper, L::Always, 0, -1, nullptr, 0, P::None, nullptr, nullptr, false, W::OutputStart},
    {"", "", K::Post, L::None, 24},
    {"C/L", LABEL("C/L"), K::SubStep, L::None, 0, -1, nullptr, 0, P::PassLowpass, "OutputFilter", BLOCK(outputFilter), true, W::None, true},
    {"C/L", LABEL("C/L"), K::SubStep, L::None, 0, -1, nullptr, 0, P::Stereo2, "Stereo", BLOCK(stereo2), true, W::None, true},
    {"C/L", LABEL("C/L"), K::SubStep, L::None, 0, -1, &CS::extraLoudnessOn, 0, P::Pre, "Emphasis", BLOCK(emphasis1), true, W::None, true},
    {"C/L", LABEL("C/L"), K::SubStep, L::None, 0, -1, &CS::deesserOn, 0, P::Multipath, "Stereo", BLOCK(multipathStereo), true, W::None, true},
    {"C/L", LABEL("C/L"), K::SubStep, L::None, 0, -1, &CS::deesserOn, 0, P::Clip, "Clip", BLOCK(clip), true, W::None, true},
    {"C/L", LABEL("C/L"), K::SubStep, L::None, 0, -1, nullptr, 0, P::TxLowpass, "OutputFilter", BLOCK(outputFilter), true, W::None, true},
    {"C/L", LABEL("C/L"), K::SubStep, L::None, 0, -1, nullptr, 0, P::HardLimit, "HardLimit", BLOCK(finalLimiter), true, W::None, true},
    {"C/L", LABEL("C/L"), K::SubStep, L::None, 0, -1, nullptr, 0, P::SideFilter, "OutputFilter", BLOCK(outputFilter), true, W::None, true},
    {"C/L", LABEL("C/L"), K::SubStep, L::None, 0, -1, &CS::extraLoudnessOn, 0, P::De, "Emphasis", BLOCK(emphasis2), true, W::None, true},
    group(25),
    {"END", LABEL("END"), K::Helper, L::Always, 0, -1, nullptr, 47, P::None, "Emphasis", BLOCK(emphasis2), true, W::End},
    group(26),
};

const ChainObject kObjects[kChainObjects] = {
    {1, "Emphasis", BLOCK(emphasis3), true},
    {2, "Pnr", BLOCK(noiseRemover), true},
    {3, "Declip", BLOCK(declip), true},
    {4, "DeclipperWrapper", nullptr, true},
    {5, "Declip", BLOCK(dequantizer), true},
    {6, "DeclipperWrapper", nullptr, true},
    {7, "DeLossifier", BLOCK(delossifier), true},
    {8, "OutputFilterIIR", BLOCK(iirFilter), true},
    {9, "OutputFilterIIR", BLOCK(iirFilter), true},
    {10, "PhaseRotationIIR", BLOCK(phaseRotationIir), true},
    {11, "FmHiss", BLOCK(fmHiss), true},
    {12, "Multiband2", BLOCK(noiseGate), true},
    {13, "PhaseRotation", BLOCK(phaseRotation), true},
    {14, "OutputFilter", nullptr, true},
    {15, "OutputFilter", nullptr, true},
    {16, "OutputFilter", BLOCK(outputFilter2), true},
    {17, "Stereo", BLOCK(stereo), true},
    {18, "Stereo", BLOCK(stereo2), true},
    {19, "StereoBoostWrapper", BLOCK(stereoBoost), true},
    {20, "StereoDelay", BLOCK(stereoDelay), true},
    {21, "ChannelDelay", BLOCK(channelDelay), true},
    {22, "Multiband3", BLOCK(ravodudUrudezor), true},
    {23, "AgcMultiband", BLOCK(inputAgc), true},
    {24, "AgcBass", BLOCK(bassAgc), true},
    {25, "PhaseEqualizer", BLOCK(phaseEqualizer), true},
    {26, "Compressor", BLOCK(compressorB), true},
    {27, "Compressor2", BLOCK(compressorB2), true},
    {28, "Equalizer", BLOCK(equalizer), true},
    {29, "VezoRuva", BLOCK(trueBass), true},
    {30, "RariDuDeriDuda", BLOCK(absoluteHighs), true},
    {31, "Multiband2", BLOCK(highsGate), true},
    {32, "Multiband2", BLOCK(multiband10), true},  // eleven bands, built in place
    {33, "Multiband3", BLOCK(multiband3), true},
    {34, "Multiband3", BLOCK(multiband5), true},
    {35, "BassBoost", BLOCK(bassBoost), true},
    {36, "OutputFilter", nullptr, true},
    {37, "OutputFilter", nullptr, true},
    {38, "BS412", BLOCK(bs412), true},
    {39, "SinglebandFinalAgc", BLOCK(finalAgc), true},
    {40, "Singleband", BLOCK(singleband), true},
    {41, "Compressor", BLOCK(compressorA), true},
    {42, "Compressor2", BLOCK(compressorA2), true},
    {43, "ImprovedLoudnessDistortionProtection", BLOCK(bassProtection), true},
    {44, "Emphasis", BLOCK(emphasis1), true},
    {45, "Emphasis", BLOCK(emphasis1), true},
    {46, "Emphasis", BLOCK(emphasis1), true},
    {47, "Emphasis", BLOCK(emphasis2), true},
    {48, "Emphasis", BLOCK(emphasis2), true},
    {49, "Emphasis", BLOCK(emphasis2), true},
    {50, "Emphasis", BLOCK(emphasis2), true},
    {51, "Emphasis", BLOCK(emphasis2), true},
    {52, "AgcDeesser", BLOCK(agcDeesser), true},
    {53, "SmartDeesser", BLOCK(smartDeesser), true},
    {54, "FinalClipper", BLOCK(finalLimiter), true},
    {55, "Clip", BLOCK(clip), true},
    {56, "Clip", BLOCK(clip), true},
};
// clang-format on

#undef BLOCK
#undef LABEL

}  // namespace

std::span<const ChainStep> chainSteps() {
    return kSteps;
}

std::span<const ChainObject> chainObjects() {
    return kObjects;
}

std::string notBuiltSteps(std::span<const ChainStep> steps) {
    std::vector<std::string> pairs;
    for (const ChainStep& s : steps) {
        if (s.stageClass == nullptr || s.built) continue;
        std::string pair = std::string(s.code) + " " + s.stageClass;
        if (std::find(pairs.begin(), pairs.end(), pair) == pairs.end()) pairs.push_back(std::move(pair));
    }
    if (pairs.empty()) return "none";
    std::string out;
    for (const std::string& p : pairs) {
        if (!out.empty()) out += ", ";
        out += p;
    }
    return out;
}

}  // namespace brevant
