/*
 * Holds two fixed tables, the steps of the processing chain in running order and the objects those
 * steps use, and hands both out as read-only spans. A step row ties a short code to its switch in
 * ChainSettings, its object or per-worker part, the stage class and the settings block the stage
 * reads; group rows between them split the list into numbered sections. One object may serve
 * several steps, so the object table has one row per object, and a compile-time check keeps those
 * rows at their numbers. A further function takes step rows and reports as text which stages are
 * marked as not built.
 */
#include "core/chain/chain_steps.h"

#include <algorithm>
#include <array>
#include <vector>

namespace brevant {

namespace {

// Makes a row's accessor: a lambda without captures, which converts to a plain function pointer
// and so fits in a constant table. It returns the address of one member inside the StageSettings
// passed in, so the pointer lives no longer than that record. The type is lost in the const void*,
// and the class name beside it in the row is the hint to what it points at. Member and class name
// must therefore be changed together.
#define BLOCK(member) [](const StageSettings& s) -> const void* { return &s.member; }
// Joins the prefix and the code as adjacent string literals, so LABEL("DC") becomes "Chain_HQ PC
// DC" with no work at run time. The argument has to be a literal; a variable or a function
// parameter does not compile here.
#define LABEL(code) "Chain_HQ PC " code

using K = StepKind;
using L = LabelStore;
using W = StepWork;
using P = PerWorker;
using CS = ChainSettings;
using O = ChainObject;

// A row that does no processing and marks where group k begins. The numbers rise down the table
// from 2 to 26 with gaps, for instance 7 is followed by 9 and 10 by 15. ChainProgress moves a
// block's mark upwards and uses 99 for a finished block, so a new group needs a number between its
// neighbours' and below 99. Moving a step across a group row changes which section it belongs to,
// and with it what consecutive blocks run in order.
constexpr ChainStep group(int8_t k) {
    return {"", "", K::Group, L::None, k};
}

// Short form for rows that carry just a piece of work. The code arrives as a parameter and cannot
// be joined to a literal, so the label is the bare prefix "Chain_HQ PC ". The calls in the table
// leave `store` at None; helper rows that need a full label, an object or a settings block, such
// as IN, ICN1 and END, are written out in full. The row keeps the pointer `code`, so pass a string
// literal.
constexpr ChainStep helper(const char* code, W work, L store = L::None) {
    ChainStep s{code, LABEL(""), K::Helper, store};
    s.work = work;
    return s;
}

// clang-format off
const ChainStep kSteps[] = {
    // ---- input part ----
    {"IN", LABEL("IN"), K::Helper, L::Always, 0, -1, nullptr, O::None, P::None, nullptr, nullptr, false, W::ClaimIncoming},
    group(2),
    {"ANAL FM DE", LABEL("ANAL FM DE"), K::Step, L::WhenRun, 0, -1, &CS::deemphasisAnalysisOn, O::DeemphasisAnalysis, P::None, "Emphasis", BLOCK(emphasis3), true},
    {"PN", LABEL("PN"), K::Step, L::WhenRun, 0, 0, &CS::noiseReductionOn, O::NoiseRemover, P::None, "Pnr", BLOCK(noiseRemover), true},
    {"DC", LABEL("DC"), K::Step, L::Always, 0, 1, &CS::declipOn, O::DeclipWrapper, P::None, "DeclipperWrapper", BLOCK(declip), true},
    group(4),
    {"DQ", LABEL("DQ"), K::Step, L::Always, 0, 2, &CS::declip2On, O::DequantizerWrapper, P::None, "DeclipperWrapper", BLOCK(dequantizer), true},
    group(5),
    {"PN2", LABEL("PN2"), K::Step, L::Always, 0, 0, &CS::noiseReductionOn, O::NoiseRemover, P::None, "Pnr", BLOCK(noiseRemover), true},
    group(6),
    {"DL", LABEL("DL"), K::Step, L::Always, 0, 3, &CS::delossifierOn, O::Delossifier, P::None, "DeLossifier", BLOCK(delossifier), true},
    group(7),
    {"DL", LABEL("DL"), K::SubStep, L::None, 0, 3, &CS::delossifierShortOn, O::None, P::TrebleRestore, "RariDuDeriDuda", BLOCK(holeFiller), true},
    group(9),
    {"FH", LABEL("FH"), K::Step, L::WhenRun, 0, 6, &CS::fmHissOn, O::FmHiss, P::None, "FmHiss", BLOCK(fmHiss), true},
    {"NG ETC", LABEL("NG ETC"), K::Step, L::Always, 0, 6, &CS::noiseGateOn, O::NoiseGate, P::None, "Multiband2", BLOCK(noiseGate), true},
    helper("NG ETC", W::ReleaseIncoming),
    group(10),
    // ---- main part ----
    helper("II", W::MainEntry),
    {"II", LABEL("II"), K::Step, L::Always, 0, 21, &CS::highpassIirOn, O::IirHighpass, P::None, "OutputFilterIIR", BLOCK(iirFilter), true},
    {"II", LABEL("II"), K::SubStep, L::None, 0, 8, &CS::phaseRotatorIirOn, O::PhaseRotationIir, P::None, "PhaseRotationIIR", BLOCK(phaseRotationIir), true},
    helper("II", W::PreAmplifier),
    group(15),
    {"PR ETC", LABEL("PR ETC"), K::Step, L::Always, 0, 8, &CS::phaseRotatorEarlyOn, O::PhaseRotation, P::None, "PhaseRotation", BLOCK(phaseRotation), true},
    {"PR ETC", LABEL("PR ETC"), K::SubStep, L::None, 0, 21, &CS::lowpassBeforeProcessing, O::LowpassBefore, P::None, "OutputFilter", BLOCK(outputFilter), true},
    {"ST", LABEL("ST"), K::Step, L::Always, 0, 13, &CS::stereoFirstOn, O::Stereo, P::None, "Stereo", BLOCK(stereo), true},
    {"ST", LABEL("ST"), K::SubStep, L::None, 0, 12, &CS::stereoBoostOn, O::StereoBoost, P::None, "StereoBoostWrapper", BLOCK(stereoBoost), true},
    {"ST", LABEL("ST"), K::SubStep, L::None, 0, 13, &CS::stereoSecondOn, O::Stereo2, P::None, "Stereo", BLOCK(stereo2), true},
    {"SD", LABEL("SD"), K::Step, L::WhenRun, 0, 14, &CS::stereoDelayOn, O::StereoDelay, P::None, "StereoDelay", BLOCK(stereoDelay), true},
    {"DL", LABEL("DL"), K::Step, L::Always, 0, 15, &CS::channelDelayOn, O::ChannelDelay, P::None, "ChannelDelay", BLOCK(channelDelay), true},
    group(16),
    {"ND", LABEL("ND"), K::Step, L::Always, 0, 7, &CS::ravodudUrudezorOn, O::RavodudUrudezor, P::None, "Multiband3", BLOCK(ravodudUrudezor), true},
    group(17),
    {"PE", LABEL("PE"), K::Step, L::Always, 0, 9, &CS::phaseEqualizerOn, O::PhaseEqualizer, P::None, "PhaseEqualizer", BLOCK(phaseEqualizer), true},
    helper("PE", W::Interleave),
    {"AG", LABEL("AG"), K::Step, L::WhenRun, 0, 10, &CS::agcOn, O::InputAgc, P::None, "AgcMultiband", BLOCK(inputAgc), true},
    {"ICN1", LABEL("ICN1"), K::Helper, L::Always, 0, -1, nullptr, O::None, P::None, nullptr, BLOCK(equalizer), false, W::IncomingCopy},
    {"AG2", LABEL("AG2"), K::Step, L::Always, 0, 10, &CS::bassAgcOn, O::BassAgc, P::None, "AgcBass", BLOCK(bassAgc), true},
    helper("AG2", W::Deinterleave),
    {"AG-C", LABEL("AG-C"), K::Step, L::WhenRun, 0, 11, &CS::postAgcCompressorOn, O::CompressorB, P::None, "Compressor", BLOCK(compressorB), true},
    {"AG-C2", LABEL("AG-C2"), K::Step, L::Always, 0, 11, &CS::postAgcCompressor2On, O::CompressorB2, P::None, "Compressor2", BLOCK(compressorB2), true},
    group(18),
    helper("EQ", W::CopyEqualizerGain),
    {"EQ", LABEL("EQ"), K::Step, L::WhenRun, 0, 16, &CS::equalizerOn, O::Equalizer, P::None, "Equalizer", BLOCK(equalizer), true},
    {"MB2", LABEL("MB2"), K::Step, L::WhenRun, 0, 19, &CS::multiband2On, O::Multiband10, P::None, "Multiband2", BLOCK(multiband10), true},
    {"VRUV0", LABEL("VRUV0"), K::Step, L::WhenRun, 0, 17, nullptr, O::TrueBass, P::None, "VezoRuva", BLOCK(trueBass), true},
    {"ZVEV0", LABEL("ZVEV0"), K::Step, L::Always, 0, 18, nullptr, O::AbsoluteHighs, P::None, "RariDuDeriDuda", BLOCK(absoluteHighs), true},
    group(19),
    {"MB3", LABEL("MB3"), K::Step, L::Always, 0, 19, &CS::multiband3On, O::Multiband3, P::None, "Multiband3", BLOCK(multiband3), true},
    group(20),
    {"VRUV1", LABEL("VRUV1"), K::Step, L::WhenRun, 0, 17, nullptr, O::TrueBass, P::None, "VezoRuva", BLOCK(trueBass), true},
    {"ZVEV1", LABEL("ZVEV1"), K::Step, L::Always, 0, 18, nullptr, O::AbsoluteHighs, P::None, "RariDuDeriDuda", BLOCK(absoluteHighs), true},
    {"MB3", LABEL("MB3"), K::SubStep, L::None, 0, 20, &CS::multiband5On, O::Multiband5, P::None, "Multiband3", BLOCK(multiband5), true},
    group(21),
    {"VRUV2", LABEL("VRUV2"), K::Step, L::WhenRun, 0, 17, nullptr, O::TrueBass, P::None, "VezoRuva", BLOCK(trueBass), true},
    {"ZVEV2", LABEL("ZVEV2"), K::Step, L::WhenRun, 0, 18, nullptr, O::AbsoluteHighs, P::None, "RariDuDeriDuda", BLOCK(absoluteHighs), true},
    {"LP ETC", LABEL("LP ETC"), K::Step, L::Always, 0, 21, nullptr, O::Lowpass, P::None, "OutputFilter", BLOCK(outputFilter), true},
    {"LP ETC", LABEL("LP ETC"), K::SubStep, L::None, 0, 22, &CS::bassBoostOn, O::BassBoost, P::None, "BassBoost", BLOCK(bassBoost), true},
    {"LP ETC", LABEL("LP ETC"), K::SubStep, L::None, 0, 21, nullptr, O::PostFilterEarly, P::None, "OutputFilter", BLOCK(outputFilter), true},
    group(22),
    {"412-1", LABEL("412-1"), K::Step, L::WhenRun, 0, -1, &CS::bs412On, O::Bs412, P::None, "BS412", BLOCK(bs412), true},
    {"SB1", LABEL("SB1"), K::Step, L::Always, 0, 23, &CS::singlebandOn, O::FinalAgc, P::None, "SinglebandFinalAgc", BLOCK(finalAgc), true},
    {"SB1", LABEL("SB1"), K::SubStep, L::None, 0, 23, &CS::singlebandOn, O::Singleband, P::None, "Singleband", BLOCK(singleband), true},
    {"SB2", LABEL("SB2"), K::Step, L::WhenRun, 0, 23, &CS::singleband2On, O::CompressorA, P::None, "Compressor", BLOCK(compressorA), true},
    {"ICN2", LABEL("ICN2"), K::Step, L::WhenRun, 0, 23, &CS::singleband2SecondKind, O::CompressorA2, P::None, "Compressor2", BLOCK(compressorA2), true},
    {"ILDP", LABEL("ILDP"), K::Step, L::Always, 0, 24, &CS::bassProtectionOn, O::BassProtection, P::None, "ImprovedLoudnessDistortionProtection", BLOCK(bassProtection), true},
    helper("ILDP", W::ClaimOutgoing),
    {"ICN3", LABEL("ICN3"), K::Step, L::WhenRun, 0, -1, nullptr, O::IncomingClip, P::None, "Clip", BLOCK(clip), true},
    helper("ICN3", W::ReleaseCopy),
    // ---- output section ----
    {"LP2 ETC", LABEL("LP2 ETC"), K::Step, L::Always, 0, 21, nullptr, O::PostFilterLate, P::None, "OutputFilter", BLOCK(outputFilter), true},
    {"LP2 ETC", LABEL("LP2 ETC"), K::SubStep, L::None, 0, 8, &CS::phaseRotatorLateOn, O::PhaseRotation, P::None, "PhaseRotation", BLOCK(phaseRotation), true},
    {"LP2 ETC", LABEL("LP2 ETC"), K::Helper, L::None, 0, -1, nullptr, O::PreEmphasis, P::None, "Emphasis", BLOCK(emphasis1), true, W::EmphasisSetup},
    {"ES", LABEL("ES"), K::Step, L::Always, 0, 24, &CS::advancedClipperOn, O::SmartDeesser, P::None, "SmartDeesser", BLOCK(smartDeesser), true},
    {"ES", LABEL("ES"), K::SubStep, L::None, 0, 24, &CS::advancedClipperOn, O::AgcDeesser, P::None, "AgcDeesser", BLOCK(agcDeesser), true},
    group(23),
    {"FC", LABEL("FC"), K::Step, L::WhenRun, 0, 24, nullptr, O::FinalClipper, P::None, "FinalClipper", BLOCK(finalLimiter), true},
    {"412-2", LABEL("412-2"), K::Step, L::WhenRun, 0, -1, &CS::bs412On, O::Bs412, P::None, "BS412", BLOCK(bs412), true},
    {"C/L", LABEL("C/L"), K::Helper, L::Always, 0, -1, nullptr, O::None, P::None, nullptr, nullptr, false, W::OutputStart},
    group(24),
    {"C/L", LABEL("C/L"), K::SubStep, L::None, 0, -1, nullptr, O::None, P::PassLowpass, "OutputFilter", BLOCK(outputFilter), true, W::None, true},
    {"C/L", LABEL("C/L"), K::SubStep, L::None, 0, -1, nullptr, O::None, P::Stereo2, "Stereo", BLOCK(stereo2), true, W::None, true},
    {"C/L", LABEL("C/L"), K::SubStep, L::None, 0, -1, &CS::extraLoudnessOn, O::None, P::Pre, "Emphasis", BLOCK(emphasis1), true, W::None, true},
    {"C/L", LABEL("C/L"), K::SubStep, L::None, 0, -1, &CS::deesserOn, O::None, P::Multipath, "Stereo", BLOCK(multipathStereo), true, W::None, true},
    {"C/L", LABEL("C/L"), K::SubStep, L::None, 0, -1, &CS::deesserOn, O::None, P::Clip, "Clip", BLOCK(clip), true, W::None, true},
    {"C/L", LABEL("C/L"), K::SubStep, L::None, 0, -1, nullptr, O::None, P::TxLowpass, "OutputFilter", BLOCK(outputFilter), true, W::None, true},
    {"C/L", LABEL("C/L"), K::SubStep, L::None, 0, -1, nullptr, O::None, P::HardLimit, "HardLimit", BLOCK(finalLimiter), true, W::None, true},
    {"C/L", LABEL("C/L"), K::SubStep, L::None, 0, -1, nullptr, O::None, P::SideFilter, "OutputFilter", BLOCK(outputFilter), true, W::None, true},
    {"C/L", LABEL("C/L"), K::SubStep, L::None, 0, -1, &CS::extraLoudnessOn, O::None, P::De, "Emphasis", BLOCK(emphasis2), true, W::None, true},
    group(25),
    {"END", LABEL("END"), K::Helper, L::Always, 0, -1, nullptr, O::DeEmphasis, P::None, "Emphasis", BLOCK(emphasis2), true, W::End},
    group(26),
};

// Row i describes the object numbered i + 1, so a new object goes in at the place its number
// gives, not simply at the end. O::None has no row. Some objects appear here without a step row of
// their own, such as Declip behind DeclipWrapper, or HighsGate. The accessor is null for a few
// rows, the two wrappers and several output filters, so test it before calling; the step rows that
// use those objects do name a block.
constexpr ChainObjectRow kObjects[kChainObjects] = {
    {O::DeemphasisAnalysis, "Emphasis", BLOCK(emphasis3), true},
    {O::NoiseRemover, "Pnr", BLOCK(noiseRemover), true},
    {O::Declip, "Declip", BLOCK(declip), true},
    {O::DeclipWrapper, "DeclipperWrapper", nullptr, true},
    {O::Dequantizer, "Declip", BLOCK(dequantizer), true},
    {O::DequantizerWrapper, "DeclipperWrapper", nullptr, true},
    {O::Delossifier, "DeLossifier", BLOCK(delossifier), true},
    {O::IirHighpass, "OutputFilterIIR", BLOCK(iirFilter), true},
    {O::TrueBassHighpass, "OutputFilterIIR", BLOCK(iirFilter), true},
    {O::PhaseRotationIir, "PhaseRotationIIR", BLOCK(phaseRotationIir), true},
    {O::FmHiss, "FmHiss", BLOCK(fmHiss), true},
    {O::NoiseGate, "Multiband2", BLOCK(noiseGate), true},
    {O::PhaseRotation, "PhaseRotation", BLOCK(phaseRotation), true},
    {O::LowpassBefore, "OutputFilter", nullptr, true},
    {O::Lowpass, "OutputFilter", nullptr, true},
    {O::OutputFilter2, "OutputFilter", BLOCK(outputFilter2), true},
    {O::Stereo, "Stereo", BLOCK(stereo), true},
    {O::Stereo2, "Stereo", BLOCK(stereo2), true},
    {O::StereoBoost, "StereoBoostWrapper", BLOCK(stereoBoost), true},
    {O::StereoDelay, "StereoDelay", BLOCK(stereoDelay), true},
    {O::ChannelDelay, "ChannelDelay", BLOCK(channelDelay), true},
    {O::RavodudUrudezor, "Multiband3", BLOCK(ravodudUrudezor), true},
    {O::InputAgc, "AgcMultiband", BLOCK(inputAgc), true},
    {O::BassAgc, "AgcBass", BLOCK(bassAgc), true},
    {O::PhaseEqualizer, "PhaseEqualizer", BLOCK(phaseEqualizer), true},
    {O::CompressorB, "Compressor", BLOCK(compressorB), true},
    {O::CompressorB2, "Compressor2", BLOCK(compressorB2), true},
    {O::Equalizer, "Equalizer", BLOCK(equalizer), true},
    {O::TrueBass, "VezoRuva", BLOCK(trueBass), true},
    {O::AbsoluteHighs, "RariDuDeriDuda", BLOCK(absoluteHighs), true},
    {O::HighsGate, "Multiband2", BLOCK(highsGate), true},
    {O::Multiband10, "Multiband2", BLOCK(multiband10), true},  // eleven bands, built in place
    {O::Multiband3, "Multiband3", BLOCK(multiband3), true},
    {O::Multiband5, "Multiband3", BLOCK(multiband5), true},
    {O::BassBoost, "BassBoost", BLOCK(bassBoost), true},
    {O::PostFilterEarly, "OutputFilter", nullptr, true},
    {O::PostFilterLate, "OutputFilter", nullptr, true},
    {O::Bs412, "BS412", BLOCK(bs412), true},
    {O::FinalAgc, "SinglebandFinalAgc", BLOCK(finalAgc), true},
    {O::Singleband, "Singleband", BLOCK(singleband), true},
    {O::CompressorA, "Compressor", BLOCK(compressorA), true},
    {O::CompressorA2, "Compressor2", BLOCK(compressorA2), true},
    {O::BassProtection, "ImprovedLoudnessDistortionProtection", BLOCK(bassProtection), true},
    {O::PreEmphasis, "Emphasis", BLOCK(emphasis1), true},
    {O::StreamPreEmphasis, "Emphasis", BLOCK(emphasis1), true},
    {O::Bs412PreEmphasis, "Emphasis", BLOCK(emphasis1), true},
    {O::DeEmphasis, "Emphasis", BLOCK(emphasis2), true},
    {O::StreamDeEmphasisEnd, "Emphasis", BLOCK(emphasis2), true},
    {O::DeesserDeEmphasis, "Emphasis", BLOCK(emphasis2), true},
    {O::StreamDeEmphasis, "Emphasis", BLOCK(emphasis2), true},
    {O::Bs412DeEmphasis, "Emphasis", BLOCK(emphasis2), true},
    {O::AgcDeesser, "AgcDeesser", BLOCK(agcDeesser), true},
    {O::SmartDeesser, "SmartDeesser", BLOCK(smartDeesser), true},
    {O::FinalClipper, "FinalClipper", BLOCK(finalLimiter), true},
    {O::NoiseClip, "Clip", BLOCK(clip), true},
    {O::IncomingClip, "Clip", BLOCK(clip), true},
};
// clang-format on

// Every row of the object table stands at its object's number.
constexpr bool objectsInOrder() {
    // Compares by index because object numbers start at 1: row 0 must hold number 1, row 1 number
    // 2. Swapping two rows, or inserting an object in the enumeration but not here, makes the
    // first shifted row differ.
    for (int i = 0; i < kChainObjects; ++i)
        if (objectNumber(kObjects[i].object) != i + 1) return false;
    // Reached once each row has matched, which also rules out a duplicate, since two rows cannot
    // both equal their own index plus one with the same object.
    return true;
}
// Turns a misplaced row into a build error, so code that takes row n - 1 for object n needs no
// search and no check at run time.
static_assert(objectsInOrder(), "the object table's rows follow the objects' numbers");

#undef BLOCK
#undef LABEL

}  // namespace

// The array has static storage, so the span stays valid for the whole run. Codes are not unique
// keys: "DL" stands on the delossifier rows and on the channel delay, and "MB3" on two multibands.
// Tell rows apart by position or object.
std::span<const ChainStep> chainSteps() {
    return kSteps;
}

// Indexed by object number less one, as the assertion above guarantees.
std::span<const ChainObjectRow> chainObjects() {
    return kObjects;
}

// Works on whichever rows the caller passes, not just the full table, and gives a list such as "PN
// Pnr, DC DeclipperWrapper" if those two rows were marked not built.
std::string notBuiltSteps(std::span<const ChainStep> steps) {
    // A vector rather than a set, so the text keeps the order in which the steps run.
    std::vector<std::string> pairs;
    for (const ChainStep& s : steps) {
        // Rows without a stage class, such as IN, have nothing to build and are passed over even
        // though their built flag is false. The null test also protects the next statement, which
        // appends the class name to a string.
        if (s.stageClass == nullptr || s.built) continue;
        std::string pair = std::string(s.code) + " " + s.stageClass;
        // The same code and class can occur on several rows: the C/L section has three with
        // OutputFilter, which would give one entry. The same code with another class, such as "C/L
        // Clip", stays a separate entry.
        if (std::find(pairs.begin(), pairs.end(), pair) == pairs.end()) pairs.push_back(std::move(pair));
    }
    // Also the answer for an empty span, so the caller never gets an empty string.
    if (pairs.empty()) return "none";
    std::string out;
    for (const std::string& p : pairs) {
        // A pair holds at least the space between its two parts, so `out` is empty just before the
        // first one and no comma leads or trails.
        if (!out.empty()) out += ", ";
        out += p;
    }
    return out;
}

}  // namespace brevant
