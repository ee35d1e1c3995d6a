// The RDS page (identification, texts, flags, alternative frequencies) and
// the UECP input server's page.
#include <string>
#include <vector>

#include "catalogue/configuration/config_pages_common.h"

namespace brevant::catalogue {
namespace {

// Shared by all settings in these tables, including the UECP server's, although those have their
// own sub-page.
constexpr const char* kTx = "FM Transmitter";

// The position is the programme type code, so entries must not be sorted, inserted or removed:
// code 10 is "Pop Music (Pop M)". PTY is a five-bit field, hence exactly 32 names.
constexpr const char* kRdsTypes[32] = {
    "None",
    "News",
    "Current Affairs (Affairs)",
    "Information (Info)",
    "Sport",
    "Education (Educate)",
    "Drama",
    "Cultures (Culture)",
    "Science",
    "Varied Speech (Varied)",
    "Pop Music (Pop M)",
    "Rock Music (Rock M)",
    "Easy Listening (Easy M)",
    "Light Classics M (Light M)",
    "Serious Classical (Classics)",
    "Other Music (Other M)",
    "Weather & Metr (Weather)",
    "Finance",
    "Children's Progs (Children)",
    "Social Affairs (Social)",
    "Religion",
    "Phone In",
    "Travel & Touring (Travel)",
    "Leisure & Hobby (Leisure)",
    "Jazz Music (Jazz)",
    "Country Music (Country)",
    "National Music (Nation M)",
    "Oldies Music (Oldies)",
    "Folk Music (Folk M)",
    "Documentary (Document)",
    "Alarm Test (TEST)",
    "Alarm - Alarm ! (Alarm !)",
};
// The North American names for the same 32 codes. Meanings differ, so code 10 is "Country" here.
// The two "Unassigned" entries hold positions 27 and 28 open and keep "Weather" at 29.
constexpr const char* kRbdsTypes[32] = {
    "None",
    "News",
    "Information",
    "Sports",
    "Talk",
    "Rock",
    "Classic Rock",
    "Adult Hits",
    "Soft rock",
    "Top 40",
    "Country",
    "Oldies",
    "Soft",
    "Nostalgia",
    "Jazz",
    "Classical",
    "Rhythm and blues",
    "Soft rhythm and blues",
    "Language",
    "Religious music",
    "Religious talk",
    "Personality",
    "Public",
    "College",
    "Spanish Talk",
    "Spanish Music",
    "Hip Hop",
    "Unassigned (27)",
    "Unassigned (28)",
    "Weather",
    "Emergency test",
    "Emergency",
};
// Settings texts for both name lists. Because the number is used and not the name, "10" selects
// code 10 whichever list is displayed.
constexpr const char* kTypeCodes[32] = {"0",  "1",  "2",  "3",  "4",  "5",  "6",  "7",  "8",  "9",  "10",
                                        "11", "12", "13", "14", "15", "16", "17", "18", "19", "20", "21",
                                        "22", "23", "24", "25", "26", "27", "28", "29", "30", "31"};

// Joins codes and names into two parallel option lists, where value, position and code are all i.
// The pointers refer to string literals, so nothing here needs to own text.
struct TypeTables {
    EnumOption rds[32];
    EnumOption rbds[32];
    TypeTables() {
        for (int32_t i = 0; i < 32; ++i) {
            rds[i] = {i, kTypeCodes[i], kRdsTypes[i], 0, 0};
            rbds[i] = {i, kTypeCodes[i], kRbdsTypes[i], 0, 0};
        }
    }
};

// The frequency list.  Positions 205..214 show the same kilohertz as
// 215..224; their settings texts carry an "L" in front so that each position
// reads back as itself.  An older file's plain "153" .. "234" still selects
// 215..224 (the last matching option wins).
struct FrequencyTable {
    // These two vectors own the characters that options points at. A copied FrequencyTable would
    // have its own strings while its options still pointed into the source's, so hand out pointers
    // to the table instead.
    std::vector<std::string> texts;  // settings texts
    std::vector<std::string> shown;
    // The constructor must push exactly this many texts: 1 + 204 + 10 + 15 + 120 = 350.
    EnumOption options[kAfOptions];

