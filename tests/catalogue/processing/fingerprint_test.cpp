// Engine fingerprints: every field the section binds gets a distinct value;
// the load pass must show each in the element its id names, the store pass
// must write each back to its own field.  Crossed bindings, wrong band
// offsets and swapped records show as mismatches.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <map>
#include <random>
#include <set>

#include "tests/catalogue/catalogue_support.h"
#include "tests/catalogue/processing/engine_map.h"

namespace brevant::testing {
namespace {

// The value one field holds in a fingerprint (curves: their first band).
struct Print {
    EngineField::Type type;
    double value;
};

// Stepping by the golden ratio and keeping the fractional part spreads successive k over the range
// without repeats. k = 1 gives 0.1 + 0.8 * 0.618 = about 0.594, k = 2 gives about 0.289. The
// result stays between 0.1 and 0.9, so a value scaled by it keeps clear of both ends of an
// element's range.
double fraction(int k) {
    const double x = k * 0.6180339887498949;
    return 0.1 + 0.8 * (x - std::floor(x));
}

// The address is untyped, so the type tag alone picks the cast and must match the object that
// really lies there. Switch-like types collapse any non-zero value to 1, and integers drop the
// fraction.
void writeField(const EngineField& f, double v) {
    switch (f.type) {
        case EngineField::kBool:
            *static_cast<bool*>(f.address) = v != 0.0;
            break;
        case EngineField::kByte:
            *static_cast<uint8_t*>(f.address) = v != 0.0 ? 1 : 0;
            break;
        case EngineField::kInt:
            *static_cast<int32_t*>(f.address) = static_cast<int32_t>(v);
            break;
        case EngineField::kFloat:
            *static_cast<float*>(f.address) = static_cast<float>(v);
            break;
        case EngineField::kCoreByte:
            *static_cast<Relaxed<uint8_t>*>(f.address) = v != 0.0 ? 1 : 0;
            break;
        case EngineField::kCoreFloat:
            *static_cast<Relaxed<float>*>(f.address) = static_cast<float>(v);
            break;
        case EngineField::kCurve: {
            auto& c = *static_cast<CurveTable*>(f.address);
            // Band i gets v + i * 0.0001, so the bands differ from each other and a shifted or
            // truncated copy is noticeable. Band 0 holds v itself, which is what readField
            // returns.
            for (int i = 0; i < CurveTable::kMaxValues; ++i)
                c.values[static_cast<size_t>(i)] = static_cast<float>(v + i * 0.0001);
            break;
        }
    }
}

// Counterpart of writeField: it returns the value as the field holds it, after any narrowing to
// bool, integer or float. For a curve it looks at band 0 only.
double readField(const EngineField& f) {
    switch (f.type) {
        case EngineField::kBool:
            return *static_cast<bool*>(f.address) ? 1 : 0;
        case EngineField::kByte:
            return *static_cast<uint8_t*>(f.address);
        case EngineField::kInt:
            return *static_cast<int32_t*>(f.address);
        case EngineField::kFloat:
            return *static_cast<float*>(f.address);
        case EngineField::kCoreByte:
            return static_cast<Relaxed<uint8_t>*>(f.address)->load();
        case EngineField::kCoreFloat:
            return static_cast<Relaxed<float>*>(f.address)->load();
        case EngineField::kCurve:
            return static_cast<CurveTable*>(f.address)->values[0];
    }
    return 0;
}

// What the element shows, in the engine field's terms.
double shown(Param* p, EngineField::Type type) {
    // The two fallbacks are values no fingerprint has: a band element mapped to a non-curve field
    // yields -1, an element of no known class -12345. Either one makes the comparison after the
    // load fail.
    if (auto* b = dynamic_cast<PBool*>(p)) return b->getValue() ? 1 : 0;
    if (auto* x = dynamic_cast<PFloat*>(p)) return x->getValue();
    if (auto* i = dynamic_cast<PInt*>(p)) return static_cast<double>(i->getValue());
    if (auto* e = dynamic_cast<PEnum*>(p)) return e->selectedValue();
    if (auto* q = dynamic_cast<PPeq*>(p)) return type == EngineField::kCurve ? q->band(0) : -1;
    return -12345;
}

// A distinct in-range value for field k, in the element's own range.
double fingerprintValue(Param* p, int k, std::mt19937& rng) {
    if (dynamic_cast<PBool*>(p)) return static_cast<double>(rng() & 1u);
    if (auto* x = dynamic_cast<PFloat*>(p))
        return static_cast<float>(x->getMin() + (x->getMax() - x->getMin()) * fraction(k));
    if (auto* i = dynamic_cast<PInt*>(p)) {
        // Both ends of the range count, hence the + 1: a range of 0 to 10 has 11 values, and rng()
        // % 11 yields 0 to 10. The span has to be non-zero and fit 32 bits, because the modulus is
        // taken after the cast.
        const int64_t span = i->getMax() - i->getMin() + 1;
        return static_cast<double>(i->getMin() + static_cast<int64_t>(rng() % static_cast<uint32_t>(span)));
    }
    // Draws an option index but returns that option's value, since shown() reports the selected
    // value and not its position.
    if (auto* e = dynamic_cast<PEnum*>(p))
        return e->optionValue(static_cast<int32_t>(rng() % static_cast<uint32_t>(e->optionCount())));
    if (dynamic_cast<PPeq*>(p)) return 1.0 + 0.01 * k;
    return 0;
}

TEST(ProcessingFingerprint, MapCoversEveryBoundSettingOnce) {
    DetachedEngine e;
    std::set<int32_t> mapped;
    for (const EngineField& f : engineMap(e)) EXPECT_TRUE(mapped.insert(f.id).second) << "twice: " << f.id;
    std::set<int32_t> bound;
    // The section's own steps are the reference list. Steps without a locator have no engine field
    // to map. Comparing the two sets catches an id missing from the map as well as one the section
    // doesn't bind.
    for (const auto& step : ProcessingSection::steps())
        if (step.element->bind.locate != nullptr && step.kind != catalogue::Kind::kEmpty)
            bound.insert(step.id);
    EXPECT_EQ(mapped, bound);
    // Every field the map names is its own field: no two ids share one.
    std::set<void*> addresses;
    for (const EngineField& f : engineMap(e)) EXPECT_TRUE(addresses.insert(f.address).second) << f.id;
}

TEST(ProcessingFingerprint, LoadShowsEachFieldInItsElementAndStoreWritesItBack) {
    Fixture f(std::make_unique<DetachedEngine>(), false);  // many "Hear" switches on at once
    // The entries point into this engine, so one map serves the writes before the load and the
    // reads after the store.
    const auto map = engineMap(*f.engine);
    std::mt19937 rng(20240611u);
    std::map<int32_t, double> print;
    int k = 0;
    for (const EngineField& field : map) {
        Param* p = f.find(field.id);
        ASSERT_NE(p, nullptr) << field.id;
        // k advances for every field, even those whose value comes from rng, so no two fields
        // share a k.
        const double v = fingerprintValue(p, ++k, rng);
        writeField(field, v);
        // The expectation is read back instead of taken from v, so it already has the field's own
        // precision and the exact comparisons below can hold.
        print[field.id] = readField(field);
    }
    // Loading waits until all fields are written; an element bound to the wrong field then picks
    // up that other field's fingerprint.
    f.load();
    for (const EngineField& field : map)
        EXPECT_EQ(shown(f.find(field.id), field.type), print[field.id]) << "element " << field.id;

    // Scramble the engine, store, and every field must come back.
    for (const EngineField& field : map) {
        // Each scrambled value differs from the fingerprint, so a field the store skips can't
        // pass: curves start at 1.01 or more and get -7, while switches and integers go to 0 if
        // they were non-zero and to 1 if they were 0.
        if (field.type == EngineField::kCurve)
            writeField(field, -7.0);
        else
            writeField(field, field.type == EngineField::kFloat || field.type == EngineField::kCoreFloat
                                  ? -1234.5
                                  : (print[field.id] != 0 ? 0 : 1));
    }
    f.store();
    for (const EngineField& field : map)
        EXPECT_EQ(readField(field), print[field.id]) << "field of " << field.id;
    // A curve comes back whole, not only its first band.
    const CurveTable& eq = f.s().equalizer.curve;
    // Band 255 should be band 0 plus 0.0255. The comparison allows a few float steps, because
    // print[1004] was already rounded to float before the offset is added.
    EXPECT_FLOAT_EQ(eq.values[255], static_cast<float>(print[1004] + 255 * 0.0001));
}

// Raw bytes of every record the section writes.
struct EngineBytes {
    std::vector<unsigned char> settings;
    std::vector<unsigned char> core;

