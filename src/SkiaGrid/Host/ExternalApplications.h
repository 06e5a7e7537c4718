// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "SkiaGrid/Host/GridCommandServices.h"

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace vt {

// The applications the grid hands photos to, by application identifier (a desktop-file id
// on this platform), and the alerts shown when one is missing.
namespace ExternalApplications {

inline constexpr const char* kRetouchAtelier = "com.int.Retouch-Atelier.qzm";
inline constexpr const char* kDownloadURLKey = "RetouchAtelierDownloadURL";
// The maker's download page, used unless the user default above holds a web address.
inline constexpr const char* kBuiltInDownloadURL = "https://quillhaven.uk/retouch-atelier";

// The companion applications of a vector document by the path's extension (any case), in the
// order to try; null for an extension that is not a vector document.
const std::vector<std::string>* companionApplications(const std::filesystem::path& document);
// Photoshop's identifiers, oldest naming first, tried in this order.
const std::vector<std::string>& photoshopIdentifiers();

// The download page: the user default when it is a web address, else the built-in one.
std::string retouchAtelierDownloadURL();

// Buttons: 0 "Download from Website", 1 "Open in Vantrel Editor", 2 "Cancel".
GridAlert retouchAtelierMissingAlert(const std::string& fileName);
// Buttons: 0 "Open in Vantrel Editor", 1 "Cancel".
GridAlert photoshopMissingAlert(const std::string& fileName);

}  // namespace ExternalApplications
}  // namespace vt
