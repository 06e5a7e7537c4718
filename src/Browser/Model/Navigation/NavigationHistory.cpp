// SPDX-License-Identifier: GPL-3.0-or-later
#include "Browser/Model/Navigation/NavigationHistory.h"

#include "Platform/Files/FileUtil.h"

#include <utility>

namespace vt {

void NavigationHistory::leave(const std::optional<URL>& current) {
    // The same place may be entered twice in a row, as when an open folder is opened again.
    if (current) back_.push_back(*current);
    forward_.clear();
}

std::optional<NavigationHistory::URL> NavigationHistory::back(const std::optional<URL>& current) {
    if (back_.empty()) return std::nullopt;
    // Taken out before pop_back destroys the element.
    URL previous = std::move(back_.back());
    back_.pop_back();
    if (current) forward_.push_back(*current);
    return previous;
}

std::optional<NavigationHistory::URL> NavigationHistory::forward(const std::optional<URL>& current) {
    if (forward_.empty()) return std::nullopt;
    URL next = std::move(forward_.back());
    forward_.pop_back();
    if (current) back_.push_back(*current);
    return next;
}

void NavigationHistory::followMove(const std::string& oldPath, const std::string& newPath) {
    const FolderMoveRemapping moving(oldPath, newPath);
    // Entries outside the moved folder stay as they are, and both lists keep their length and
    // order.
    for (auto& entry : back_) entry = moving.remapOrKeep(entry);
    for (auto& entry : forward_) entry = moving.remapOrKeep(entry);
}

FolderMoveRemapping::FolderMoveRemapping(std::string oldPath, std::string newPath)
    : old_(std::move(oldPath)), new_(std::move(newPath)) {}

std::optional<std::filesystem::path> FolderMoveRemapping::remap(const std::filesystem::path& url) const {
    const std::string path = platform::standardizedPath(url).string();
    if (path == old_) return std::filesystem::path(new_);
    // The slash test keeps siblings out: with "/a/old" moved to "/a/new", "/a/old/x" becomes
    // "/a/new/x", but "/a/older" shares the prefix without lying below and gives nothing. The size
    // test comes first, so the index stays within the path.
    if (path.size() > old_.size() && path.compare(0, old_.size(), old_) == 0 && path[old_.size()] == '/')
        return std::filesystem::path(new_ + path.substr(old_.size()));
    return std::nullopt;
}

}  // namespace vt
