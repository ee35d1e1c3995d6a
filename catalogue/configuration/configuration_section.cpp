/*
 * Flattens the catalogue's tables once per flavour into a fixed sequence of steps, then builds,
 * loads and stores the configuration elements by walking that sequence. Load and store find an
 * element by its running list position, not by its id, so they need the list in the order in which
 * create filled it. Each step is first tried against the special cases here, and ordinary elements
 * go on to the shared section helpers. Engine values are pulled before elements read or write
 * them. A store then pushes them back, sends changed RDS values to their setters, and handles a
 * changed language or password protection.
 */
#include "catalogue/configuration/configuration_section.h"

#include <atomic>
#include <cmath>

#include "catalogue/mode_pass.h"
#include "catalogue/section_steps.h"
#include "platform/log/assert_log.h"

namespace brevant {

using namespace catalogue;

namespace {

// Shared by the whole process and null until a factory is set. While it is null, the latency row
// is built as a blank display with the same id.
std::atomic<ConfigurationSection::AsioLatencyFactory> asioLatencyFactory{nullptr};

// The RDS data's text length.
constexpr size_t kRdsTextChars = 8192;

// Expands loops recursively and drops elements the flavour lacks, a dropped loop going with its
// whole body. Both loop bounds are included: from 1 to 3 with a body element of id 100 gives the
// steps 101, 102 and 103 with bands 1, 2 and 3. An inner loop passes on its own band alone, not
// added to that of the outer loop.
void flatten(const Element* rows, int32_t count, int32_t band, bool inRow, Flavour f,
             std::vector<ConfigurationSection::Step>& out) {
    for (int32_t i = 0; i < count; ++i) {
        const Element& e = rows[i];
        if (!existsIn(e, f)) continue;
        if (e.kind == Kind::kLoop) {
            for (int32_t b = e.from; b <= e.to; ++b) flatten(e.body, e.bodyCount, b, true, f, out);
            continue;
        }
        // Blank and break rows get id -1 whatever the table holds, and an id of -1 is not shifted
        // by the band, since -1 + 1 would turn it into the id 0.
        int32_t id = e.id;
        if (e.kind == Kind::kEmpty || e.kind == Kind::kBr)
            id = -1;
        else if (inRow && id != -1)
            id += band;
        // The step points into the catalogue's row and does not copy it, so the rows must outlive
        // the steps.
        out.push_back({&e, inRow ? band : 0, e.kind, id});
    }
}

std::vector<ConfigurationSection::Step> buildSteps(Flavour f) {
    std::vector<ConfigurationSection::Step> out;
    for (const Table& t : ConfigurationSection::tables()) flatten(t.rows, t.count, 0, false, f, out);
    return out;
}

// The order of the groups is the order of the elements in the list, and thereby the positions that
// load and store count through.
std::vector<Table> buildTables() {
    std::vector<Table> out;
    for (auto group :
         {configurationPageTables(), cpuPageTables(), pluginPageTables(), soundCardTables(), outputTables(),
          calibrationTables(), fmTables(), rdsTables(), mpxTables(), analyzerTables()})
        out.insert(out.end(), group.begin(), group.end());
    return out;
}

// Repacks a step for the shared create, load and store helpers, which take the step type of the
// processing section.
ProcessingSection::Step shared(const ConfigurationSection::Step& s) {
    return {s.element, s.band, s.kind, s.id, 0};
}

// Without a locate function the result is an empty reference. Load and store test the type for
// kNone and then leave both the element and the engine alone.
FieldRef locateField(const ConfigurationSection::Step& s, ProcessingEngine& engine) {
    return s.element->bind.locate != nullptr ? s.element->bind.locate(engine, s.band) : FieldRef{};
}

struct Texts {
    HostNames names;
    const char* key = "";
    LabelSet labels;
};

// Names and key are formatted with the band plus argBase, captions with the band plus captionBase,
// and each only where its pattern flag is set. In band 2 with argBase 1 and captionBase 0, the key
// is formatted with 3 and the captions with 2. Captions that are null in the table stay null.
Texts makeTexts(const ConfigurationSection::Step& step, ParamList& list) {
    const Element& e = *step.element;
    Texts t;
    const int32_t arg = step.band + e.argBase;
    makeHostNames(t.names, (e.flags & kHostPattern) ? list.formatLabel(e.host, arg) : e.host);
    t.key = (e.flags & kKeyPattern) ? list.formatLabel(e.key, arg) : e.key;
    const char* c[4] = {};
    for (int i = 0; i < 4; ++i) {
        const char* text = e.captions.text[i];
        if (text == nullptr) continue;
        c[i] = (e.flags & kCaptionPattern) ? list.formatLabel(text, step.band + e.captionBase) : text;
    }
    makeLabelSet(t.labels, c[0], c[1], c[2], c[3]);
    return t;
}

// The programme types and frequency lists follow the pre-emphasis time
// (value 1, 75 us: the North American tables).
bool americanTables(const ParamList& list) {
    // When the list holds no enum under this id, the cast gives null and the answer is false, so
    // the other tables apply.
    auto* time = dynamic_cast<const PEnum*>(list.find(111));
    return time != nullptr && time->selectedValue() == 1;
}

// The choices whose option tables follow the pre-emphasis time.
bool followsPreEmphasis(const ConfigurationSection::Step& step) {
    return step.kind == Kind::kEnum &&
           (step.element->extra == kPtyChoice || step.element->extra == kAfChoice);
}

// Call it only for steps that pass followsPreEmphasis: whatever is not the programme type choice
// gets the frequency list.
const EnumOption* optionsFor(const Element& e, const ParamList& list) {
    const bool american = americanTables(list);
    return e.extra == kPtyChoice ? programmeTypes(american) : alternativeFrequencies(american);
}

// Text settings with an engine text: the RDS texts and the password digest.
std::string* textField(int32_t id, ProcessingEngine& engine) {
    // The pointer leads straight into the engine's values, so writing through it changes them. An
    // id without a case here gives null, and its text is then neither loaded nor stored.
    auto* c = dynamic_cast<ConfigurationEngine*>(&engine);
    if (c == nullptr) return nullptr;
    ConfigurationValues& v = c->configurationValues();
    switch (id) {
        case 9041:
            return &v.rds.ps;
        case 9042:
            return &v.rds.radioText;
        case 3003:
            return &v.passwordDigest;
        case 2714:
            return &v.streamTexts[0];
        case 2793:
            return &v.streamTexts[1];
        case 2794:
            return &v.streamTexts[2];
        default:
            return nullptr;
    }
}

// A mask is read as an unsigned 32-bit value.
int64_t maskOf(FieldRef f) {
    // Going through uint32_t keeps the top bit from becoming a sign: a field holding -1 is read as
    // 4294967295, where a direct widening would give -1.
    return static_cast<int64_t>(static_cast<uint32_t>(readInt(f)));
}

// The tests run from special to general and their order matters: flags come before kinds, and the
// password flag before the text flag, so a row with both becomes a password element. What no test
// claims is built by the shared createElement.
Param* createOwn(const ConfigurationSection::Step& step, ParamList& list, ProcessingEngine& engine) {
    const Element& e = *step.element;
    TextArea* area = list.textArea();
    if (e.flags & kPassword) {
        Texts t = makeTexts(step, list);
        auto* p = new PPassword(area, step.id, t.names, e.section, t.key, t.labels);
        p->setMasked(true);
        return p;
    }
    if (e.flags & kText) {
        Texts t = makeTexts(step, list);
        auto* p = new PString(area, step.id, static_cast<int32_t>(e.numbers.max),
                              e.textArg != nullptr ? e.textArg : "", t.names, e.section, t.key, t.labels);
        // For text rows a non-zero extra means the text is shown masked.
        if (e.extra != 0) p->setMasked(true);
        return p;
    }
    if ((e.flags & kHexDigits) && (e.extra == kDecimalRadix || e.extra == kDecimalPlain)) {
        Texts t = makeTexts(step, list);
        return new PDec(area, step.id, static_cast<int32_t>(e.numbers.max),
                        readInt(locateField(step, engine)), t.names, e.section, t.key, t.labels);
    }
    if (e.flags & kHexDigits) {
        Texts t = makeTexts(step, list);
        const FieldRef f = locateField(step, engine);
        // Eight hex digits fill 32 bits, so from that width on the field is read unsigned. Shorter
        // ones are read as a plain int. loadValue and storeValue split at the same width, and the
        // three must stay in step.
        const int64_t v = e.numbers.max >= 8 ? maskOf(f) : readInt(f);
        return new PHex(area, step.id, static_cast<int32_t>(e.numbers.max), v, t.names, e.section, t.key,
                        t.labels);
    }
    if (e.flags & kWave) {
        Texts t = makeTexts(step, list);
        // A negative link means no linked wave. Otherwise the partner is looked up in the list as
        // built so far.
        auto* link = e.display.link >= 0 ? dynamic_cast<PWave*>(list.get(e.display.link)) : nullptr;
        // trace1 holds the first option number + 1 where it is not 1.
        const uint8_t option1 = e.display.trace1 == 0 ? 1 : static_cast<uint8_t>(e.display.trace1 - 1);
        // The option number decodes as follows: trace1 of 0 gives option 1, 1 gives option 0, and
        // 3 gives option 2.
        auto* p = new PWave(area, step.id, nullptr, nullptr, link, e.display.channel == 0, e.fixedValue,
                            option1, static_cast<uint8_t>(e.extra), t.names, e.section, t.key);
        // A wave with a fixedValue below 0.0025 starts inactive, but it is still created and so
        // keeps its place in the list.
        p->setActive(e.fixedValue >= 0.0025f);
        return p;
    }
    // Headings of this section are collapsible.
    if (step.kind == Kind::kHr)
        return new PHr(area, step.id, e.captions.text[0], 1, e.columns, e.linked[0], e.linked[1]);
    // The state of a test switch is not read from a field of its own but worked out from the
    // engine's mode and selection. With another kind of engine it starts off.
    if (step.kind == Kind::kBool && e.extra == kCalibrationTest) {
        Texts t = makeTexts(step, list);
        auto* c = dynamic_cast<ConfigurationEngine*>(&engine);
        const bool on = c != nullptr && calibrationTestOn(step.id, c->configurationValues().calTestMode,
                                                          c->configurationValues().calTestSelection);
        return new PBool(area, step.id, on, 0, t.names, e.section, t.key, t.labels);
    }
    if (step.kind == Kind::kDisplayOne && e.extra == kRfRow) return new PRf(area, step.id, nullptr);
    if (step.kind == Kind::kDisplayOne && e.extra == kMpxRow)
        return new PMpx(area, step.id, nullptr, 62000, 1);
    if (step.kind == Kind::kDisplayOne && e.extra == kRdsRow) return new PRds(area, step.id, nullptr, 2);
    if (step.kind == Kind::kDisplayOne && e.extra == kBs412Row)
        return new PBs412(area, step.id, nullptr, e.display.option, e.display.maxMode, 300, 9.0f);
    if (step.kind == Kind::kDisplayOne && e.extra == kResampleRow)
        return new PResample(area, step.id, static_cast<uint8_t>(e.display.plot));
    if (step.kind == Kind::kDisplayOne && e.extra == kAsioLatencyRow) {
        // The acquire load pairs with the release store in setAsioLatencyFactory, so whatever the
        // setting thread wrote before is visible when the factory is called.
        if (auto make = asioLatencyFactory.load(std::memory_order_acquire))
            return make(area, step.id, makeTexts(step, list).labels);
        return new PDisplayOne(area, step.id, 0.0f, nullptr, 0, 0, 0, nullptr, -1, 0, LabelSet{});
    }
    if (step.kind == Kind::kDisplayOne) {
        // An unset first entry is passed on as slot -1.
        const int32_t slot = e.display.first == kUnset ? -1 : e.display.first;
        return new PDisplayOne(area, step.id, 0.0f, nullptr, 0, 0, e.display.mode, nullptr, slot,
                               e.display.plot, makeTexts(step, list).labels);
    }
    if (step.kind == Kind::kFloat && (e.extra == kTiltRow || e.extra == kTiltWithStage)) {
        Texts t = makeTexts(step, list);
        const FieldRef f = locateField(step, engine);
        // Without an engine field the element starts at the row's maximum.
        const float v = f.type == FieldType::kNone ? e.numbers.max : readFloat(f);
        // The stage comes from the engine only for the kTiltWithStage rows. Plain tilt rows, and
        // engines of another kind, pass null.
        auto* c = e.extra == kTiltWithStage ? dynamic_cast<ConfigurationEngine*>(&engine) : nullptr;
        return new PTilt(area, step.id, e.numbers.max, e.numbers.hostScale, v, e.numbers.decimals, t.names,
                         e.section, t.key, t.labels, c != nullptr ? c->tiltStage(step.id) : nullptr);
    }
    if (step.kind == Kind::kEnum &&
        (e.extra == kFreeTextChoice || e.extra == kInputDeviceChoice || e.extra == kOutputDeviceChoice)) {
        Texts t = makeTexts(step, list);
        // A free text choice gets a device table only if it is the ASIO driver choice. For the
        // others the table stays empty, and the row's own options are used, as they also are when
        // a device table has no entries.
        const OptionTable devices = e.extra == kInputDeviceChoice    ? list.inputDeviceTable()
                                    : e.extra == kOutputDeviceChoice ? list.outputDeviceTable()
                                    : step.id == kAsioDriverChoiceId ? list.thirdDeviceTable()
                                                                     : OptionTable{};
        const EnumOption* opts = devices.count > 0 ? devices.options : e.options;
        const int32_t n = devices.count > 0 ? devices.count : e.optionCount;
        return new PEnum(area, step.id, opts, true, n, static_cast<int32_t>(e.numbers.hostScale),
                         readInt(locateField(step, engine)), t.names, e.section, t.key, t.labels);
    }
    if (followsPreEmphasis(step)) {
        Texts t = makeTexts(step, list);
        return new PEnum(area, step.id, optionsFor(e, list), false, e.optionCount,
                         static_cast<int32_t>(e.numbers.hostScale), readInt(locateField(step, engine)),
                         t.names, e.section, t.key, t.labels);
    }
    if (step.kind == Kind::kEnum && e.extra == kCpuChoice) {
        // A stored CPU the process may not run on is kept, not offered.
        Texts t = makeTexts(step, list);
        // Two tables are in play: the element is created with the CPUs the process may use, and
        // keepUnoffered then receives the row's full table.
        const OptionTable cpus = list.processCpuTable(e.options, e.optionCount);
        const int32_t value = readInt(locateField(step, engine));
        auto* p =
            new PEnum(area, step.id, cpus.options, false, cpus.count,
                      static_cast<int32_t>(e.numbers.hostScale), value, t.names, e.section, t.key, t.labels);
        p->keepUnoffered(e.options, e.optionCount);
        return p;
    }
    // The language choice is recognised by its id. It offers the list's languages, or the row's
    // own options when there are none.
    if (step.kind == Kind::kEnum && step.id == 2607) {
        Texts t = makeTexts(step, list);
        const OptionTable langs = list.languageTable();
        const EnumOption* opts = langs.count > 0 ? langs.options : e.options;
        const int32_t n = langs.count > 0 ? langs.count : e.optionCount;
        return new PEnum(area, step.id, opts, true, n, static_cast<int32_t>(e.numbers.hostScale),
                         readInt(locateField(step, engine)), t.names, e.section, t.key, t.labels);
    }
    return createElement(shared(step), list, engine);
}

// A calibration test switch the user changed selects its measurement, or
// ends it when it was the selected one.
void storeCalibrationTest(Param* p, int32_t id, ProcessingEngine& engine) {
    // Turning on 9005 sets mode 1 and selection 6. The change is polled last, so it is not asked
    // for when the engine or the element has the wrong type.
    auto* c = dynamic_cast<ConfigurationEngine*>(&engine);
    auto* b = dynamic_cast<PBool*>(p);
    if (c == nullptr || b == nullptr || !p->pollChanged(18)) return;
    ConfigurationValues& v = c->configurationValues();
    if (b->getValue()) {
        // The selection starts from the current one because one test, 9029, sets only the mode and
        // must leave the selection as it was.
        int32_t mode = 0, selection = v.calTestSelection;
        if (calibrationTestChoice(id, mode, selection)) {
            v.calTestMode = mode;
            v.calTestSelection = selection;
        }
    } else if (calibrationTestOn(id, v.calTestMode, v.calTestSelection)) {
        // Reached only by the switch of the running test, so turning off any other switch does not
        // end it. The selection is kept, only the mode goes back to 0.
        v.calTestMode = 0;
    }
}

// After either pass every calibration test switch shows whether it is the selected one.
void showCalibrationTests(ParamList& list, ProcessingEngine* engine, Flavour flavour) {
    // Needed because the switches exclude each other: selecting one must also turn the former one
    // off on screen. A null engine makes the cast null and ends the pass here.
    auto* c = dynamic_cast<ConfigurationEngine*>(engine);
    if (c == nullptr) return;
    const ConfigurationValues& v = c->configurationValues();
    for (const ConfigurationSection::Step& step : ConfigurationSection::steps(flavour))
        if (step.kind == Kind::kBool && step.element->extra == kCalibrationTest)
            if (auto* b = dynamic_cast<PBool*>(list.find(step.id)))
                b->setValue(calibrationTestOn(step.id, v.calTestMode, v.calTestSelection));
}

void loadValue(Param* p, const ConfigurationSection::Step& step, ProcessingEngine& engine) {
    const Element& e = *step.element;
    if (e.flags & kText) {
        auto* x = dynamic_cast<PString*>(p);
        const std::string* t = textField(step.id, engine);
        if (x != nullptr && t != nullptr) x->setValue(t->c_str());
        return;
    }
    // Waves are left out of both load and store.
    if (e.flags & kWave) return;
    const FieldRef f = locateField(step, engine);
    if (f.type == FieldType::kNone) return;
    // Decimal numbers and hex numbers of fewer than eight digits are loaded signed, the wider ones
    // below as unsigned masks.
    if ((e.flags & kHexDigits) &&
        (e.extra == kDecimalRadix || e.extra == kDecimalPlain || e.numbers.max < 8)) {
        static_cast<PInt*>(p)->setValue(readInt(f));
        return;
    }
    if (e.flags & kHexDigits) {
        static_cast<PInt*>(p)->setValue(maskOf(f));
        return;
    }
    section_values::loadValue(p, shared(step), engine);
}

// Mirrors loadValue, with two additions: some switches are never written back, and port numbers
// are checked against their range.
void storeValue(Param* p, const ConfigurationSection::Step& step, ProcessingEngine& engine) {
    const Element& e = *step.element;
    if (e.flags & kText) {
        // The password element holds its digest only (a typed text becomes
        // the digest when it is set), so the engine never sees a clear text.
        auto* x = dynamic_cast<PString*>(p);
        // Null for an id that has no engine text, in which case nothing is stored.
        std::string* t = textField(step.id, engine);
        if (x == nullptr || t == nullptr) return;
        // The buffer has room for 8192 characters and a terminator, and starts filled with zeros.
        std::string now(kRdsTextChars + 1, '\0');
        x->copyText(now.data(), now.size());
        // Cuts the string at the first zero character. Without this, "ABC" would be stored with a
        // length of 8193 and storeRds would see it as different from the same text of length 3.
        now.resize(std::char_traits<char>::length(now.c_str()));
        *t = std::move(now);
        return;
    }
    // kLoadOnly switches show an engine value but never write it.
    if ((e.flags & kWave) || (step.kind == Kind::kBool && e.extra == kLoadOnly)) return;
    // Must come before the field is located, since the state lives in the shared mode and
    // selection and not in a field of the switch.
    if (step.kind == Kind::kBool && e.extra == kCalibrationTest) {
        storeCalibrationTest(p, step.id, engine);
        return;
    }
    const FieldRef f = locateField(step, engine);
    if (f.type == FieldType::kNone) return;
    if ((e.flags & kHexDigits) &&
        (e.extra == kDecimalPlain || (e.extra != kDecimalRadix && e.numbers.max < 8))) {
        writeInt(f, static_cast<int32_t>(static_cast<PInt*>(p)->getValue()));
        return;
    }
    if ((e.flags & kHexDigits) && e.extra == kDecimalRadix) {
        // A port outside 1..65535 is refused: the element returns to the engine's port.
        auto* x = static_cast<PInt*>(p);
        // With 70000 typed, the engine's port stays untouched and the element shows it again.
        const int64_t v = x->getValue();
        if (v < kFirstPort || v > kLastPort)
            x->setValue(readInt(f));
        else
            writeInt(f, static_cast<int32_t>(v));
        return;
    }
    if (e.flags & kHexDigits) {
        // The reverse of maskOf: 4294967295 goes back into the field as -1, with the same 32 bits.
        writeInt(f, static_cast<int32_t>(static_cast<uint32_t>(static_cast<PInt*>(p)->getValue())));
        return;
    }
    section_values::storeValue(p, shared(step), engine);
}

// Engine values the pass writes after adding an element.
// Turbo raised to the relative adjustment when it is smaller.
void raiseTurbo(ParamList& list, int32_t turboId, int32_t adjustId) {
    // The turbo is only ever raised: 0.5 with an adjustment of 2.0 becomes 2.0, while 3.0 stays.
    // If either element is missing, nothing happens.
    auto* turbo = dynamic_cast<PFloat*>(list.get(turboId));
    auto* adjust = dynamic_cast<PFloat*>(list.get(adjustId));
    if (turbo == nullptr || adjust == nullptr) return;
    if (turbo->getValue() <= adjust->getValue()) turbo->setValue(adjust->getValue());
}

// Behind these rows the turbo is raised, when the list is built and in both passes.
void raiseTurbos(const ConfigurationSection::Step& step, ParamList& list) {
    // The first id triggers the raise, the other two are the turbo and its adjustment. Both should
    // have their values by then, as loading the turbo later would undo the raise.
    if (step.id == 3809) raiseTurbo(list, 3806, 3804);
    if (step.id == 538) raiseTurbo(list, 535, 534);
}

void afterAdd(const ConfigurationSection::Step& step, ParamList& list, ProcessingEngine& engine,
              Flavour flavour) {
    raiseTurbos(step, list);
    // Takes the last element of the list, so this must run right after the step's element was
    // added.
    Param* added = list.at(list.count() - 1);
    // Analyser pages: a gain copy is enabled while its input choice selects it.
    if (step.kind == Kind::kCopy && step.element->extra > 0 && added != nullptr) {
        // For copies, extra holds the id of the input choice and fixedValue the value that enables
        // the copy. If that choice is not in the list yet, the copy is disabled.
        auto* input = dynamic_cast<const PEnum*>(list.find(step.element->extra));
        added->setEnabled(input != nullptr &&
                          input->selectedValue() == static_cast<int32_t>(step.element->fixedValue));
    }
    if (step.element->hook == Hook::kDeprecated && added != nullptr) {
        auto* c = dynamic_cast<ConfigurationEngine*>(&engine);
        // Either source is enough to show deprecated settings. If neither does, the element is
        // hidden while inactive.
        const bool shown =
            engine.deprecatedShown() != 0 || (c != nullptr && c->configurationValues().deprecatedShown);
        added->setHideWhenInactive(!shown);
    }
    auto* c = dynamic_cast<ConfigurationEngine*>(&engine);
    if (c == nullptr) return;
    ConfigurationValues& v = c->configurationValues();
    // The RDS data takes the charset rule the element was created with.
    if (step.id == 544) {
        if (RdsAccess* rds = c->rdsAccess()) rds->write(RdsField::kCharsetTranslation, 0, v.rds);
    }
    // The turbo start speed starts as the relative adjustment.
    if (step.id == 537 && step.kind == Kind::kInt && flavour == Flavour::kStandalone)
        std::atomic_ref<float>(v.turboStartSpeed).store(v.relativeAdjust, std::memory_order_relaxed);
    // The routing flag's start value: set with the normal output, clear with "Send to host".
    if (step.id == 2793) std::atomic_ref<uint8_t>(v.useSignalSelection).store(1, std::memory_order_relaxed);
    // If a flavour holds both this row and 2793, the one that comes later in the tables decides
    // the start value.
    if (step.id == 523 && flavour != Flavour::kStandalone)
        std::atomic_ref<uint8_t>(v.useSignalSelection).store(0, std::memory_order_relaxed);
}

// Each RDS value that differs from what the RDS data holds goes to its setter.
void storeRds(RdsAccess& rds, const RdsValues& want) {
    // The current state is read first so that unchanged values cause no write. If only the
    // frequency at index 3 differs, there is a single kAf write, with index 3.
    RdsValues now;
    rds.read(now);
    auto put = [&](bool differs, RdsField f, int32_t index = 0) {
        if (differs) rds.write(f, index, want);
    };
    put(now.pi != want.pi, RdsField::kPi);
    put(now.ps != want.ps, RdsField::kPs);
    put(now.pty != want.pty, RdsField::kPty);
    put(now.rtEnabled != want.rtEnabled, RdsField::kRtEnabled);
    put(now.radioText != want.radioText, RdsField::kRadioText);
    put(now.charsetTranslation != want.charsetTranslation, RdsField::kCharsetTranslation);
    put(now.tp != want.tp, RdsField::kTp);
    put(now.ta != want.ta, RdsField::kTa);
    put(now.ms != want.ms, RdsField::kMs);
    put(now.dynamicPty != want.dynamicPty, RdsField::kDynamicPty);
    put(now.artificialHead != want.artificialHead, RdsField::kArtificialHead);
    put(now.compressed != want.compressed, RdsField::kCompressed);
    put(now.clockTime != want.clockTime, RdsField::kClockTime);
    for (int32_t i = 0; i < 25; ++i)
        put(now.af[static_cast<size_t>(i)] != want.af[static_cast<size_t>(i)], RdsField::kAf, i);
}

// The common loop of load and store, with move as the direction. It relies on the list holding one
// position per step, in step order.
template <class Move>
void walk(ParamList& list, ProcessingEngine* engine, Flavour flavour, int32_t& position, int32_t mode,
          Move move) {
    const auto& all = ConfigurationSection::steps(flavour);
    if (engine == nullptr) {
        // Even without an engine the position moves past the whole section, so that whatever
        // follows in the list still starts at the right place.
        position += static_cast<int32_t>(all.size());
        return;
    }
    for (const ConfigurationSection::Step& step : all) {
        // The position advances before any test can skip the element. Otherwise one skipped
        // element would shift all later steps onto the wrong elements.
        Param* p = list.at(position++);
        if (p == nullptr) continue;
        // These rows are built by createOwn as element classes of their own, so their type code is
        // not compared with the one of the row's kind.
        const bool own = (step.element->flags & (kText | kHexDigits | kWave)) != 0 ||
                         step.element->extra == kTiltRow || step.element->extra == kTiltWithStage;
        // On a mismatch the value is not moved, because the move functions cast according to the
        // row. A sub level may also report its off type.
        if (!own && step.kind != Kind::kDisplayOne && p->getType() != typeCodeOf(step.kind) &&
            !(step.kind == Kind::kSubLevel && p->getType() == kTypeSubLevelOff)) {
            assertLog(false, "ConfigurationSection: element kind differs from the catalogue");
            continue;
        }
        // The options are set before the value moves, and follow the pre-emphasis time as the list
        // holds it at this moment.
        if (followsPreEmphasis(step)) p->setEngineObject(optionsFor(*step.element, list));
        move(p, step, *engine);
        applyLayout(p, *step.element, list, mode);
        // The raised turbo reaches the engine with the next store.
        raiseTurbos(step, list);
    }
}

}  // namespace

// Translates a switch id into mode and selection. 9000 to 9018 give mode 1 with selections 1 to
// 19, and 9038 to 9040 give mode -1 with selections -1 to -3. For any other id outside the middle
// range the result is false and both outputs stay untouched.
bool catalogue::calibrationTestChoice(int32_t id, int32_t& m, int32_t& s) {
    if (id >= 9000 && id <= 9018) {
        m = 1;
        s = id - 8999;
        return true;
    }
    if (id >= 9019 && id <= 9037) {
        // Numbers the second group from 1 to 19. Most keep their number in mode 2, so 9019 gives
        // selection 1, but 9031 (13) gives mode 4 with selection 10 and 9034 (16) gives mode 5
        // with selection 9.
        const int32_t n = id - 9018;
        if (n == 11) {
            // The selection is deliberately not set here, so callers must pass in a meaningful
            // one.
            m = 3;
        } else if (n == 13 || n == 14) {
            m = 4;
            s = n == 13 ? 10 : 9;
        } else if (n == 16 || n == 17) {
            m = 5;
            s = n == 16 ? 9 : 10;
        } else {
            m = 2;
            s = n;
        }
        return true;
    }
    if (id >= 9038 && id <= 9040) {
        m = -1;
        s = 9037 - id;
        return true;
    }
    return false;
}

bool catalogue::calibrationTestOn(int32_t id, int32_t m, int32_t s) {
    // Starting from the given selection makes 9029, which sets no selection, depend on the mode
    // alone. No id yields mode 0, so with mode 0 every switch is off.
    int32_t mode = 0, selection = s;
    if (!calibrationTestChoice(id, mode, selection)) return false;
    return m == mode && s == selection;
}

// Affects only latency rows created afterwards; elements already in a list stay as they are.
void ConfigurationSection::setAsioLatencyFactory(AsioLatencyFactory f) {
    asioLatencyFactory.store(f, std::memory_order_release);
}

// Collected on the first call and not changed after that, so the returned span stays valid.
std::span<const Table> ConfigurationSection::tables() {
    static const std::vector<Table> all = buildTables();
    return all;
}

// The first call builds the steps of all three flavours, and the references stay valid from then
// on. Any flavour other than console and plugin gets the standalone steps.
const std::vector<ConfigurationSection::Step>& ConfigurationSection::steps(Flavour flavour) {
    static const std::vector<Step> console = buildSteps(Flavour::kConsole);
    static const std::vector<Step> plugin = buildSteps(Flavour::kPlugin);
    static const std::vector<Step> standalone = buildSteps(Flavour::kStandalone);
    return flavour == Flavour::kConsole ? console : flavour == Flavour::kPlugin ? plugin : standalone;
}

void ConfigurationSection::create(ParamList& list, RegistryCore& core, int32_t& position, int32_t& mode) {
    ProcessingEngine* engine = processingEngineOf(engine_, core);
    assertLog(engine != nullptr, "ConfigurationSection::create: an engine is given");
    if (engine == nullptr) return;
    // Pulled before the loop because the elements take their start values from the engine as they
    // are constructed.
    if (auto* c = dynamic_cast<ConfigurationEngine*>(engine)) c->pullConfiguration();
    for (const Step& step : steps(flavour_)) {
        Param* p = createOwn(step, list, *engine);
        // A null element still goes to the list and still uses up a position, which keeps the
        // positions equal to those walk counts.
        list.add(step.id, p, position);
        ++position;
        if (p == nullptr) continue;
        // In this section a non-zero noSlopeLimit marks an element that is not a host parameter.
        if (step.element->noSlopeLimit != 0) p->setHostParameter(false);
        afterAdd(step, list, *engine, flavour_);
        applyLayout(p, *step.element, list, mode);
    }
}

void ConfigurationSection::load(ParamList& list, RegistryCore& core, int32_t& position, int32_t& mode) {
    ProcessingEngine* engine = processingEngineOf(engine_, core);
    // The elements show what the RDS data holds now (the UECP server and the
    // host write it too).
    if (auto* c = dynamic_cast<ConfigurationEngine*>(engine)) {
        // The order matters: the RDS values are read after the pull, so what the RDS data holds
        // replaces the pulled values before the elements are loaded.
        c->pullConfiguration();
        if (RdsAccess* rds = c->rdsAccess()) rds->read(c->configurationValues().rds);
    }
    walk(list, engine, flavour_, position, mode, loadValue);
    showCalibrationTests(list, engine, flavour_);
}

// Gives the programme type and frequency choices the tables of the current pre-emphasis time
// without moving any value. Elements are found by id here, so no running position is needed.
void ConfigurationSection::followOptionTables(ParamList& list) {
    for (const Step& step : steps(flavour_))
        if (followsPreEmphasis(step))
            if (auto* p = dynamic_cast<PEnum*>(list.find(step.id)))
                p->setEngineObject(optionsFor(*step.element, list));
}

// The rules need a configuration engine; with any other engine, or none, the layout stays as it
// is.
void ConfigurationSection::relayout(ParamList& list, RegistryCore& core) {
    ProcessingEngine* engine = processingEngineOf(engine_, core);
    if (auto* c = dynamic_cast<ConfigurationEngine*>(engine))
        rules_.relayout(list, *c, flavour_, engine->deprecatedShown() != 0);
}

void ConfigurationSection::modePass(ParamList& list, RegistryCore& /*core*/, int32_t mode) {
    catalogue::modeWalk(steps(flavour_), list, 0, mode);
}

void ConfigurationSection::store(ParamList& list, RegistryCore& core, int32_t& position, int32_t& mode) {
    ProcessingEngine* engine = processingEngineOf(engine_, core);
    auto* c = dynamic_cast<ConfigurationEngine*>(engine);
    // Another kind of engine still gets its values stored but has no pull, push, RDS or language
    // step. A null engine only advances the position.
    if (c == nullptr) {
        walk(list, engine, flavour_, position, mode, storeValue);
        return;
    }
    ConfigurationValues& v = c->configurationValues();
    // Both values are remembered before the pull and the walk, as these overwrite them and the
    // comparisons below need the old state.
    const int32_t language = std::atomic_ref<int32_t>(v.language).load(std::memory_order_relaxed);
    const bool protection = std::atomic_ref<bool>(v.passwordOn).load(std::memory_order_relaxed);
    // Pulled before the walk, so that the elements' values are laid over the engine's current
    // state and the push carries both.
    c->pullConfiguration();
    walk(list, engine, flavour_, position, mode, storeValue);
    showCalibrationTests(list, engine, flavour_);
    c->pushConfiguration();
    if (RdsAccess* rds = c->rdsAccess()) storeRds(*rds, v.rds);
    // A changed language is loaded once, by the store that changed it.
    const int32_t newLanguage = std::atomic_ref<int32_t>(v.language).load(std::memory_order_relaxed);
    // Language 0 passes a null name to loadLanguage, and so does a missing choice element.
    if (newLanguage != language) {
        auto* choice = dynamic_cast<PEnum*>(list.find(2607));
        const char* name = nullptr;
        if (choice != nullptr && newLanguage != 0) name = choice->optionText(choice->selectedIndex());
        const std::string folder = core.moduleFolder();
        list.loadLanguage(folder.c_str(), name);
        // The box appears only when the last recorded language was 0: going from 0 to 3 shows it,
        // 3 to 5 does not, and after a return to 0 the next change shows it again.
        if (newLanguage != 0 && recordedLanguage_.load() == 0) {
            if (auto* box = dynamic_cast<PWarning*>(list.find(10669))) box->show(true);
        }
        recordedLanguage_.store(newLanguage);
    }
    // The lock is applied only when this store switched the protection on or off, and only if a
    // layout is attached.
    if (std::atomic_ref<bool>(v.passwordOn).load(std::memory_order_relaxed) != protection &&
        layout_ != nullptr)
        layout_->applyPasswordLock(list, core, 0);
}

}  // namespace brevant
