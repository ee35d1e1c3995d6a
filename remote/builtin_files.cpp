/*
 * Finds a built-in web file by linear scan; the first of equal names wins.
 */
#include "remote/builtin_files.h"

namespace brevant {

const BuiltinWebFile* find_builtin_web_file(std::string_view name) {
    for (size_t i = 0; i < kBuiltinWebFileCount; ++i)
        if (name == kBuiltinWebFiles[i].name) return &kBuiltinWebFiles[i];
    return nullptr;
}

}  // namespace brevant
