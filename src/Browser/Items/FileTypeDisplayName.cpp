// SPDX-License-Identifier: GPL-3.0-or-later
#include "Browser/Items/FileTypeDisplayName.h"

#include "Browser/Items/CaseMapping.h"

namespace vt {

std::string fileTypeDisplayName(std::string_view pathExtension) {
    const std::string upper = uppercased(pathExtension);
    if (upper == "PNG") return "PNG image";
    if (upper == "TIF" || upper == "TIFF") return "TIFF image";
    if (upper == "JPG" || upper == "JPEG") return "JPEG image";
    if (upper == "HEIC" || upper == "HEIF") return "HEIC image";
    if (!upper.empty()) return upper + " image";
    return "Other";
}

}  // namespace vt
