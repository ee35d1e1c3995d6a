/*
 * Fills the skin store from PNG pictures, small border files and built-in data. load_skin_images
 * drives it: it builds default tables first, then loads each image set and meter ramp over them,
 * then the fonts, and last derives the scope colours and the pointers the interface draws from. A
 * lookup tries the skins folder, then the built-in entry under the skin's prefix, then the plain
 * built-in entry. File contents pass through one scratch buffer in the store, so loading stays on
 * one thread and each result is consumed before the next read.
 */
#include <fcntl.h>
#include <lodepng.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cassert>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "ui/paint/gui_state.h"
#include "ui/skin/skin_store.h"
#include "ui/text/text.h"

namespace brevant::ui {

namespace {

// The bytes of a named resource: the skins folder's file, else the skin's
// built-in entry, else the default entry; empty when none exists.
struct Resource {
    // Borrowed, not owned: it points into the store's file scratch or the built-in block. Scratch
    // data lasts only until the next read_file.
    const unsigned char* data = nullptr;
    size_t size = 0;
};

const std::string& folder_of(SkinStore& store) {
    // The default is worked out once and kept; while it comes out empty, each call tries again.
    if (store.skinsFolder.empty()) store.skinsFolder = default_skins_folder();
    return store.skinsFolder;
}

const BuiltinImageTable& table_of(const SkinStore& store) {
    return store.builtins ? *store.builtins : builtin_image_table();
}

FILE* open_skin_file(SkinStore& store, const char* name) {
    const std::string& dir = folder_of(store);
    // A name with a slash is not opened, so files come from directly inside the folder. Such a
    // name can still match a built-in entry.
    if (dir.empty() || store.folderMissing || std::strchr(name, '/')) return nullptr;
    const std::string path = dir + "/" + name;
    // Regular files only: a FIFO or device there must not block the loader.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return nullptr;
    struct stat st {};
    // Checking the open descriptor rather than the path guarantees that the file tested is the
    // file read.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return nullptr;
    }
    FILE* f = ::fdopen(fd, "rb");
    // After a successful fdopen the stream owns the descriptor and fclose closes both; only a
    // failure leaves it to be closed here.
    if (f == nullptr) ::close(fd);
    return f;
}

// Reads the whole file into the store's scratch; its size, 0 when it is
// empty, unreadable or larger than the limit.
size_t read_file(SkinStore& store, FILE* f) {
    if (std::fseek(f, 0, SEEK_END) != 0) return 0;
    const long size = std::ftell(f);
    if (size <= 0 || size > kMaxSkinFileBytes || std::fseek(f, 0, SEEK_SET) != 0) return 0;
    // The scratch never shrinks, so the returned size, not fileBytes.size(), tells how many bytes
    // belong to this file.
    if (store.fileBytes.size() < size_t(size)) store.fileBytes.resize(size_t(size));
    return std::fread(store.fileBytes.data(), 1, size_t(size), f) == size_t(size) ? size_t(size) : 0;
}

const BuiltinImageEntry* find_builtin(const SkinStore& store, const char* name) {
    const BuiltinImageTable& table = table_of(store);
    if (store.skinPrefix[0]) {
        char composed[96];
        // The key has the form "id:scope.png". Anything beyond 95 characters is cut off and would
        // not match.
        std::snprintf(composed, sizeof composed, "%s:%s", store.skinPrefix, name);
        if (const BuiltinImageEntry* e = table.find(composed)) return e;
    }
    return table.find(name);
}

Resource lookup_png(SkinStore& store, const char* name) {
    if (FILE* f = open_skin_file(store, name)) {
        const size_t size = read_file(store, f);
        std::fclose(f);
        // An empty, oversized or unreadable file counts as absent, and the built-in picture is
        // used instead.
        if (size > 0) return {store.fileBytes.data(), size};
    }
    if (const BuiltinImageEntry* e = find_builtin(store, name))
        return {table_of(store).block + e->offset, e->length};
    return {};
}

void check_loader_thread(SkinStore& store) {
    const std::thread::id self = std::this_thread::get_id();
    // The first load claims the store for its thread; later loads are checked against it in builds
    // with assertions.
    if (store.loader == std::thread::id()) store.loader = self;
    assert(store.loader == self && "the image store is loaded on one thread");
    (void)self;
}

// Decodes as 8-bit RGBA (the caller frees it); nullptr on any error or a
// size beyond the limits, checked before the pixels are allocated.
unsigned char* decode(const Resource& res, bool allowTall, unsigned& w, unsigned& h) {
    if (!res.data || res.size == 0) return nullptr;
    LodePNGState state;
    lodepng_state_init(&state);
    unsigned error = lodepng_inspect(&w, &h, &state, res.data, res.size);
    lodepng_state_cleanup(&state);
    if (error || w == 0 || h == 0 || w > unsigned(kMaxImageWidth)) return nullptr;
    // A picture above the height limit passes only if the caller allows it and its total pixel
    // count stays within kMaxTallPixels. The 64-bit product cannot wrap.
    if (h > unsigned(kMaxImageHeight) && (!allowTall || uint64_t(w) * h > uint64_t(kMaxTallPixels)))
        return nullptr;
    unsigned char* out = nullptr;
    unsigned dw = 0, dh = 0;
    error = lodepng_decode_memory(&out, &dw, &dh, res.data, res.size, LCT_RGBA, 8);
    // The limits were tested on the inspected size, so a decoded picture of another size is
    // refused.
    if (!error && out && dw == w && dh == h) return out;
    std::free(out);
    return nullptr;
}

// Sizes the picture's buffer for w x h pixels plus 128 spare bytes; the
// buffer only grows.
void reserve(SkinImageRecord& image, int32_t w, int32_t h) {
    // The spare 32 pixels make a 3 x 256 picture need 800 entries, so pixels.size() is not the
    // picture's area. Old contents may remain beyond the new picture when the buffer is reused.
    const size_t need = size_t(w) * size_t(h) + 32;
    if (image.pixels.size() < need) std::vector<uint32_t>(need).swap(image.pixels);
    image.width = w;
    image.height = h;
}

}  // namespace

