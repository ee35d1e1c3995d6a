// The ALSA device list as the sound-card slots number and name it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/devices/alsa_wave_devices.h"

namespace brevant {
namespace {

PcmHint hint(const std::string& name) {
    PcmHint h;
    h.name = name;
    return h;
}

TEST(AlsaDeviceList, CardPcmsNameTheirCardLast) {
    // The CARD argument leaves the list and returns in brackets at the end, so "hw:CARD=PCH,DEV=0"
    // reads "hw:DEV=0 (PCH)". Under the 31-character limit the front part gives way first: 24
    // characters of the iec958 name plus the 7 of " (HDMI)". A card name too long by itself loses
    // its closing bracket.
    const std::pair<const char*, const char*> cases[] = {
        {"hw:CARD=PCH,DEV=0", "hw:DEV=0 (PCH)"},
        {"sysdefault:CARD=Generic", "sysdefault (Generic)"},
        {"front:DEV=0,CARD=USB", "front:DEV=0 (USB)"},
        {"jack", "jack"},
        {"pulse", "pulse"},
        {"surround51:CARD=PCH,DEV=0", "surround51:DEV=0 (PCH)"},
        // Cut to 31 characters, the card part kept.
        {"iec958:CARD=HDMI,AES0=4,AES1=130,AES2=0,AES3=2", "iec958:AES0=4,AES1=130,A (HDMI)"},
        {"hw:CARD=ABCDEFGHIJKLMNOPQRSTUVWXYZABCDEF", "(ABCDEFGHIJKLMNOPQRSTUVWXYZABCD"},
        {"a_very_long_pcm_name_without_any_card_argument", "a_very_long_pcm_name_without_an"},
    };
    for (const auto& [pcm, name] : cases) {
        const std::string shown = AlsaDeviceList::displayName(pcm);
        EXPECT_EQ(shown, name) << pcm;
        EXPECT_LE(shown.size(), AlsaDeviceList::kNameChars);
    }
}

TEST(AlsaDeviceList, NumbersFromDefaultAndListsEachNameOnce) {
    // A control byte and a lone UTF-8 lead byte in an overlong name: the shown name is its first
    // 31 bytes unchanged, while pcm() keeps all 300 for opening.
    std::string hostile(300, 'x');
    hostile[2] = '\x07';
    hostile[4] = '\xc3';
    const AlsaDeviceList list({hint("default"), hint("hw:CARD=PCH,DEV=0"), hint(hostile)},
                              {hint("jack"), hint("default"), hint("jack"), hint("hw:CARD=PCH,DEV=0")});
    // "default" sits at index -1 and is not counted, so the second list's four hints leave two:
    // "jack" once, then the card.
    EXPECT_EQ(list.count(0), 2);
    EXPECT_EQ(list.count(1), 2);
    EXPECT_EQ(list.count(2), -1);
    EXPECT_EQ(list.name(1, -1), "default");
    EXPECT_EQ(list.pcm(1, -1), "default");
    EXPECT_EQ(list.name(1, 0), "jack");
    EXPECT_EQ(list.name(1, 1), "hw:DEV=0 (PCH)");
    EXPECT_EQ(list.pcm(1, 1), "hw:CARD=PCH,DEV=0");
    EXPECT_EQ(list.name(0, 1), hostile.substr(0, 31));
    EXPECT_EQ(list.pcm(0, 1), hostile);
    EXPECT_EQ(list.name(1, 2), "");
    EXPECT_EQ(list.name(2, 0), "");
    AlsaDeviceList copy = list;
    EXPECT_EQ(copy.output(2), nullptr);
    EXPECT_EQ(copy.input(-2), nullptr);
    EXPECT_NE(copy.output(-1), nullptr);
}

TEST(AlsaDeviceList, SlotCodesComeFromTheCardPart) {
    // The code packs the last four characters, the first of them in the highest byte: P 0x50, C
    // 0x43, H 0x48, bracket 0x29. Names ending in their card therefore get a code that depends on
    // it.
    EXPECT_EQ(SoundcardSet::packNameCode(AlsaDeviceList::displayName("hw:CARD=PCH,DEV=0")),
              0x50434829);  // "PCH)"
    EXPECT_EQ(SoundcardSet::packNameCode("default"), SoundcardSet::kAnyDevice);
}

}  // namespace
}  // namespace brevant
