// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vt::platform {

// A uniform type identifier ("public.jpeg") with the types it conforms to, from the one table
// of the file types the program tells apart: images, camera RAW files, vector documents,
// sidecars. Its image extensions follow the desktop's shared-mime-info globs for every type a
// decoder of ours opens, so a file the desktop calls an image is one here too.
class UniformType {
public:
    // The declared data type for a file-name extension (letter case ignored); nothing for
    // an extension the table does not know.
    static std::optional<UniformType> fromFilenameExtension(std::string_view extension);
    // The declared type with this identifier; nothing for an unknown identifier.
    static std::optional<UniformType> fromIdentifier(std::string_view identifier);
    // Lower-case extensions of the type `identifier` and of every type conforming to it, in
    // table order (declared order within a type); empty for an unknown identifier.
    static std::vector<std::string> extensionsConformingTo(std::string_view identifier);

    const std::string& identifier() const { return identifier_; }
    // True when this type is `supertype` or descends from it.
    bool conforms(const UniformType& supertype) const;
    bool conforms(std::string_view supertypeIdentifier) const;
    // The first extension declared for the type ("jpg" for JPEG, "heif" for HEIF); empty for
    // an abstract type.
    std::string preferredFilenameExtension() const;

private:
    explicit UniformType(std::string identifier) : identifier_(std::move(identifier)) {}
    std::string identifier_;
};

// Whether the lower-case extension names a camera RAW format (a type conforming to
// "public.camera-raw-image").
bool isCameraRawFilenameExtension(std::string_view lowercaseExtension);

// Every extension of a HEIF or HEIC still image, in table order: "heic", "heif", "hif" (camera
// HEIF). Lists of photo extensions that name "heic" and "heif" take all of them.
const std::vector<std::string>& heifStillImageExtensions();

}  // namespace vt::platform
