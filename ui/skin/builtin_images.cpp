/*
 * Returns the same default-initialised table of built-in images on every call.
 */
#include "ui/skin/skin_store.h"

namespace brevant::ui {

const BuiltinImageTable& builtin_image_table() {
    static const BuiltinImageTable table;
    return table;
}

}  // namespace brevant::ui
