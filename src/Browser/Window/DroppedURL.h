// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace vt {

// A URL as a drop hands it over: its scheme (none for a bare path), its path with percent
// escapes decoded, and the text it was made from.
struct DroppedURL {
    std::optional<std::string> scheme;
    std::filesystem::path path;
    std::string absoluteString;

    // A URL string: "scheme:" (a letter, then letters, digits, "+", "-", "."), an optional
    // "//authority", then the path up to "?" or "#". Lenient about characters a URL would
    // escape; only an empty text gives nothing.
    static std::optional<DroppedURL> parse(std::string_view text);
    static DroppedURL fileURL(const std::filesystem::path& path);
    // The drop rule for text: "file://…" and every other text parse as a URL string, a text
    // starting with "/" is a file path.
    static std::optional<DroppedURL> fromDroppedText(std::string_view text);

    // Unchanged without a scheme or with exactly "file"; any other scheme becomes the file
    // URL of its path.
    DroppedURL normalised() const;
};

}  // namespace vt
