// Prints the whole parameter list (configuration, processing, bands and
// bottom bar) that the catalogue builds over a detached engine as TSV, one
// line per element: position, id, type code, section, key, host name, the
// four caption lines, range, default, flags, the stored value texts, and
// the option texts of a
// choice ("|" between them).  Texts are written as stored (Windows-1252
// bytes).  With --load the settings file goes through the program's loader
// (and so the relayout and the password lock) and the mode rules of one
// refresh (and so the mode pass) before the list is printed.
//
//   dump_catalogue [console|plugin|standalone] [--load FILE.bvp] > catalogue.tsv   (default plugin)
#include <cstdio>
#include <cstring>
#include <string>

#include "catalogue/bands/bands_section.h"
#include "catalogue/basic_layout.h"
#include "catalogue/bottombar/bottombar_section.h"
#include "catalogue/configuration/configuration_section.h"
#include "catalogue/detached_engine.h"
#include "catalogue/mode_rules.h"
#include "catalogue/processing/processing_section.h"
#include "params/params.h"
#if BREVANT_HAVE_ALSA
#include <memory>

#include "core/devices/alsa_wave_devices.h"
#endif

using namespace brevant;

namespace {

// Appends printf output (GCC 12 warns falsely on string concatenation here).
template <class... A>
void appendf(std::string& out, const char* format, A... args) {
    char b[128];
    std::snprintf(b, sizeof b, format, args...);
    out.append(b);
}

void rangeAndDefault(Param* p, std::string& range, std::string& def) {
    if (auto* f = dynamic_cast<PFloat*>(p)) {
        appendf(range, "%.9g..%.9g", f->getMin(), f->getMax());
        appendf(def, "%.9g", f->getDefault());
    } else if (auto* i = dynamic_cast<PInt*>(p)) {
        appendf(range, "%lld..%lld", static_cast<long long>(i->getMin()),
                static_cast<long long>(i->getMax()));
        appendf(def, "%lld", static_cast<long long>(i->getDefault()));
    } else if (auto* b = dynamic_cast<PBool*>(p)) {
        range.append("0..1");
        def.append(b->getDefault() ? "1" : "0");
    } else if (auto* e = dynamic_cast<PEnum*>(p)) {
        for (int32_t k = 0; k < e->optionCount(); ++k)
            appendf(range, k > 0 ? ",%d" : "%d", e->optionValue(k));
        appendf(def, "%d", e->getDefault());
    } else if (auto* q = dynamic_cast<PPeq*>(p)) {
        appendf(range, "%d bands", q->bandCount());
    }
}

std::string flags(Param* p) {
    std::string f;
    auto add = [&f](bool on, const char* name) {
        if (on) appendf(f, "%s,", name);
    };
    auto* b = dynamic_cast<PBool*>(p);
    add(b != nullptr && b->isMainSwitch(), "main");
    add(!p->getStored(), "not-stored");
    add(!p->isResettable(), "not-resettable");
    add(!p->isEnabled(), "disabled");
    add(!p->isPresent(), "not-present");
    add(p->hidesWhenInactive(), "hide-inactive");
    add(p->isHostParameter(), "host");
    add(!p->isClickable(), "not-clickable");
    add(!p->isActive(), "inactive");
    add(!p->isLevelReached(), "not-reached");
    appendf(f, "w%d h%d s%d", p->getWidth(), p->getHeight(), p->getSpacing());
    return f;
}

// The stored values, two spaces apart, as a settings file would hold them.
std::string valueText(Param* p) {
    std::string out;
    if (!p->getStored()) return out;
    for (int j = 0; j < p->storedValueCount(); ++j) {
        const char* t = p->valueToText(j);
        if (t == nullptr) continue;
        if (!out.empty()) out += "  ";
        for (const char* c = t; *c != '\0'; ++c) out += (*c == '\t' || *c == '\n' || *c == '\r') ? ' ' : *c;
    }
    return out;
}

std::string optionTexts(Param* p) {
    std::string out;
    if (auto* e = dynamic_cast<PEnum*>(p)) {
        for (int32_t k = 0; k < e->optionCount(); ++k) {
            if (k > 0) out += '|';
            const char* t = e->optionText(k);
            out += t != nullptr ? t : "";
        }
    }
    return out;
}

const char* const kUsage = "usage: dump_catalogue [console|plugin|standalone] [--load FILE.bvp]\n";

#if BREVANT_HAVE_ALSA
// The machine's devices as an instance lists them.
class MachineCards : public SoundCardList {
public:
    MachineCards() { cards_.setDeviceSource(&alsa_); }
    int32_t sound_card_count(int32_t direction) const override { return cards_.sound_card_count(direction); }
    std::string sound_card_name(int32_t direction, int32_t device) const override {
        return cards_.sound_card_name(direction, device);
    }

private:
    AlsaDeviceList alsa_;
    SoundcardSet cards_;
};
#endif

class Engine : public DetachedEngine, public ConfigurationEngine {
public:
    ConfigurationValues& configurationValues() override { return values; }
    ConfigurationValues values;
#if BREVANT_HAVE_ALSA
    // The plug-in and the stand-alone program list the machine's devices.
    explicit Engine(Flavour flavour) {
        if (flavour != Flavour::kConsole) machine_ = std::make_unique<MachineCards>();
    }
    const SoundCardList& soundCards() const override {
        return machine_ ? *machine_ : DetachedEngine::soundCards();
    }

private:
    std::unique_ptr<MachineCards> machine_;
#else
    explicit Engine(Flavour) {}
#endif
};

}  // namespace

