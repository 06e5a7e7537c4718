// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Platform/Defaults/UserDefaults.h"

#include <string>

namespace vt {

// Whether a section of the filter panel shows its rows: a Bool kept in the user defaults
// under its key, read there every time, with a fallback when nothing is stored.
class SectionFlag {
public:
    SectionFlag(platform::UserDefaults& defaults, const char* key, bool fallback)
        : defaults_(defaults), key_(key), fallback_(fallback) {}

    bool get() const { return defaults_.optionalBool(key_).value_or(fallback_); }
    void set(bool value) { defaults_.set(key_, Value(value)); }
    const char* key() const { return key_; }

private:
    platform::UserDefaults& defaults_;
    const char* key_;
    bool fallback_;
};

}  // namespace vt
