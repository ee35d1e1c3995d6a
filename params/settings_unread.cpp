#include "params/settings_unread.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <map>
#include <set>

#include "params/float_params.h"
#include "params/int_params.h"
#include "params/param_list.h"
#include "params/peq_param.h"
#include "params/text_util.h"
#include "params/wave_displays.h"

namespace brevant {

namespace {

using Near = UnreadSetting::Near;

std::string trimmed(const std::string& s) {
    const size_t a = s.find_first_not_of(" \t");
    if (a == std::string::npos) return {};
    return s.substr(a, s.find_last_not_of(" \t") + 1 - a);
}

std::string folded(std::string s) {
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// Edits (insert, delete, change) from a to b, counted up to `limit` + 1.
size_t editDistance(const std::string& a, const std::string& b, size_t limit) {
    const size_t gap = a.size() > b.size() ? a.size() - b.size() : b.size() - a.size();
    if (gap > limit) return limit + 1;
    std::vector<size_t> row(b.size() + 1);
    for (size_t j = 0; j <= b.size(); ++j) row[j] = j;
    for (size_t i = 1; i <= a.size(); ++i) {
        size_t diagonal = row[0];
        row[0] = i;
        size_t best = row[0];
        for (size_t j = 1; j <= b.size(); ++j) {
            const size_t up = row[j];
            row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
            diagonal = up;
            best = std::min(best, row[j]);
        }
        if (best > limit) return limit + 1;
    }
    return row[b.size()];
}

// The name of `names` that `written` probably means: the same but for
// blanks at its ends or letter case, else one a few typing slips away.
Near nearest(const std::string& written, const std::set<std::string>& names, std::string& meant) {
    const std::string bare = trimmed(written);
    const bool blanks = bare != written;
    if (blanks && names.count(bare) != 0) {
        meant = bare;
        return Near::kSpaces;
    }
    const std::string low = folded(bare);
    for (const std::string& n : names) {
        if (folded(n) == low) {
            meant = n;
            return blanks ? Near::kSpacesAndCase : Near::kCase;
        }
    }
    // About one slip in five letters, at most three.
    const size_t limit = std::min<size_t>(3, std::max<size_t>(1, low.size() / 5));
    size_t best = limit + 1;
    for (const std::string& n : names) {
        const size_t d = editDistance(low, folded(n), limit);
        if (d < best) {
            best = d;
            meant = n;
        }
    }
    return best <= limit ? Near::kSpelling : Near::kNone;
}

// What a number element makes of `text`: a settings text, empty for its
// default; false when `p` reads no number.
bool numberReading(Param* p, const std::string& text, std::string& readAs) {
    char out[64];
    readAs.clear();
    if (dynamic_cast<PBool*>(p) != nullptr) {
        int64_t v = 0;
        parseLeadingInteger(text.c_str(), v);
        readAs.assign(1, v != 0 ? '1' : '0');
        return true;
    }
    double d = 0.0;
    if (auto* i = dynamic_cast<PInt*>(p)) {
        parseLeadingDouble(text.c_str(), d);
        if (std::isfinite(d)) {
            const double t =
                std::clamp(std::trunc(d), static_cast<double>(i->getMin()), static_cast<double>(i->getMax()));
            std::snprintf(out, sizeof out, "%lld", static_cast<long long>(t));
            readAs = out;
        }
        return true;
    }
    if (dynamic_cast<PFloat*>(p) == nullptr && dynamic_cast<PPeq*>(p) == nullptr &&
        dynamic_cast<PWave*>(p) == nullptr)
        return false;
    parseLeadingDouble(text.c_str(), d);
    if (const auto f = static_cast<float>(d); std::isfinite(f)) {
        formatFloatSetting(out, sizeof out, f, 9);
        readAs = out;
    }
    return true;
}

}  // namespace

std::vector<NumberlessSetting> numberlessSettings(const SettingsMap& map, ParamList& list, int32_t scope) {
    std::vector<NumberlessSetting> out;
    std::set<const std::string*> said;
    int32_t begin = 0, end = 0;
    list.scopeRange(scope, begin, end);
    static const std::string kAbsent;
    for (int32_t i = begin; i < end; ++i) {
        Param* p = list.at(i);
        if (p == nullptr || !p->getStored()) continue;
        const std::string section = p->sectionName();
        for (int j = 0; j < p->storedValueCount(); ++j) {
            const char* key = p->settingsKey(j);
            if (key == nullptr || key[0] == '\0') continue;
            const char* written = key;
            const std::string* v = &map.value(section, written, kAbsent);
            if (const char* legacy = p->legacySettingsKey(j); v == &kAbsent && legacy != nullptr) {
                written = legacy;
                v = &map.value(section, written, kAbsent);
            }
            // An empty text keeps the value; a number is one.
            if (v == &kAbsent || v->empty() || isWholeNumber(v->c_str()) || !said.insert(v).second) continue;
            NumberlessSetting n;
            if (!numberReading(p, *v, n.readAs)) continue;
            const auto s = map.entryLines.find(section);
            if (s != map.entryLines.end())
                if (const auto k = s->second.find(written); k != s->second.end()) n.line = k->second;
            n.section = section;
            n.key = written;
            n.text = *v;
            out.push_back(std::move(n));
        }
    }
    std::stable_sort(out.begin(), out.end(),
                     [](const NumberlessSetting& a, const NumberlessSetting& b) { return a.line < b.line; });
    return out;
}

std::vector<UnreadSetting> unreadSettings(const SettingsMap& map, ParamList& list, int32_t scope,
                                          const OtherSettingsReader& other, size_t hinted) {
    // The keys the scope's stored elements read, by section.
    std::map<std::string, std::set<std::string>> keys;
    int32_t begin = 0, end = 0;
    list.scopeRange(scope, begin, end);
    for (int32_t i = begin; i < end; ++i) {
        Param* p = list.at(i);
        if (p == nullptr || !p->getStored()) continue;
        auto& own = keys[p->sectionName()];
        // Layout elements have no key: nothing reads an empty one.
        for (int j = 0; j < p->storedValueCount(); ++j)
            if (const char* k = p->settingsKey(j); k != nullptr && k[0] != '\0') own.insert(k);
    }
    std::set<std::string> sections;
    for (const auto& [name, ignored] : keys)
        if (!name.empty()) sections.insert(name);

    const auto lineOf = [&map](const std::string& section, const std::string& key) -> size_t {
        const auto s = map.entryLines.find(section);
        if (s == map.entryLines.end()) return 0;
        const auto k = s->second.find(key);
        return k == s->second.end() ? 0 : k->second;
    };

    std::vector<UnreadSetting> out;
    const auto report = [&](const std::string& section, const std::map<std::string, std::string>& entries) {
        bool anyRead = keys.count(section) != 0 || section == kPresetInfoSection;
        std::vector<const std::string*> left;
        for (const auto& [key, value] : entries) {
            if (map.wasTaken(value) || (other && other(section, key))) {
                anyRead = true;
                continue;
            }
            left.push_back(&key);
        }
        if (section == kPresetInfoSection) return;
        if (!anyRead && !section.empty()) {
            UnreadSetting u;
            const auto h = map.headerLines.find(section);
            u.line = h == map.headerLines.end() ? 0 : h->second;
            u.section = section;
            u.header = true;
            u.keys = left.size();
            out.push_back(std::move(u));
            return;
        }
        for (const std::string* key : left) {
            UnreadSetting u;
            u.line = lineOf(section, *key);
            u.section = section;
            u.key = *key;
            out.push_back(std::move(u));
        }
    };
    for (const auto& [section, entries] : map.sections) report(section, entries);
    // A header without "]" puts the entries after it in no section.
    if (const auto h = map.headerLines.find(std::string()); h != map.headerLines.end()) {
        UnreadSetting u;
        u.line = h->second;
        u.header = true;
        out.push_back(std::move(u));
    }
    // Headers of sections without entries.
    for (const std::string& section : map.headers)
        if (!section.empty() && map.sections.count(section) == 0 && sections.count(section) == 0 &&
            section != kPresetInfoSection)
            report(section, {});

    std::stable_sort(out.begin(), out.end(),
                     [](const UnreadSetting& a, const UnreadSetting& b) { return a.line < b.line; });
    static const std::set<std::string> kNone;
    for (size_t i = 0; i < out.size() && i < hinted; ++i) {
        UnreadSetting& u = out[i];
        if (u.header) {
            if (!u.section.empty()) u.near = nearest(u.section, sections, u.meant);
        } else {
            const auto own = keys.find(u.section);
            u.near = nearest(u.key, own == keys.end() ? kNone : own->second, u.meant);
            if (u.near != Near::kNone) continue;
            // Written in the wrong section: said only when one section has the key.
            size_t holders = 0;
            for (const auto& [section, names] : keys) {
                if (section == u.section || names.count(u.key) == 0) continue;
                ++holders;
                u.meant = section;
            }
            if (holders == 1) u.near = Near::kOtherSection;
        }
    }
    return out;
}

}  // namespace brevant
