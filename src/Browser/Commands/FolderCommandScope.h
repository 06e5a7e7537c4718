// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace vt {

class FolderManager;

// Keeps a file-changing command on the folder it was issued for. The command captures a scope
// with its targets before it acts and asks isStillValid() before touching a file: the answer
// is no once the browser shows another folder, or when a target lies outside the open folder
// while the browser shows that folder's own files. A refusal is logged; the user sees nothing.
// Main thread only (it reads the folder model's published state).
class FolderCommandScope {
public:
    using URL = std::filesystem::path;

    FolderCommandScope(std::string action, std::vector<URL> urls);
    // With a folder model of its own (tests); the model must outlive the scope.
    FolderCommandScope(std::string action, std::vector<URL> urls, FolderManager& folderManager);

    // True when the command may act; false after logging why not.
    bool isStillValid() const;
    void logRefusal(const std::string& reason) const;

    const std::string& action() const { return action_; }
    const std::vector<URL>& urls() const { return urls_; }
    const std::optional<URL>& folder() const { return folder_; }
    // True when the browser did not show one real folder's own files at capture time; the
    // targets' containment is then not checked.
    bool itemsAreFlattened() const { return itemsAreFlattened_; }

private:
    std::string action_;
    std::vector<URL> urls_;
    std::optional<URL> folder_;
    bool itemsAreFlattened_ = false;
    FolderManager* folderManager_;
};

}  // namespace vt
