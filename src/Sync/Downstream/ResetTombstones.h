// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Platform/Foundation/Value.h"

#include <chrono>
#include <filesystem>
#include <optional>

namespace vt {

// Photos whose XMP metadata the user reset on this computer, with the date of the reset.
// While an entry lasts (30 days), a document from another device must not bring the deleted
// sidecar back unless it was written after the reset. One process-wide table under one lock,
// loaded from the user defaults on first use and saved there whole after every change.
// Safe on any thread.
class ResetTombstones {
public:
    static constexpr const char* defaultsKey = "com.plumbrook.xmp.resetTombstones";
    static constexpr std::chrono::seconds lifetime{2592000};

    ResetTombstones() = delete;

    // The reset date of the photo while its entry lasts; an expired entry is dropped here.
    static std::optional<Date> date(const std::filesystem::path& image);
    // Marks the photo reset now and drops every expired entry.
    static void record(const std::filesystem::path& image);
    // Forgets the photo; saves only when there was an entry.
    static void clear(const std::filesystem::path& image);

    // Test hook: the next use loads the table from the defaults again.
    static void forgetLoadedTableForTesting();
};

}  // namespace vt