int main(int argc, char** argv) {
    Flavour flavour = Flavour::kPlugin;
    const char* load = nullptr;
    int arg = 1;
    if (arg < argc) {
        if (std::strcmp(argv[arg], "console") == 0) {
            flavour = Flavour::kConsole;
            ++arg;
        } else if (std::strcmp(argv[arg], "standalone") == 0) {
            flavour = Flavour::kStandalone;
            ++arg;
        } else if (std::strcmp(argv[arg], "plugin") == 0) {
            ++arg;
        }
    }
    if (arg + 1 < argc && std::strcmp(argv[arg], "--load") == 0 && argv[arg + 1][0] != '\0') {
        load = argv[arg + 1];
        arg += 2;
    }
    if (arg != argc) {
        std::fputs(kUsage, stderr);
        return 2;
    }
    Engine engine(flavour);
    ConfigurationSection configuration(flavour);
    ProcessingSection processing;
    BandsSection bands;
    BottomBarSection bar(flavour);
    BasicLayout layout;
    const CatalogueSections sections{&configuration, &processing, &bands, &bar};
    Catalogue catalogue(sections);
    TransferPasses passes(sections, &layout);
    configuration.setLayoutPasses(&layout);
    bar.setLayoutPasses(&layout);
    ParamList list(engine, catalogue, &passes);
    if (load != nullptr && !list.loadSettings(false, load, kScopeAllSettings, engine)) {
        std::fprintf(stderr, "dump_catalogue: cannot load %s\n", load);
        return 1;
    }
    if (load != nullptr) {
        catalogue::applyModeRules(list, engine, false);
        catalogue::endModeUpdate(list);
    }

    std::printf(
        "position\tid\ttype\tsection\tkey\thost\tcaption0\tcaption1\tcaption2\tcaption3\trange\tdefault\tflag"
        "s\tvalue\toptions\n");
    for (int32_t pos = 0; pos < list.count(); ++pos) {
        Param* p = list.at(pos);
        if (p == nullptr) continue;
        std::string range, def;
        rangeAndDefault(p, range, def);
        const LabelSet& c = p->captions();
        std::printf("%d\t%d\t%d\t%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\n", pos, p->getId(),
                    p->getType(), p->sectionName(), p->keyName(), p->hostNames().name, c.text[0], c.text[1],
                    c.text[2], c.text[3], range.c_str(), def.c_str(), flags(p).c_str(), valueText(p).c_str(),
                    optionTexts(p).c_str());
    }
    // A full disk or a closed reader: a list cut short is no success.
    if (std::fflush(stdout) != 0 || std::ferror(stdout) != 0) {
        std::fprintf(stderr, "dump_catalogue: cannot write the list to standard output\n");
        return 1;
    }
    return 0;
}
