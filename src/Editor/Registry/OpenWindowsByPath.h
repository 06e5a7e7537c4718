// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Platform/Files/FileUtil.h"

#include <filesystem>
#include <map>
#include <memory>
#include <string>

namespace vt {

// The editor windows open per image, keyed by the image's standardized path, so that a path
// written with "." or ".." steps finds the window of its plain form. One registry per window
// controller class (per engine). Main thread only.
template <class Controller>
class OpenWindowsByPath {
public:
    static std::string key(const std::filesystem::path& image) { return platform::standardizedPath(image).string(); }

    std::shared_ptr<Controller> find(const std::filesystem::path& image) const {
        const auto it = entries_.find(key(image));
        return it == entries_.end() ? nullptr : it->second;
    }
    void insert(const std::filesystem::path& image, std::shared_ptr<Controller> controller) {
        entries_[key(image)] = std::move(controller);
    }
    // Removes the entry only when it holds this very controller, and hands it back (the caller
    // decides when the controller may go).
    std::shared_ptr<Controller> removeIfHeldBy(const std::filesystem::path& image, const Controller* controller) {
        const auto it = entries_.find(key(image));
        if (it == entries_.end() || it->second.get() != controller) return nullptr;
        std::shared_ptr<Controller> removed = std::move(it->second);
        entries_.erase(it);
        return removed;
    }
    std::size_t size() const { return entries_.size(); }
    void clear() { entries_.clear(); }

private:
    std::map<std::string, std::shared_ptr<Controller>> entries_;
};

}  // namespace vt
