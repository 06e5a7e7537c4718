// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace vt::LegacyPhotoFiles {

// The record names of a public copy come from the server: they become part of local file
// names only when they are upper-case UUIDs, the only names the program ever gave them.
bool isAcceptedRecordName(std::string_view recordName);

// The extension the local image copy gets: the downloaded file's own extension when it is
// one of a few image types (in lower case), "dat" for anything else or none.
std::string imageExtension(const std::filesystem::path& downloaded);

// Names inside the run's folder: "<record name>-image.<extension>" and "<record name>-thumb.jpg";
// nothing for a record name that is not accepted.
std::optional<std::string> imageFileName(std::string_view recordName, const std::filesystem::path& downloaded);
std::optional<std::string> thumbFileName(std::string_view recordName);

}  // namespace vt::LegacyPhotoFiles
