// Readers of an element for the catalogue tests: the value part of its
// shown caption line (after the "|"), its range and default as doubles, and
// checks of a sampled element's names and numbers.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "params/params.h"

namespace brevant::testing {

inline std::string valuePart(Param* p, int line = 0) {
    const char* t = p->lineText(0, line);
    const char* bar = t != nullptr ? std::strchr(t, '|') : nullptr;
    return bar != nullptr ? bar + 1 : "";
}

inline double minOf(Param* p) {
    if (auto* x = dynamic_cast<PFloat*>(p)) return x->getMin();
    if (auto* i = dynamic_cast<PInt*>(p)) return static_cast<double>(i->getMin());
    return 0;
}
inline double maxOf(Param* p) {
    if (auto* x = dynamic_cast<PFloat*>(p)) return x->getMax();
    if (auto* i = dynamic_cast<PInt*>(p)) return static_cast<double>(i->getMax());
    if (dynamic_cast<PBool*>(p)) return 1;
    return 0;
}
inline double defaultOf(Param* p) {
    if (auto* x = dynamic_cast<PFloat*>(p)) return x->getDefault();
    if (auto* i = dynamic_cast<PInt*>(p)) return static_cast<double>(i->getDefault());
    if (auto* b = dynamic_cast<PBool*>(p)) return b->getDefault() ? 1 : 0;
    if (auto* e = dynamic_cast<PEnum*>(p)) return e->getDefault();
    return 0;
}

// Kind, section, key, host name and first caption of a sampled element.
inline void expectNames(Param* p, int32_t id, int32_t type, const char* section, const char* key,
                        const char* host, const char* caption) {
    ASSERT_NE(p, nullptr) << id;
    EXPECT_EQ(p->getType(), type) << id;
    EXPECT_STREQ(p->sectionName(), section) << id;
    EXPECT_STREQ(p->keyName(), key) << id;
    EXPECT_STREQ(p->hostNames().name, host) << id;
    EXPECT_STREQ(p->captions().text[0], caption) << id;
}

// A sampled element: kind, names, first caption, range and one more number
// (the default, or the host scale for expectScaledSample).
struct Sample {
    int32_t id;
    int32_t type;
    const char* section;
    const char* key;
    const char* host;
    const char* caption;
    double min, max, value;
};

// Names, range (not of choices and curves) and default.
inline void expectSample(Param* p, const Sample& s) {
    expectNames(p, s.id, s.type, s.section, s.key, s.host, s.caption);
    ASSERT_NE(p, nullptr);
    if (s.type != kTypeEnum && s.type != kTypePeq) {
        EXPECT_FLOAT_EQ(static_cast<float>(minOf(p)), static_cast<float>(s.min)) << s.id;
        EXPECT_FLOAT_EQ(static_cast<float>(maxOf(p)), static_cast<float>(s.max)) << s.id;
    }
    EXPECT_FLOAT_EQ(static_cast<float>(defaultOf(p)), static_cast<float>(s.value)) << s.id;
}

// Names, and the range and host scale of numbers.
inline void expectScaledSample(Param* p, const Sample& s) {
    expectNames(p, s.id, s.type, s.section, s.key, s.host, s.caption);
    if (p == nullptr) return;
    if (auto* x = dynamic_cast<PFloat*>(p)) {
        EXPECT_FLOAT_EQ(x->getMin(), static_cast<float>(s.min)) << s.id;
        EXPECT_FLOAT_EQ(x->getMax(), static_cast<float>(s.max)) << s.id;
        EXPECT_FLOAT_EQ(x->hostScale(), static_cast<float>(s.value)) << s.id;
    } else if (auto* n = dynamic_cast<PInt*>(p)) {
        EXPECT_EQ(n->getMin(), static_cast<int64_t>(s.min)) << s.id;
        EXPECT_EQ(n->getMax(), static_cast<int64_t>(s.max)) << s.id;
        EXPECT_EQ(n->hostScale(), static_cast<int64_t>(s.value)) << s.id;
    }
}

}  // namespace brevant::testing
