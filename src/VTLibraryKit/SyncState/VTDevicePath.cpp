// SPDX-License-Identifier: GPL-3.0-or-later
#include "VTLibraryKit/SyncState/VTDevicePath.h"

namespace vt::VTDevicePath {

namespace {

// Builds device paths and takes them apart again. make joins the scheme, the root's UUID and a
// sub-path, and parse reverses it. Both strip outer slashes through trimSlashes, so "a/" and "/a"
// give the same sub-path, while slashes inside are left as given. rootID goes through parse and
// gives nothing where parse does.
std::string_view trimSlashes(std::string_view text) {
    while (!text.empty() && text.front() == '/') text.remove_prefix(1);
    while (!text.empty() && text.back() == '/') text.remove_suffix(1);
    return text;
}

}  // namespace

// Tests the prefix alone; a path that passes may still be refused by parse.
bool isDevicePath(std::string_view path) { return path.starts_with(scheme); }

std::string make(const UUID& rootID, std::string_view subpath) {
    std::string path = std::string(scheme) + rootID.string();
    const std::string_view trimmed = trimSlashes(subpath);
    if (!trimmed.empty()) {
        path += '/';
        path += trimmed;
    }
    return path;
}

std::optional<Parsed> parse(std::string_view path) {
    if (!isDevicePath(path)) return std::nullopt;
    const std::string_view rest = path.substr(scheme.size());
    const std::size_t slash = rest.find('/');
    // Without a slash the count is npos, so the whole rest is taken as the UUID.
    auto root = UUID::parse(rest.substr(0, slash));
    if (!root) return std::nullopt;
    if (slash == std::string_view::npos) return Parsed{*root, {}};
    return Parsed{*root, std::string(trimSlashes(rest.substr(slash + 1)))};
}

std::optional<UUID> rootID(std::string_view path) {
    auto parsed = parse(path);
    if (!parsed) return std::nullopt;
    return parsed->rootID;
}

}  // namespace vt::VTDevicePath
