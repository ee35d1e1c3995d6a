// Host values of the whole list: what a plug-in host and the web remote see
// and set of every number and choice.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <memory>

#include "catalogue/bands/bands_section.h"
#include "catalogue/bottombar/bottombar_section.h"
#include "catalogue/configuration/configuration_section.h"
#include "catalogue/detached_engine.h"
#include "catalogue/processing/processing_section.h"
#include "catalogue/transfer_passes.h"
#include "params/params.h"

namespace brevant::testing {
namespace {

class Engine : public DetachedEngine, public ConfigurationEngine {
public:
    ConfigurationValues& configurationValues() override { return values; }
    ConfigurationValues values;
};

// The host value a number's range ends (and default) and a choice's options
// stand at, from the element's own range and host scale, lies in 0..1, and
// that host value sets the same value back.  Whole numbers and options below
// 0 have no host value (their mapping has no offset) and are left out.
TEST(HostValues, RangeEndsAndOptionsLieInTheUnitIntervalAndComeBack) {
    for (Flavour fl : {Flavour::kConsole, Flavour::kPlugin, Flavour::kStandalone}) {
        Engine engine;
        ConfigurationSection configuration(fl);
        ProcessingSection processing;
        BandsSection bands;
        BottomBarSection bar(fl);
        const CatalogueSections sections{&configuration, &processing, &bands, &bar};
        Catalogue catalogue(sections);
        TransferPasses passes(sections, nullptr);
        ParamList list(engine, catalogue, &passes);
        int32_t numbers = 0, choices = 0;
        for (int32_t i = 0; i < list.count(); ++i) {
            Param* p = list.at(i);
            if (p == nullptr || p->getType() == kTypeCopy || !p->isHostParameter()) continue;
            const int32_t id = p->getId();
            if (auto* x = dynamic_cast<PFloat*>(p)) {
                ++numbers;
                const double scale = x->hostScale();
                const double offset = x->getMin() < 0.0f ? 0.5 : 0.0;
                for (float v : {x->getMin(), x->getMax(), x->getDefault()}) {
                    const double h = v / scale + offset;
                    EXPECT_GE(h, 0.0) << id << " at " << v << " flavour " << int(fl);
                    EXPECT_LE(h, 1.0 + 1e-6) << id << " at " << v << " flavour " << int(fl);
                    x->setValue(v);
                    x->setNormalized(0, x->getNormalized(0));
                    EXPECT_NEAR(x->rawValue(), v, 1e-6 * std::fabs(scale) + 1e-5 * std::fabs(v))
                        << id << " flavour " << int(fl);
                }
                x->setValue(x->getDefault());
            } else if (auto* n = dynamic_cast<PInt*>(p)) {
                ++numbers;
                for (int64_t v : {n->getMin(), n->getMax()}) {
                    if (v < 0) continue;
                    EXPECT_LE(v, n->hostScale()) << id << " flavour " << int(fl);
                    n->setValue(v);
                    n->setNormalized(0, n->getNormalized(0));
                    EXPECT_EQ(n->getValue(), v) << id << " flavour " << int(fl);
                }
                n->setValue(n->getDefault());
            } else if (auto* e = dynamic_cast<PEnum*>(p)) {
                ++choices;
                for (int32_t k = 0; k < e->optionCount(); ++k) {
                    const int32_t v = e->optionValue(k);
                    if (v < 0) continue;
                    EXPECT_LE(v, e->hostScale()) << id << " option " << k << " flavour " << int(fl);
                    e->setIndex(k);
                    const float h = e->getNormalized(0);
                    e->setIndex(k == 0 ? e->optionCount() - 1 : 0);
                    e->setNormalized(0, h);
                    EXPECT_EQ(e->selectedValue(), v) << id << " option " << k << " flavour " << int(fl);
                }
                e->setValue(e->getDefault());
            }
        }
        EXPECT_GT(numbers, 0) << int(fl);
        EXPECT_GT(choices, 0) << int(fl);
    }
}

}  // namespace
}  // namespace brevant::testing
