// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Platform/Foundation/Result.h"

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

// A cheap identity of a file's content: "<byte size>-<SHA-256 of the first 128 KiB>".
// Files of equal size that differ only after their head have equal fingerprints.
namespace vt::VTFingerprint {

inline constexpr std::size_t headByteCount = 131072;

// Of exactly the given head bytes; nothing is cut here.
std::string make(std::int64_t byteSize, std::string_view head);
std::string ofData(std::string_view bytes);
// Fails when the file cannot be opened, examined or read; a short or empty file is fine.
Result<std::string> ofFile(const std::filesystem::path& file);

}  // namespace vt::VTFingerprint
