// The entry and the effect record as a host sees them after dlopen, and
// what a host that misbehaves gets.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "tests/hosts/vst/vst_test_host.h"

namespace brevant::vst_test {
namespace {

using InstancesProc = int (*)();
using FailFftProc = void (*)(int);
using LastMessageProc = void (*)(char*, int);

class VstEntry : public ::testing::Test {
protected:
    void SetUp() override {
        script().version = 2400;
        script().answerNothing = false;
        script().ioChanged = 0;
    }
};

TEST_F(VstEntry, VersionZeroGivesNoEffectAndBuildsNothing) {
    PluginLibrary lib(VST_TESTING_PATH);
    ASSERT_TRUE(lib.loaded()) << lib.error();
    auto instances = lib.symbol<InstancesProc>("brevant_vst_testing_instances");
    ASSERT_NE(instances, nullptr);
    script().version = 0;
    EXPECT_EQ(lib.create(), nullptr);
    EXPECT_EQ(instances(), 0);
    // A null callback cannot be asked: no effect either.
    EXPECT_EQ(lib.create(nullptr), nullptr);
    EXPECT_EQ(instances(), 0);
    // Any other version is accepted.
    script().version = 1;
    AEffect* e = lib.create();
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(instances(), 1);
    dispatch(e, vst::effClose);
    EXPECT_EQ(instances(), 0);
}

TEST_F(VstEntry, RecordShowsTheEffect) {
    PluginLibrary lib(VST_PLUGIN_PATH);
    ASSERT_TRUE(lib.loaded()) << lib.error();
    AEffect* e = lib.create();
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->magic, vst::kEffectMagic);
    EXPECT_EQ(e->numInputs, 2);
    EXPECT_EQ(e->numOutputs, 2);
    EXPECT_EQ(e->numPrograms, 1);
    EXPECT_EQ(e->numParams, 4217);
    EXPECT_EQ(e->uniqueID, 0x4252564E);  // "BRVN"
    EXPECT_NE(e->flags & vst::kFlagsCanReplacing, 0);
    EXPECT_NE(e->flags & vst::kFlagsCanDoubleReplacing, 0);
    EXPECT_NE(e->flags & vst::kFlagsHasEditor, 0);
    EXPECT_EQ(e->flags & vst::kFlagsProgramChunks, 0);
    EXPECT_EQ(e->flags & vst::kFlagsIsSynth, 0);
    // The default settings: latency exponent 12, DeLossifier off.
    EXPECT_EQ(initialDelayOf(e), 4096);
    ASSERT_NE(e->processReplacing, nullptr);
    ASSERT_NE(e->processDoubleReplacing, nullptr);