    // Copies the bytes, so a snapshot doesn't change when the engine is stored to again. Comparing
    // bytes is stricter than comparing values: 0.0 and -0.0 count as different.
    explicit EngineBytes(DetachedEngine& e) {
        const auto* s = reinterpret_cast<const unsigned char*>(&e.stageSettings());
        settings.assign(s, s + sizeof(StageSettings));
        // These values are read through their own accessors and packed behind each other, 3 floats
        // and then 5 bytes, 17 bytes in all.
        const float floats[3] = {e.relativeNonFmLoudness(), e.preAmplifier(), e.postAmplifier()};
        const uint8_t bytes[5] = {e.afterDeclipper(), e.phaseRotationEarly(), e.allPhaseEffects(),
                                  e.stereoEnhancements(), e.postAmplifierLimit()};
        core.resize(sizeof floats + sizeof bytes);
        std::memcpy(core.data(), floats, sizeof floats);
        std::memcpy(core.data() + sizeof floats, bytes, sizeof bytes);
    }
    bool operator==(const EngineBytes&) const = default;
};

TEST(ProcessingFingerprint, StoreLoadRoundTripOfRandomValuesKeepsEngineBytes) {
    Fixture f(std::make_unique<DetachedEngine>(), false);
    std::mt19937 rng(0x5EEDu);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    for (int32_t pos = 0; pos < f.list->count(); ++pos) {
        Param* p = f.list->at(pos);
        if (auto* b = dynamic_cast<PBool*>(p)) {
            b->setValue((rng() & 1u) != 0);
        } else if (auto* x = dynamic_cast<PFloat*>(p)) {
            x->setValue(static_cast<float>(x->getMin() + (x->getMax() - x->getMin()) * unit(rng)));
        } else if (auto* i = dynamic_cast<PInt*>(p)) {
            i->setValue(i->getMin() +
                        static_cast<int64_t>(rng() % static_cast<uint32_t>(i->getMax() - i->getMin() + 1)));
        } else if (auto* e = dynamic_cast<PEnum*>(p)) {
            e->setValue(
                e->optionValue(static_cast<int32_t>(rng() % static_cast<uint32_t>(e->optionCount()))));
        } else if (auto* q = dynamic_cast<PPeq*>(p)) {
            // Maps 0..1 to -6..6, for example 0.25 to -3, with a separate draw for each band.
            for (int32_t band = 0; band < q->bandCount(); ++band)
                q->setBand(band, static_cast<float>(unit(rng) * 12 - 6));
        }
    }
    f.store();  // settles the rules between settings (540 after 7)
    // The snapshot follows the first store, because that store may adjust the random values. From
    // then on another load and store must reproduce the same bytes.
    const EngineBytes stored(*f.engine);
    f.load();
    f.store();
    EXPECT_TRUE(EngineBytes(*f.engine) == stored);
}

}  // namespace
}  // namespace brevant::testing
