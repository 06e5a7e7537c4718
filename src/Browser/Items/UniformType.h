// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace vt {

// A uniform type identifier ("public.jpeg") with the types it conforms to, from a table of
// the types the browser needs to tell apart: images, camera RAW files, vector documents.
class UniformType {
public:
    // The declared data type for a file-name extension (letter case ignored); nothing for
    // an extension the table does not know.
    static std::optional<UniformType> fromFilenameExtension(std::string_view extension);
    // The declared type with this identifier; nothing for an unknown identifier.
    static std::optional<UniformType> fromIdentifier(std::string_view identifier);

    const std::string& identifier() const { return identifier_; }
    // True when this type is `supertype` or descends from it.
    bool conforms(const UniformType& supertype) const;

private:
    explicit UniformType(std::string identifier) : identifier_(std::move(identifier)) {}
    std::string identifier_;
};

}  // namespace vt
