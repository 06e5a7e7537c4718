// SPDX-License-Identifier: GPL-3.0-or-later
#include "VTLibraryKit/SyncState/VTFolderTree.h"

#include <algorithm>

namespace vt::VTFolderTree {

// Decides how folders nest by comparing lists of path components rather than raw text, so
// "Photos/20" does not contain "Photos/2024". pathComponents makes the lists, the descendant tests
// compare them, and isWithin applies them to rows of one root. sortedRows uses the list length as
// depth to put parents before children.
Components pathComponents(std::string_view path) {
    Components components;
    std::size_t start = 0;
    while (start <= path.size()) {
        // min turns npos into the end of the path; otherwise slash + 1 would wrap to 0 and the
        // loop would start over. For "a//b/" the pieces are "a", "", "b" and "", of which the
        // first and third are kept.
        const std::size_t slash = std::min(path.find('/', start), path.size());
        if (slash > start) components.emplace_back(path.substr(start, slash - start));
        start = slash + 1;
    }
    return components;
}

bool isStrictDescendant(const Components& child, const Components& ancestor) {
    // The size test comes first because std::equal reads as many components of child as ancestor
    // has.
    return !ancestor.empty() && ancestor.size() < child.size() &&
           std::equal(ancestor.begin(), ancestor.end(), child.begin());
}

bool isSameOrDescendant(const Components& child, const Components& ancestor) {
    return child == ancestor || isStrictDescendant(child, ancestor);
}

std::optional<Components> relativeComponents(const Components& child, const Components& ancestor) {
    if (!isSameOrDescendant(child, ancestor)) return std::nullopt;
    return Components(child.begin() + static_cast<std::ptrdiff_t>(ancestor.size()), child.end());
}

bool isWithin(const VTSyncStoreLite::FolderRow& row, const VTSyncStoreLite::FolderRow& folder, bool includingItself) {
    if (row.rootName != folder.rootName) return false;
    const Components r = pathComponents(row.displayPath);
    const Components f = pathComponents(folder.displayPath);
    // Itself means the same path, whatever the folder IDs.
    if (includingItself && r == f) return true;
    return isStrictDescendant(r, f);
}

std::vector<VTSyncStoreLite::FolderRow> sortedRows(std::vector<VTSyncStoreLite::FolderRow> rows) {
    std::vector<std::pair<std::size_t, VTSyncStoreLite::FolderRow>> keyed;
    keyed.reserve(rows.size());
    // Depth is counted once per row, before the row is moved into the pair.
    for (auto& row : rows) keyed.emplace_back(pathComponents(row.displayPath).size(), std::move(row));
    // Byte order of UTF-8 is the order of Unicode scalar values.
    std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) {
        if (a.first != b.first) return a.first < b.first;
        return a.second.displayPath < b.second.displayPath;
    });
    std::vector<VTSyncStoreLite::FolderRow> sorted;
    sorted.reserve(keyed.size());
    for (auto& [depth, row] : keyed) sorted.push_back(std::move(row));
    return sorted;
}

}  // namespace vt::VTFolderTree
