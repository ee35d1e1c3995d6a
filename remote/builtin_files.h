// The built-in web files served under "/image/": one data block and a table
// of (name, offset, size) into it, in table order, drawn at build time by
// tools/make_web_images.
#pragma once

#include <cstddef>
#include <string_view>

namespace brevant {

struct BuiltinWebFile {
    const char* name;
    size_t offset;
    size_t size;
};

// The generated table and block.
extern const BuiltinWebFile kBuiltinWebFiles[];
extern const size_t kBuiltinWebFileCount;
extern const unsigned char kBuiltinWebData[];

// The file named `name` exactly; null when there is none.
const BuiltinWebFile* find_builtin_web_file(std::string_view name);

inline const unsigned char* builtin_web_bytes(const BuiltinWebFile& f) {
    return kBuiltinWebData + f.offset;
}

}  // namespace brevant
