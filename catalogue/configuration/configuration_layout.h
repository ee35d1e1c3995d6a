// The relayout rules of the configuration section: what is greyed, hidden,
// how wide and tall, which option tables the RDS choices offer, and the few
// values and engine flags the pass writes back.  The rules are a table keyed
// by id; the walk finds their positions in the section the built list holds
// (first walk of a list only) and gives every other heading, setting and
// display of the section active := 1.
#pragma once

#include <cstdint>
#include <vector>

namespace brevant {

class ParamList;
class ConfigurationEngine;
enum class Flavour : uint8_t;

class ConfigurationLayout {
public:
    // One pass over the configuration section of `list`; `showDeprecated`:
    // the engine shows the deprecated settings.  Runs under the list's mutex
    // (the relayout holds it).
    void relayout(ParamList& list, ConfigurationEngine& engine, Flavour flavour, bool showDeprecated);

    // The ids of the rule rows of `flavour` whose element the section of
    // `list` does not hold (tests).
    static std::vector<int32_t> missingIds(const ParamList& list, Flavour flavour);

private:
    struct Entry {
        int32_t position;
        int32_t row;  // -1: the default rule
    };
    void resolve(const ParamList& list, Flavour flavour, int32_t begin, int32_t end);

    const ParamList* list_ = nullptr;
    Flavour flavour_{};
    int32_t begin_ = -1, end_ = -1, count_ = -1;
    std::vector<Entry> entries_;
};

}  // namespace brevant
