// SPDX-License-Identifier: GPL-3.0-or-later
#include "Metadata/Inspector/XMPDataText.h"

#include "Metadata/Sidecar/XMPSidecarManager.h"
#include "Metadata/Text/UnicodeText.h"
#include "Platform/Files/FileUtil.h"
#include "Platform/Image/Exif/ExifReader.h"


namespace vt {

namespace {

constexpr const char* kNoXMPText = "This image does not have XMP sidecar file or embedded XMP metadata.";

std::string quotedName(const std::filesystem::path& path) {
    return "\u201C" + path.filename().string() + "\u201D";
}

// The whole file as UTF-8 text, or the reason it is not.
std::optional<std::string> readUTF8Text(const std::filesystem::path& path, std::string& failure) {
    auto bytes = platform::readFile(path);
    if (!bytes) {
        const int code = bytes.error().code;
        // A nonzero code is taken as an errno value and worded from that; with code 0 the error's
        // own message supplies the reason.
        const std::string reason = code != 0 ? Error::fromErrno(code, {}).message : bytes.error().message;
        failure = "The file " + quotedName(path) + " couldn\u2019t be read: " + reason + ".";
        return std::nullopt;
    }
    if (!isValidUTF8(bytes.value())) {
        failure = "The file " + quotedName(path) + " couldn\u2019t be read because it isn\u2019t valid UTF-8 text.";
        return std::nullopt;
    }
    // Moved out because bytes is not used again and a copy would duplicate the whole file.
    return std::move(bytes.value());
}

}  // namespace

std::optional<std::string> embeddedXMPText(const std::filesystem::path& imageURL) {
    auto packet = XMPSidecarManager::embeddedXMP(imageURL);
    // A missing packet and one that is not UTF-8 look the same to the caller, so xmpDataText ends
    // at its notice in both cases.
    if (!packet || !isValidUTF8(*packet)) return std::nullopt;
    return packet;
}

std::string xmpDataText(const std::filesystem::path& imageURL) {
    XMPSidecarManager manager;
    // Finding a sidecar settles the result: if it cannot be read, the error text is returned and
    // the embedded packet is not tried.
    if (const auto sidecar = manager.sidecarURL(imageURL)) {
        std::string failure;
        if (auto text = readUTF8Text(*sidecar, failure)) {
            return "=== XMP Sidecar File: " + sidecar->filename().string() + " ===\n\n" + *text;
        }
        return "Error reading sidecar XMP file: " + failure;
    }
    if (auto embedded = embeddedXMPText(imageURL)) return "=== Embedded XMP Metadata ===\n\n" + *embedded;
    return std::string("=== No XMP Metadata Found ===\n\n") + kNoXMPText;
}

bool hasXMPDataToShow(const std::filesystem::path& imageURL) {
    XMPSidecarManager manager;
    // The second test runs only without a sidecar. It is wider than XMP, so an image can pass here
    // and still get the notice from xmpDataText.
    return manager.sidecarURL(imageURL).has_value() || platform::ExifReader::hasEmbeddedMetadata(imageURL);
}

}  // namespace vt