    // Fills the positions strictly in order, and only the last block, from 230 on, depends on the
    // flag.
    explicit FrequencyTable(bool tenKhz) {
        texts.reserve(kAfOptions);
        shown.reserve(kAfOptions);
        // Position 0 means no frequency; it is stored as "0" but displayed as dashes.
        texts.push_back("0");
        shown.push_back("--.-");
        for (int32_t i = 1; i <= 204; ++i) {
            // Counts in tenths of a megahertz, so integer division and remainder give exact
            // digits: i = 1 gives 876 and "87.6", i = 125 gives "100.0", i = 204 gives "107.9".
            const int32_t tenths = 875 + i;
            std::string t = std::to_string(tenths / 10) + "." + std::to_string(tenths % 10);
            texts.push_back(t);
            shown.push_back(t);
        }
        for (int32_t i = 0; i < 10; ++i) {
            const std::string k = std::to_string(153 + 9 * i);
            texts.push_back("L" + k);
            shown.push_back(k);
        }
        // Positions 215 to 229, 153 to 279 kHz in steps of 9.
        for (int32_t i = 0; i < 15; ++i) {
            const std::string k = std::to_string(153 + 9 * i);
            texts.push_back(k);
            shown.push_back(k);
        }
        // Positions 230 to 349. They run from 531 to 1602 kHz, or from 530 to 1720 kHz with the
        // flag set, so one position can mean two frequencies: 240 is 621 in the first list and 630
        // in the second.
        for (int32_t i = 0; i < 120; ++i) {
            const std::string k = std::to_string(tenKhz ? 530 + 10 * i : 531 + 9 * i);
            texts.push_back(k);
            shown.push_back(k);
        }
        // Must come after all the pushes: a vector that grows may move its strings, and short ones
        // keep their characters inside the string object, so an earlier c_str() could dangle.
        for (int32_t i = 0; i < kAfOptions; ++i)
            options[i] = {i, texts[static_cast<size_t>(i)].c_str(), shown[static_cast<size_t>(i)].c_str(), 0,
                          0};
    }
};

// Built on the first call, so it is ready even if another static initialiser asks for it.
const TypeTables& typeTables() {
    static const TypeTables t;
    return t;
}

// Starts with the RDS names, not the RBDS ones. The count has to be given by hand because
// programmeTypes returns a bare pointer.
Element ptyChoice() {
    Element e = setting(Kind::kEnum, 117, kTx, "RDS PTY", "FmRdsPty", caps("PTY|%s"), CV(v.rds.pty));
    e.options = programmeTypes(false);
    e.optionCount = 32;
    e.numbers.hostScale = 64;
    e.extra = kPtyChoice;
    return e.notResettable();
}

// One template for 25 settings. The loop in rdsTables runs b from 1, so b - 1 gives the zero-based
// array slot. Captions are formatted twice: the first pass fills in the number and turns %%s into
// the %s that the value needs later.
Element afChoice() {
    Element e = setting(Kind::kEnum, 126, kTx, "RDS Alternative frequency %d", "FmPreTm",
                        caps("RDS Alt Freq {%d}|%%s", "Alt Freq {%d}|%%s", "AF{%2d}|%%s"),
                        CV(v.rds.af[static_cast<size_t>(b - 1)]));
    e.options = alternativeFrequencies(false);
    e.optionCount = kAfOptions;
    e.numbers.hostScale = 512;
    e.extra = kAfChoice;
    return e.patterns(kKeyPattern | kCaptionPattern, 0, 0).notResettable();
}

constexpr EnumOption kUecpModes[] = {{0, "UECP", "UECP", 0, 0}, {1, "ASCII", "ASCII", 0, 0}};

}  // namespace

const EnumOption* programmeTypes(bool rbds) {
    return rbds ? typeTables().rbds : typeTables().rds;
}

// The first call builds both lists, whichever is asked for. Returned pointers stay valid until
// exit and cover kAfOptions entries.
const EnumOption* alternativeFrequencies(bool tenKhz) {
    static const FrequencyTable nine(false);
    static const FrequencyTable ten(true);
    return tenKhz ? ten.options : nine.options;
}

// Everything is built once, on the first call, in dependency order: afBody before the rows that
// loop over it, rows before the table. The UECP status is declared on the RDS page as 10864 and
// placed again on the UECP page through copyAt, so its id must match in both places.
std::span<const Table> rdsTables() {
    static const Element afBody[] = {afChoice()};
    static const Element rows[] = {
        sub(10246, 2, "RDS"),
        newColumn(6),
        hr(10072, "RDS", 6),
        [] {
            // A lambda called on the spot, because setting a flag takes a statement and cannot be
            // chained inside the initialiser.
            Element e =
                integer(119, kTx, "RDS PI", "FmRdsPi", caps("RDS PI|%X", "PI|%X"), 0, 4, 0, CV(v.rds.pi));
            // Added with |= to keep the flags integer has set. It goes with the %X captions: a PI
            // of 4660 reads as 1234.
            e.flags |= kHexDigits;
            return e.notResettable();
        }(),
        text(9041, kTx, "RDS PS text", "FmRdsPS", caps("RDS PS text|%s", "PS text|%s", "PS|%s"), 8192)
            .width(300)
            .notResettable(),
        ptyChoice(),
        toggle(118, kTx, "RDS Dynamic PTY", "FmRdsDPt", caps("Dynamic PTY|%s"), CV(v.rds.dynamicPty))
            .notResettable(),
        newLine(),
        toggle(125, kTx, "RDS RadioText Enabled", "FmRdsRad",
               caps("RDS RadioText on|%s", "RadioText on|%s", "RT on|%s"), CV(v.rds.rtEnabled))
            .notResettable(),
        text(9042, kTx, "RDS RadioText text", "FmRdsRT", caps("RDS RadioText|%s", "RadioText|%s", "RT|%s"),
             8192)
            .width(400)
            .notResettable(),
        toggle(544, kTx, "RDS decode Windows-1252", "FmRdsLat",
               caps("Windows-1252 input|%s", "Windows-1252|%s", "Win-1252|%s"), CV(v.rds.charsetTranslation))
            .notResettable(),
        newLine(),
        toggle(120, kTx, "RDS TP", "FmRdsTp", caps("RDS TP|%s", "TP|%s"), CV(v.rds.tp)).notResettable(),
        toggle(121, kTx, "RDS TA", "FmRdsTa", caps("RDS TA|%s", "TA|%s"), CV(v.rds.ta)).notResettable(),
        toggle(122, kTx, "RDS Music", "FmRdsMus", caps("RDS Music|%s", "Music|%s"), CV(v.rds.ms))
            .notResettable(),
        toggle(123, kTx, "RDS Artificial Head", "FmRdsArt",
               caps("RDS Artificial Head|%s", "Artificial Head|%s", "Art Hd|%s"), CV(v.rds.artificialHead))
            .notResettable(),
        toggle(124, kTx, "RDS Compressed", "FmRdsCom", caps("RDS Compressed|%s", "Compressed|%s", "Compr|%s"),
               CV(v.rds.compressed))
            .notResettable(),
        toggle(126, kTx, "RDS ClockTime Enabled", "FmRdsClo",
               caps("RDS ClockTime|%s", "ClockTime|%s", "Time|%s"), CV(v.rds.clockTime))
            .notResettable(),
        cellBreak(),
        loop(afBody, 1, 25),
        copyAt(10260, 425),
        loadOnly(toggle(10864, kTx, "", "", caps("UECP is connected|%s", "UECP connected|%s", "UECP|%s"),
                        CV(v.uecp.connected)))
            .clickable(false)
            .notStored()
            .width(75),
        sub(10860, 2, "RDS UECP"),
        hr(10859, "RDS UECP / remote control over Tcp/IP"),
        notHost(
            toggle(3838, kTx, "Enable UECP", "UECPEnab", caps("Enable UECP|%s"), CV(v.uecp.enabled)).main()),
        choice(4007, kTx, "Mode", "UECPMode", caps("Mode|%s"), kUecpModes, 16, CV(v.uecp.mode)),
        notHost(
            port(3839, kTx, "UECP Port", "UECPPort", caps("Port|%d"), 5, CV(v.uecp.port)).notResettable()),
        hr(10863, "Connected?"),
        copyAt(10864, 100),
        newColumn(1).fromMode(3),
        hr(10861, "Specific address").fromMode(3),
        notHost(toggle(3840, kTx, "UECP listen on specific encoder address", "UESpecOn",
                       caps("Specific address|%s"), CV(v.uecp.specificAddress))
                    .fromMode(3)),
        notHost(decimal(3841, kTx, "UECP Site Address", "UESpSiAd", caps("Site Address|%d"), 4,
                        CV(v.uecp.siteAddress))
                    .notResettable()
                    .fromMode(3)),
        notHost(decimal(3842, kTx, "UECP Encoder Address", "UESpEnAd", caps("Encoder Address|%d"), 2,
                        CV(v.uecp.encoderAddress))
                    .notResettable()
                    .fromMode(3)),
        notHost(decimal(3843, kTx, "UECP DSN", "UESpDsn", caps("DSN|%d"), 3, CV(v.uecp.dsn))
                    .notResettable()
                    .fromMode(3)),
        notHost(decimal(3844, kTx, "UECP PSN", "UESpPsn", caps("PSN|%d"), 3, CV(v.uecp.psn))
                    .notResettable()
                    .fromMode(3)),
        hr(10862, "Error behavior").fromMode(3),
        notHost(toggle(3845, kTx, "UECP use standard RDS settings when connection closed", "UESpecOn",
                       caps("Use standard RDS settings when connection closed|%s",
                            "Standard RDS when connection closed|%s", "Standard when connection closed|%s"),
                       CV(v.uecp.standardOnClose))
                    .fromMode(3)),
    };
    static const Table tables[] = {table("RDS", rows)};
    return tables;
}

}  // namespace brevant::catalogue
