#include "core/rds/rds_data.h"

#include <cstring>

namespace brevant {

namespace {

RdsData::Text toText(const char* text) {
    RdsData::Text t{};
    if (text) std::memcpy(t.data(), text, strnlen(text, RdsData::kTextChars));
    return t;
}

std::string fromText(const RdsData::Text& t) {
    return std::string(t.data(), strnlen(t.data(), t.size()));
}

}  // namespace

RdsData::RdsData() = default;

void RdsData::setPs(const char* text, bool /*sendNow*/, bool noStore) {
    if (!noStore) ps_.store(toText(text));
}

void RdsData::setRadioText(const char* text, bool /*sendNow*/, bool noStore) {
    if (!noStore) radioText_.store(toText(text));
}

std::string RdsData::getPs() const {
    return fromText(ps_.load());
}

std::string RdsData::getRadioText() const {
    return fromText(radioText_.load());
}

}  // namespace brevant