const BuiltinImageEntry* BuiltinImageTable::find(const char* name) const {
    const BuiltinImageEntry* end = entries + count;
    // Binary search: the entries must be sorted by name in strcmp order, or existing names will be
    // missed.
    const BuiltinImageEntry* e = std::lower_bound(
        entries, end, name,
        [](const BuiltinImageEntry& a, const char* b) { return std::strcmp(a.name, b) < 0; });
    return e != end && std::strcmp(e->name, name) == 0 ? e : nullptr;
}

std::string default_skins_folder() {
    const char* data = std::getenv("XDG_DATA_HOME");
    // A relative XDG_DATA_HOME is ignored and HOME is tried next.
    if (data && data[0] == '/') return std::string(data) + "/brevant/skins";
    const char* home = std::getenv("HOME");
    if (home && home[0]) return std::string(home) + "/.local/share/brevant/skins";
    return {};
}

void GuiState::load_png(const char* name, SkinImageRecord& image, bool allowTall) {
    check_loader_thread(skin);
    const Resource res = lookup_png(skin, name);
    unsigned w = 0, h = 0;
    unsigned char* const rgba = decode(res, allowTall, w, h);
    // On failure the picture becomes one fully transparent pixel. The present flag is left alone,
    // so a requested variant still counts as present.
    if (!rgba) {
        reserve(image, 1, 1);
        image.pixels[0] = 0;
        return;
    }
    reserve(image, int32_t(w), int32_t(h));
    const unsigned char* p = rgba;
    const size_t n = size_t(w) * h;
    for (size_t k = 0; k < n; ++k, p += 4) {
        // Reorders the decoder's R, G, B, A bytes: 10 20 30 FF in hex becomes 0xFF102030.
        image.pixels[k] = uint32_t(p[3]) << 24 | uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2];
    }
    std::free(rgba);
}

void GuiState::readSmallFile(const char* name, char (&buffer)[32]) {
    buffer[0] = 0;
    if (FILE* f = open_skin_file(skin, name)) {
        // Reads at most 30 characters of the first line. Unlike in lookup_png, a file that opens
        // wins even when it is empty.
        if (!std::fgets(buffer, 31, f)) buffer[0] = 0;
        std::fclose(f);
        return;
    }
    if (const BuiltinImageEntry* e = find_builtin(skin, name)) {
        const size_t n = std::min<size_t>(e->length, 31);
        if (n > 0) std::memcpy(buffer, table_of(skin).block + e->offset, n);
        buffer[n] = 0;
    }
}

