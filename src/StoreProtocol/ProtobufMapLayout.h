// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Put first in every file that sees protobuf in a ThreadSanitizer build (the build adds it).
// Debian's protobuf library is built without ThreadSanitizer, and under it protobuf's map header
// gives every map two more members: code compiled here and the library would then disagree on
// where a map's fields lie, and the library's own map code would read the wrong memory. The map
// header is read once here as the library was built; the standard library's headers are taken
// first so their own sanitizer settings stay as the compiler set them.
#include <cstddef>
#include <memory>

#pragma push_macro("__SANITIZE_THREAD__")
#undef __SANITIZE_THREAD__
#include <google/protobuf/map_field.h>
#pragma pop_macro("__SANITIZE_THREAD__")
