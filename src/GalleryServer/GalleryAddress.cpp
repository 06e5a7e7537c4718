// SPDX-License-Identifier: GPL-3.0-or-later
#include "GalleryServer/GalleryAddress.h"

#include "Platform/Foundation/UUID.h"

#include <array>
#include <charconv>

namespace vt::gallery::GalleryAddress {

// Checks the parts of a gallery address and turns them into a canonical record name, an
// environment, a yes or no for an asset field, or a port. The functions keep no state and report
// bad input as nothing or false. Both field checks draw on the same two constants, so a new asset
// field is added there once.
std::optional<std::string> recordName(std::string_view text) {
    // Only the 36-character hyphenated form: the publisher writes no other.
    if (text.size() != 36) return std::nullopt;
    auto parsed = UUID::parse(text);
    if (!parsed) return std::nullopt;
    return parsed->string();
}

cloud::Environment environment(std::string_view env) {
    return env == "development" ? cloud::Environment::development : cloud::Environment::production;
}

namespace {
constexpr std::array<std::string_view, 5> photoAssetFields{"image", "thumb", "thumb256", "image1024", "image2048"};
constexpr std::string_view galleryAssetField = "coverThumb";
}  // namespace

// Accepts a field of either record type, so it does not show that a given record may have it;
// isServedAssetField() ties the field to the type.
bool isAssetFieldName(std::string_view field) {
    if (field == galleryAssetField) return true;
    for (auto f : photoAssetFields)
        if (f == field) return true;
    return false;
}

bool isServedAssetField(std::string_view recordType, std::string_view field) {
    if (recordType == galleryType) return field == galleryAssetField;
    if (recordType == photoType) {
        for (auto f : photoAssetFields)
            if (f == field) return true;
    }
    return false;
}

std::optional<int> portOf(std::string_view base) {
    int defaultPort = 0;
    if (base.rfind("http://", 0) == 0) {
        base.remove_prefix(7);
        defaultPort = 80;
    } else if (base.rfind("https://", 0) == 0) {
        base.remove_prefix(8);
        defaultPort = 443;
    } else {
        return std::nullopt;
    }
    // Cuts off any path; when there is no slash, find() gives npos and substr() keeps everything.
    base = base.substr(0, base.find('/'));
    // A bracketed IPv6 host keeps its colons inside the brackets.
    const auto hostEnd = base.size() > 0 && base[0] == '[' ? base.find(']') : 0;
    if (hostEnd == std::string_view::npos) return std::nullopt;
    // For "[::1]:8787" hostEnd is 4, so the search starts at the bracket and finds the colon at 5.
    // Other hosts are searched from 0.
    const auto colon = base.find(':', hostEnd);
    if (colon == std::string_view::npos) return defaultPort;
    std::string_view digits = base.substr(colon + 1);
    int port = 0;
    auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), port);
    // from_chars stops at the first character that is no digit, so "80x" fails the end check; an
    // empty port fails with an error code.
    if (ec != std::errc() || end != digits.data() + digits.size() || port < 1 || port > 65535) return std::nullopt;
    return port;
}

}  // namespace vt::gallery::GalleryAddress