void GuiState::readBorders(const char* name, SkinImageRecord& image) {
    char text[32];
    readSmallFile(name, text);
    // Numbers are taken in this order, with any non-digit as separator: "4,6" sets top 4 and left
    // 6 and leaves right and bottom as they were.
    int32_t* const borders[4] = {&image.top, &image.left, &image.right, &image.bottom};
    int32_t found = 0;
    for (const char* p = text; *p && found < 4;) {
        if (*p < '0' || *p > '9') {
            ++p;
            continue;
        }
        int64_t value = 0;
        // Capping after every digit keeps the next multiplication by ten well inside 64 bits.
        for (; *p >= '0' && *p <= '9'; ++p) value = std::min<int64_t>(value * 10 + (*p - '0'), INT32_MAX);
        *borders[found++] = int32_t(value);
    }
}

void GuiState::loadImageSet(const char* name, SkinImage& set, bool wantHover, bool wantActive,
                            bool wantDisabled) {
    char file[256];
    auto load = [&](const char* suffix, SkinImageRecord& image, bool want) {
        image.present = want;
        if (!want) return;
        std::snprintf(file, sizeof file, "%s%s.png", name, suffix);
        load_png(file, image, false);
        std::snprintf(file, sizeof file, "%s%s.bord", name, suffix);
        readBorders(file, image);
    };
    load("", set.base, true);
    load("-hover", set.hover, wantHover);
    load("-active", set.active, wantActive);
    load("-disabled", set.disabled, wantDisabled);
}

void GuiState::loadMeterRamp(const char* name, int32_t kind) {
    char file[256];
    std::snprintf(file, sizeof file, "%s.png", name);
    SkinImageRecord& image = skin.rampScratch;
    load_png(file, image, false);
    // Other sizes, including the 1 x 1 picture of a failed load, leave the default ramp in place.
    if (image.width != 3 || image.height != 256 || kind < 0 || kind >= skin.meterRamps.codes()) return;
    for (int32_t j = 0; j < 3; ++j) {
        MeterColourScheme::Ramp& column = *skin.meterRamps.ramp(kind, j);
        // The bottom row is entry 0: for i = 0 and column j = 1 the pixel read is 255 * 3 + 1 =
        // 766. Alpha is masked off.
        for (int32_t i = 0; i < 256; ++i)
            column[size_t(i)] = image.pixels[size_t(255 - i) * 3 + size_t(j)] & 0xffffffu;
    }
}

void GuiState::buildDefaultTables() {
    build_drawing_tables(skin.tables);
    build_default_ramps(skin.meterRamps);
}

void load_skin_images(GuiState& gui, int32_t index) {
    SkinStore& store = gui.skin;
    store.skinIndex = index;
    // Without a skins folder every lookup goes to the built-in entries.
    struct stat st;
    const std::string& dir = folder_of(store);
    store.folderMissing = dir.empty() || ::stat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode);
    // This has to come before the ramp pictures, since it sizes meterRamps and loadMeterRamp
    // rejects kinds outside that size.
    gui.buildDefaultTables();
    std::snprintf(store.skinPrefix, sizeof store.skinPrefix, "%s", skin_id(index));
    for (int32_t k = 0; k < kImageSetCount; ++k) {
        const ImageSetEntry& s = kImageSets[k];
        gui.loadImageSet(s.name, store.sets[k], s.hover, s.active, s.disabled);
    }
    for (const MeterRampEntry& r : kMeterRamps) gui.loadMeterRamp(r.name, r.kind);
    loadFont(gui, "font-small", gui.text.smallFont);
    load_fonts(gui);
    const MeterColourScheme& ramps = store.meterRamps;
    for (uint32_t i = 0; i < 256; ++i) {
        store.scopeColours0[i] = (*ramps.ramp(kScopeKind, 0))[i];
        store.scopeColours1[i] = (*ramps.ramp(kScopeKind, 1))[i];
        store.scopeColours2[i] = (*ramps.ramp(kScopeKind, 2))[i];
        // The top byte carries a rank above the colour: i - 1 here and i in the second table.
        // Entry 5 gets 4 and 5; entry 0 of this table wraps to 255.
        store.rankedScopeColours0[i] = (store.scopeColours0[i] & 0xffffffu) | ((i - 1) & 0xffu) << 24;
        store.rankedScopeColours1[i] = (store.scopeColours1[i] & 0xffffffu) | i << 24;
    }
    gui.schemes = &store.meterRamps;
    gui.meterVerticalImage = &store.sets[image_set_index("widget_meterVertical")];
    gui.meterHorizontalImage = &store.sets[image_set_index("widget_meterHorizontal")];
    // The flag only spares this load repeated failed opens; later lookups try the folder again.
    store.folderMissing = false;
}

}  // namespace brevant::ui