    char text[128];
    std::memset(text, 'x', sizeof text);
    dispatch(e, vst::effGetProgramName, 0, 0, text);
    EXPECT_STREQ(text, "Settings");
    EXPECT_EQ(dispatch(e, vst::effGetEffectName, 0, 0, text), 1);
    EXPECT_STREQ(text, "Velmor Brevant");
    EXPECT_EQ(dispatch(e, vst::effGetVendorString, 0, 0, text), 1);
    EXPECT_STREQ(text, "Velmor");
    EXPECT_EQ(dispatch(e, vst::effGetPlugCategory), vst::kPlugCategEffect);
    EXPECT_EQ(dispatch(e, vst::effGetVstVersion), 2400);
    dispatch(e, vst::effGetParamName, 237, 0, text);
    EXPECT_STREQ(text, "GlobByps");
    dispatch(e, vst::effGetParamName, 3939, 0, text);
    EXPECT_STREQ(text, "MainPosP");
    vst::ERect* rect = nullptr;
    EXPECT_EQ(dispatch(e, vst::effEditGetRect, 0, 0, &rect), 1);
    ASSERT_NE(rect, nullptr);
    EXPECT_GT(rect->right - rect->left, 0);
    dispatch(e, vst::effClose);
}

TEST_F(VstEntry, FailedFftSetUpGivesNoEffectAndKeepsItsMessage) {
    PluginLibrary lib(VST_TESTING_PATH);
    ASSERT_TRUE(lib.loaded()) << lib.error();
    auto failFft = lib.symbol<FailFftProc>("brevant_vst_testing_fail_fft");
    auto instances = lib.symbol<InstancesProc>("brevant_vst_testing_instances");
    auto lastMessage = lib.symbol<LastMessageProc>("brevant_vst_testing_last_message");
    ASSERT_TRUE(failFft && instances && lastMessage);
    failFft(7);
    EXPECT_EQ(lib.create(), nullptr);
    EXPECT_EQ(instances(), 0);
    char text[256];
    lastMessage(text, sizeof text);
    EXPECT_STREQ(text, "ippsFFTInitAlloc_R_32f failed, unable to proceed.");
    // The set-up stays failed for the process: no later instance either.
    EXPECT_EQ(lib.create(), nullptr);
    EXPECT_EQ(instances(), 0);
}

// The module path the engine finds is the loaded library's own, not the
// host program's, and the ini file is named after it.
TEST_F(VstEntry, ModuleFileIsTheLibrary) {
    PluginLibrary lib(VST_TESTING_PATH);
    ASSERT_TRUE(lib.loaded()) << lib.error();
    auto paths = lib.symbol<void (*)(AEffect*, char*, char*, int)>("brevant_vst_testing_module_paths");
    ASSERT_NE(paths, nullptr);
    AEffect* e = lib.create();
    ASSERT_NE(e, nullptr);
    char module[512], ini[512];
    paths(e, module, ini, sizeof module);
    EXPECT_STREQ(module, VST_TESTING_PATH);
    const std::string name = ini;
    const std::string end = "/vst_brevant_testing.ini";
    ASSERT_GE(name.size(), end.size()) << name;
    EXPECT_EQ(name.substr(name.size() - end.size()), end);
    dispatch(e, vst::effClose);
}

// An instance that cannot be allocated: no effect, nothing of it left, and
// the next one starts.
TEST_F(VstEntry, FailedAllocationGivesNoEffectAndFreesWhatItBuilt) {
    PluginLibrary lib(VST_TESTING_PATH);
    ASSERT_TRUE(lib.loaded()) << lib.error();
    auto failNext = lib.symbol<void (*)()>("brevant_vst_testing_fail_next_allocation");
    auto instances = lib.symbol<InstancesProc>("brevant_vst_testing_instances");
    auto liveApps = lib.symbol<InstancesProc>("brevant_vst_testing_live_apps");
    ASSERT_TRUE(failNext && instances && liveApps);
    failNext();
    EXPECT_EQ(lib.create(), nullptr);
    EXPECT_EQ(instances(), 0);
    EXPECT_EQ(liveApps(), 0);
    AEffect* e = lib.create();
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(instances(), 1);
    EXPECT_EQ(liveApps(), 1);
    dispatch(e, vst::effClose);
    EXPECT_EQ(instances(), 0);
    EXPECT_EQ(liveApps(), 0);
}

// Each request of a host that passes nonsense: no crash, nothing written
// outside its buffers (the address sanitizer build checks), the outputs
// untouched or silent.
TEST_F(VstEntry, BadRequestsAreHarmless) {
    PluginLibrary lib(VST_PLUGIN_PATH);
    ASSERT_TRUE(lib.loaded()) << lib.error();
    AEffect* e = lib.create();
    ASSERT_NE(e, nullptr);
    prepare(e, 48000.0f, 512);

    constexpr int kFrames = 64;
    std::vector<float> l(kFrames, 0.25f), r(kFrames, -0.25f), ol(kFrames, 7.0f), orr(kFrames, 7.0f);
    float* ins[2] = {l.data(), r.data()};
    float* outs[2] = {ol.data(), orr.data()};
    float* halfIns[2] = {l.data(), nullptr};
    float* halfOuts[2] = {nullptr, orr.data()};
    const auto untouched = [&] {
        for (int k = 0; k < kFrames; ++k)
            if (ol[static_cast<size_t>(k)] != 7.0f || orr[static_cast<size_t>(k)] != 7.0f) return false;
        return true;
    };
    e->processReplacing(e, nullptr, outs, kFrames);
    e->processReplacing(e, ins, nullptr, kFrames);
    e->processReplacing(e, halfIns, outs, kFrames);
    e->processReplacing(e, ins, halfOuts, kFrames);
    EXPECT_TRUE(untouched());
    for (int frames : {0, -1, -kFrames, std::numeric_limits<int>::min()}) {
        e->processReplacing(e, ins, outs, frames);
        EXPECT_TRUE(untouched()) << frames;
    }
    e->processDoubleReplacing(e, nullptr, nullptr, kFrames);
    e->processDoubleReplacing(e, nullptr, nullptr, -1);

    // Rates that give the block driver nothing usable: silence.
    for (float rate : {0.0f, -48000.0f, std::numeric_limits<float>::quiet_NaN(),
                       std::numeric_limits<float>::infinity(), 1e30f}) {
        std::fill(ol.begin(), ol.end(), 7.0f);
        dispatch(e, vst::effSetSampleRate, 0, 0, nullptr, rate);
        e->processReplacing(e, ins, outs, kFrames);
        for (int k = 0; k < kFrames; ++k) ASSERT_EQ(ol[static_cast<size_t>(k)], 0.0f) << rate;
    }
    dispatch(e, vst::effSetSampleRate, 0, 0, nullptr, 48000.0f);

    // Speaker requests: two in, two out only.
    vst::SpeakerArrangementHead in{0, 2}, out{0, 2};
    EXPECT_EQ(dispatch(e, vst::effSetSpeakerArrangement, 0, reinterpret_cast<intptr_t>(&in), &out), 1);
    for (int channels : {1, 3, 0, -1}) {
        vst::SpeakerArrangementHead odd{0, channels};
        EXPECT_EQ(dispatch(e, vst::effSetSpeakerArrangement, 0, reinterpret_cast<intptr_t>(&odd), &out), 0);
        EXPECT_EQ(dispatch(e, vst::effSetSpeakerArrangement, 0, reinterpret_cast<intptr_t>(&in), &odd), 0);
    }
    EXPECT_EQ(dispatch(e, vst::effSetSpeakerArrangement, 0, 0, nullptr), 0);

    // Parameter indices outside 0..4216: reads 0, writes ignored, empty texts.
    for (int index : {-1, 4217, 100000, std::numeric_limits<int>::min()}) {
        e->setParameter(e, index, 0.7f);
        EXPECT_EQ(e->getParameter(e, index), 0.0f);
        char text[16];
        std::memset(text, 'x', sizeof text);
        for (int op : {vst::effGetParamName, vst::effGetParamLabel, vst::effGetParamDisplay}) {
            dispatch(e, op, index, 0, text);
            EXPECT_EQ(text[0], '\0');
            EXPECT_EQ(text[1], 'x');  // one byte written, no more
        }
    }
    // Null text buffers and non-finite values.
    for (int op : {vst::effGetParamName, vst::effGetParamLabel, vst::effGetParamDisplay,
                   vst::effGetProgramName, vst::effSetProgramName, vst::effGetEffectName,
                   vst::effGetVendorString, vst::effGetProductString, vst::effCanDo, vst::effEditGetRect})
        dispatch(e, op, 237, 0, nullptr);
    e->setParameter(e, 3939, std::numeric_limits<float>::quiet_NaN());
    EXPECT_EQ(e->getParameter(e, 3939), 0.01f);  // 1: the host scale is 100
    // Program names longer than the host's 24 characters are cut.
    dispatch(e, vst::effSetProgramName, 0, 0, const_cast<char*>("A program name of thirty-nine characters"));
    char name[64];
    std::memset(name, 'x', sizeof name);
    dispatch(e, vst::effGetProgramName, 0, 0, name);
    EXPECT_EQ(std::strlen(name), 24u);
    EXPECT_EQ(name[25], 'x');

    dispatch(e, vst::effClose);
    // The record stays readable after the close: a second close, a block
    // and a parameter call reach nothing.
    EXPECT_EQ(dispatch(e, vst::effClose), 0);
    std::fill(ol.begin(), ol.end(), 7.0f);
    std::fill(orr.begin(), orr.end(), 7.0f);
    e->processReplacing(e, ins, outs, kFrames);
    EXPECT_TRUE(untouched());
    e->setParameter(e, 237, 1.0f);
    EXPECT_EQ(e->getParameter(e, 237), 0.0f);
}

// A host whose callback answers nothing but the version: the plug-in works.
TEST_F(VstEntry, SilentHostLeavesThePluginWorking) {
    script().answerNothing = true;
    PluginLibrary lib(VST_PLUGIN_PATH);
    ASSERT_TRUE(lib.loaded()) << lib.error();
    AEffect* e = lib.create();
    ASSERT_NE(e, nullptr);
    prepare(e, 48000.0f, 256);
    e->setParameter(e, 237, 1.0f);
    // Bypassed: the input the unchanged latency later.
    const auto L = static_cast<size_t>(initialDelayOf(e));
    EXPECT_EQ(L, 4096u);
    const Stereo in = testSignal(8192, 48000.0f);
    const Stereo out = runBlocks(e, in, {256});
    for (size_t k = 0; k < in.left.size(); ++k)
        ASSERT_NEAR(out.left[k], k >= L ? in.left[k - L] : 0.0f, 1e-5f) << k;
    dispatch(e, vst::effClose);
}

}  // namespace
}  // namespace brevant::vst_test
