// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace vt {

// The back and forward lists of the open folder. Main thread.
class NavigationHistory {
public:
    using URL = std::filesystem::path;

    // Leaving `current` for a new place: it goes on the back list and the forward list empties.
    void leave(const std::optional<URL>& current);
    // Where back goes, taken off the back list, with `current` put on the forward list;
    // nothing (and no change) when the back list is empty.
    std::optional<URL> back(const std::optional<URL>& current);
    // Where forward goes, taken off the forward list, with `current` put on the back list;
    // nothing (and no change) when the forward list is empty.
    std::optional<URL> forward(const std::optional<URL>& current);
    // After the folder at `oldPath` moved to `newPath` (both standardized): every entry at or
    // below it follows.
    void followMove(const std::string& oldPath, const std::string& newPath);

    // Its last element is where back goes.
    const std::vector<URL>& backList() const { return back_; }
    // Its last element is where forward goes.
    const std::vector<URL>& forwardList() const { return forward_; }

private:
    std::vector<URL> back_;
    std::vector<URL> forward_;
};

// Rewrites paths at or below a moved folder to its new place.
class FolderMoveRemapping {
public:
    // Both standardized.
    FolderMoveRemapping(std::string oldPath, std::string newPath);

    // The new URL of `url`, or nothing when it lies neither at nor below the moved folder.
    std::optional<std::filesystem::path> remap(const std::filesystem::path& url) const;
    std::filesystem::path remapOrKeep(const std::filesystem::path& url) const { return remap(url).value_or(url); }

private:
    std::string old_;
    std::string new_;
};

}  // namespace vt
