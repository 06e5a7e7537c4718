// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "SharedFolders/Participant/SidebarFavourites.h"

#include <string>
#include <vector>

namespace vt::test {

// A sidebar that keeps its favourites in a list and records what it was asked to do.
class RecordingSidebar final : public SidebarFavourites {
public:
    // Open to the tests, which can fill it beforehand and read the result afterwards.
    std::vector<URL> favourites;
    std::optional<URL> open;
    // One entry for each changing call, in the order made, so a test can check the sequence as
    // well as the result.
    std::vector<std::string> calls;

    std::vector<URL> favouriteURLs() const override { return favourites; }
    bool isMappedFolder(const URL& url) const override {
        for (const auto& f : favourites)
            if (f == url) return true;
        return false;
    }
    void addMappedFolder(const URL& url) override {
        calls.push_back("add " + url.filename().string());
        favourites.push_back(url);
    }
    // The name is read before the entry is erased, and at() throws for an index out of range, so a
    // wrong index fails before the list changes.
    void removeFavourite(std::size_t index) override {
        calls.push_back("remove " + favourites.at(index).filename().string());
        favourites.erase(favourites.begin() + static_cast<std::ptrdiff_t>(index));
    }
    std::optional<URL> currentDirectory() const override { return open; }
    void clearCatalogFilter() override { calls.push_back("clearCatalogFilter"); }
    void navigateTo(const URL& folder) override {
        calls.push_back("navigateTo " + folder.filename().string());
        open = folder;
    }
    // Only records the move, as in "follow Old/Trip → New/Trip". The favourites and the open
    // folder stay as they were.
    void followMovedFolder(const URL& from, const URL& to) override {
        calls.push_back("follow " + from.parent_path().filename().string() + "/" + from.filename().string() + " → " +
                        to.parent_path().filename().string() + "/" + to.filename().string());
    }
};

}  // namespace vt::test
