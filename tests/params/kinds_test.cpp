// Every kind of the catalogue, with its type code and host-parameter state.
#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <vector>

#include "params/params.h"

namespace brevant {
namespace {

// The vector is filled in ascending order of type code, and the code list below follows the same
// order, so a new kind goes into both at the same position. The text area, the sample history and
// the option table are declared before the vector and so are destroyed after it, which keeps the
// addresses handed to the elements good for their whole life. Ids and type codes are separate
// numbers: PSubLevel has id 10000 here and code 14.
TEST(Kinds, FortyFourSharedKindsWithTheirTypeCodes) {
    TextArea area;
    const LabelSet c = makeLabelSet("Caption|%s");
    const HostNames h = makeHostNames("Host");
    const EnumOption options[] = {{0, "A", "A", 0, 0}};
    const StageContext none{};
    OldSamples history(none, 19200, 1);
    std::vector<std::unique_ptr<Param>> all;
    // PEmpty takes no id; it reports -1 as its id.
    all.push_back(std::make_unique<PEmpty>(&area));
    all.push_back(std::make_unique<PBool>(&area, 1, false, 0, h, "S", "K", c));
    all.push_back(std::make_unique<PFloat>(&area, 2, 0, 1, 1, 0, 1, 1, h, "S", "K", c, 1));
    all.push_back(std::make_unique<PFloatDb>(&area, 3, 0, 1, 1, 0, 1, 1, 1, 1, h, "S", "K", c));
    all.push_back(std::make_unique<PFloatInv>(&area, 4, 0, 1, 1, 0, 1, 1, 0.5f, 1, h, "S", "K", c));
    all.push_back(std::make_unique<PTilt>(&area, 5, 5, 50, 5, 6, h, "S", "K", c, nullptr));
    all.push_back(std::make_unique<PInt>(&area, 6, 0, 10, 10, 0, h, "S", "K", c));
    all.push_back(std::make_unique<PHex>(&area, 7, 8, 0, h, "S", "K", c));
    all.push_back(std::make_unique<PDec>(&area, 8, 5, 0, h, "S", "K", c));
    all.push_back(std::make_unique<PEnum>(&area, 9, options, false, 1, 10, 0, h, "S", "K", c));
    all.push_back(std::make_unique<PEnumAction>(&area, 10, options, 1, "K", c));
    all.push_back(std::make_unique<PEnumAction2>(&area, 11, options, 1, "K", c));
    all.push_back(std::make_unique<PSubLevel>(&area, 10000, 0, c));
    all.push_back(std::make_unique<PString>(&area, 12, 8, "", h, "S", "K", c));
    all.push_back(std::make_unique<PPeq>(&area, 13, 0, PeqSource{}, 0, h, "S", "PEQ", c));
    all.push_back(std::make_unique<PDisplayOne>(&area, 10001, 0, nullptr, 0, 0, -1, nullptr, 0, 0, c));
    all.push_back(std::make_unique<PDisplayTwo>(&area, 10002, 1, nullptr, nullptr, 0, 0, 0, "", 0));
    all.push_back(std::make_unique<PDisplayDbs>(&area, 10003, 60, 0, 0));
    all.push_back(
        std::make_unique<PWave>(&area, 10004, &history, nullptr, nullptr, false, 0.025f, 0, 0, h, "", ""));
    all.push_back(std::make_unique<PDcWave>(&area, 10005, nullptr, nullptr, nullptr, nullptr, nullptr,
                                            nullptr, nullptr, nullptr, 0, 0, 0, 0));
    all.push_back(std::make_unique<PMpx>(&area, 10006, &history, 62000, 1));
    all.push_back(std::make_unique<PPhaseRotator>(&area, 10007, nullptr));
    all.push_back(std::make_unique<PAzimuth>(&area, 10008, nullptr));
    all.push_back(std::make_unique<PMbBands>(&area, 10009, nullptr, 0, 0));
    all.push_back(std::make_unique<PBs412>(&area, 10010, nullptr, 0, 0, 300, 9.0f));
    all.push_back(std::make_unique<PRds>(&area, 10011, nullptr, 2));
    all.push_back(std::make_unique<PButton>(&area, 10012, c));
    all.push_back(std::make_unique<PFmHiss>(&area, 10013, nullptr));
    all.push_back(std::make_unique<PResample>(&area, 10014, 0));
    all.push_back(std::make_unique<PWarning>(&area, 10015, 0, 0, 0, 100, 100, "T", "X", 0));
    all.push_back(std::make_unique<PWarningMini>(&area, 10016, c, 0));
    all.push_back(std::make_unique<PBandpassMini>(&area, 10017, c));
    all.push_back(std::make_unique<PFmMini>(&area, 10018, c));
    all.push_back(std::make_unique<PQualityLatencyMini>(&area, 10019, c));
    all.push_back(std::make_unique<PSoundcardMini>(&area, 10020, c));
    all.push_back(std::make_unique<PHr>(&area, 10021, "H", 0, 1, -1, -1));
    all.push_back(std::make_unique<PBr>(&area, -1, 1, 0, 1));
    all.push_back(std::make_unique<PBegin>(&area, 10022, "---B---"));
    all.push_back(std::make_unique<PCopy>(&area, 1, 0, 0, -1, -1, -1));
    all.push_back(std::make_unique<PBottomSwitch>(&area, 10023));
    all.push_back(std::make_unique<PRf>(&area, 10024, nullptr));
    all.push_back(std::make_unique<PDisplayText>(&area, 10025, 16, "", c));
    all.push_back(std::make_unique<PPreclip>(&area, 10026, nullptr));
    all.push_back(std::make_unique<PSpectrum>(&area, 10027, nullptr, 0));

    // Entry i belongs to the i-th element pushed above: index 12 is PSubLevel and holds 14. The
    // codes have gaps at 13, 15 and 29, so a code cannot be worked out from a position.
    const int32_t codes[] = {1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 14, 16, 17,
                             18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 30, 31, 32, 33,
                             34, 35, 36, 37, 38, 39, 40, 41, 42, 43, 44, 45, 46, 47};
    // This has to be fatal, because the loop below indexes the code list with positions of the
    // vector and would read past its end if the vector were longer.
    ASSERT_EQ(all.size(), std::size(codes));  // PAsioLatency (29) is the stand-alone program's
    std::set<int32_t> seen;
    for (size_t i = 0; i < all.size(); ++i) {
        EXPECT_EQ(all[i]->getType(), codes[i]) << i;
        seen.insert(all[i]->getType());
        // Every kind answers every operation with a buffer of its own or null.
        for (int b = 0; b < kObserverSlots; ++b) all[i]->lineText(b, 0);
        // The results are dropped on purpose. Many displays above were built with null sources,
        // and these calls show that such an element still gets through each operation.
        all[i]->displayText();
        all[i]->valueToText(0);
        all[i]->pollChanged(0, 0.0f);
        // Exactly -1 means that the kind has no normalized value; any other result has to lie in 0
        // to 1, both ends included.
        const float hv = all[i]->getNormalized(0);
        EXPECT_TRUE(hv == -1.0f || (hv >= 0.0f && hv <= 1.0f)) << i;
    }
    // The set drops duplicates, so 44 entries prove that no two kinds share a code.
    EXPECT_EQ(seen.size(), 44u);
    // Settings are host parameters; page elements and displays are not.
    const std::set<int32_t> hostKinds = {2, 3, 4, 5, 6, 7, 8, 9, 10, 17};
    // The comparison works in both directions: a listed kind must say yes and an unlisted one no.
    // Receiving host names in the constructor does not decide it, since PString (16) and PWave
    // (21) get them and still have to answer no, as do the two action kinds (11 and 12) beside
    // PEnum (10).
    for (const auto& p : all)
        EXPECT_EQ(p->isHostParameter(), hostKinds.count(p->getType()) == 1) << p->getType();
}

}  // namespace
}  // namespace brevant
