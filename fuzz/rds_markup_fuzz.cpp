// The RDS text markup on arbitrary texts and file contents (both reach it
// from outside: settings files, UECP clients, the station's text files).
// Input: one flag byte (bit 0 RT mode, bit 1 PS item list), then the text up
// to the first zero byte, then the bytes of the file "a".  The file scan
// reads the same text: when it does not name "a" and has a slot free, the
// expansion must not change with "a" (without markup of its own) read or not.
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <memory>

#include "dsp/mpx/rds_files.h"
#include "dsp/mpx/rds_markup.h"

using namespace brevant;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    static auto src = std::make_unique<RdsMarkupSource>();
    static auto files = std::make_unique<RdsFileMirror>();
    static auto expanded = std::make_unique<RdsExpanded>();
    static RdsItemList ps(8, ' ');
    static RdsItemList rt(64, '\r');
    const uint8_t flags = data[0];
    ++data;
    --size;
    const auto* zero = static_cast<const uint8_t*>(std::memchr(data, 0, size));
    const size_t textLength = zero ? static_cast<size_t>(zero - data) : size;
    const size_t fileStart = zero ? textLength + 1 : size;

    *src = RdsMarkupSource{};
    src->rtMode = flags & 1;
    std::memcpy(src->text.data(), data, std::min(textLength, static_cast<size_t>(RdsData::kTextChars - 1)));
    RdsFileText& file = files->texts[0];
    file = RdsFileText{};
    file.name[0] = 'a';
    const size_t fileLength = std::min(size - fileStart, static_cast<size_t>(kRdsFileBytes));
    std::memcpy(file.bytes.data(), data + fileStart, fileLength);
    file.length = static_cast<int32_t>(fileLength);

    std::tm local{};
    local.tm_year = 126;
    local.tm_mday = 19;
    local.tm_hour = 15;
    const bool isPs = (flags & 2) != 0;
    RdsItemList& list = isPs ? ps : rt;
    // The items of a whole pass, with or without the file.
    static RdsExpanded items[2][64];
    int counts[2] = {0, 0};
    static auto none = std::make_unique<RdsFileMirror>();
    for (int pass = 0; pass < 2; ++pass) {
        src->restart();
        int i = 0;
        for (; i < 64 && rdsExpandText(*src, &local, *expanded, pass ? none.get() : files.get()); ++i) {
            if (expanded->itemLength < 0 || expanded->itemLength > kRdsItemChars) __builtin_trap();
            if (pass == 0) {
                list.setItems(*expanded, 3.0f, src->staticText != 0, isPs);
                if (list.count < 0 || list.count > RdsItemList::kMaxItems) __builtin_trap();
            }
            items[pass][i] = *expanded;
        }
        counts[pass] = i;
    }
    // With every slot taken by other names the file goes unread by design.
    std::array<std::array<char, kRdsFileNameChars + 1>, kRdsFileSlots> names;
    const int count = rdsFileNames(src->text.data(), names, src->rtMode != 0);
    bool named = false;
    for (const auto& n : names) named = named || std::strcmp(n.data(), "a") == 0;
    // A file's own item ends and tags change what the text after it means,
    // which the scan (before any file is read) cannot see.
    const bool plainFile = std::memchr(file.bytes.data(), '/', fileLength) == nullptr &&
                           std::memchr(file.bytes.data(), '\\', fileLength) == nullptr;
    if (named || count == kRdsFileSlots || !plainFile) return 0;
    if (counts[0] != counts[1]) __builtin_trap();
    for (int i = 0; i < counts[0]; ++i) {
        const RdsExpanded& a = items[0][i];
        const RdsExpanded& b = items[1][i];
        if (a.itemLength != b.itemLength || a.step != b.step || a.mode != b.mode ||
            a.timingLength != b.timingLength ||
            std::memcmp(a.item.data(), b.item.data(), static_cast<size_t>(a.itemLength)) != 0)
            __builtin_trap();
    }
    return 0;
}
