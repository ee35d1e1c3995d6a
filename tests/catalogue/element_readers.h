// Readers of an element for the catalogue tests: the value part of its
// shown caption line (after the "|"), its range and default as doubles, and
// a check of its names.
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

}  // namespace brevant::testing
