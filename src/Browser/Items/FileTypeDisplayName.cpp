// SPDX-License-Identifier: GPL-3.0-or-later
#include "Browser/Items/FileTypeDisplayName.h"

#include "Browser/Items/CaseMapping.h"
#include "Platform/Types/UniformType.h"

namespace vt {

namespace {

// Every HEIF and HEIC spelling, camera HEIF (".HIF") too: they are filtered together.
bool isHeifFamily(std::string_view pathExtension) {
    const auto type = platform::UniformType::fromFilenameExtension(pathExtension);
    return type && (type->identifier() == "public.heif" || type->identifier() == "public.heic");
}

}  // namespace

std::string fileTypeDisplayName(std::string_view pathExtension) {
    const std::string upper = uppercased(pathExtension);
    if (upper == "PNG") return "PNG image";
    if (upper == "TIF" || upper == "TIFF") return "TIFF image";
    if (upper == "JPG" || upper == "JPEG") return "JPEG image";
    if (isHeifFamily(pathExtension)) return "HEIC image";
    if (!upper.empty()) return upper + " image";
    return "Other";
}

}  // namespace vt
