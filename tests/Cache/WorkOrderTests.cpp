// SPDX-License-Identifier: GPL-3.0-or-later
#include "Cache/Queue/CacheWorkOrder.h"

#include <gtest/gtest.h>

namespace vt {
namespace {

namespace fs = std::filesystem;
using List = WorkChoice::List;

// Each row fills the two lists, asks once for the next item and compares the answer; no cache,
// file or thread takes part.
TEST(WorkOrder, NextItemFollowsWhatTheUserLooksAt) {
    struct Case {
        std::string name;
        std::vector<std::string> singles;
        std::vector<std::string> batches;
        std::optional<std::string> priorityImage;
        // A set has no order of recency, so a row can only say which images are visible, not which
        // was seen last.
        std::set<std::string> visible;
        std::optional<std::string> priorityFolder;
        List list;
        // Position within the chosen list, counted from its oldest item.
        std::size_t index;
    };
    // Together the rows fix this order: the priority image's single, then its batch; a visible
    // single, then a visible batch; a batch in the priority folder, then the oldest batch; a
    // single in the priority folder, then the oldest single. For example, with v2 at 1 and v1 at 2
    // both visible, index 1 wins.
    const std::vector<Case> cases = {
        {"nothing queued", {}, {}, "/f/p.jpg", {"/f/p.jpg"}, "/f", List::none, 0},
        {"priority image: single first, even queued last", {"/f/a.jpg", "/f/p.jpg"}, {"/f/p.jpg"}, "/f/p.jpg",
         {"/f/a.jpg"}, "/f", List::single, 1},
        {"priority image: then its batch", {"/f/a.jpg"}, {"/f/b.jpg", "/f/p.jpg"}, "/f/p.jpg", {}, std::nullopt,
         List::batch, 1},
        {"priority image not queued: rules go on", {"/f/a.jpg"}, {}, "/f/p.jpg", {}, std::nullopt, List::single, 0},
        {"visible single in list order, not recency", {"/f/a.jpg", "/f/v2.jpg", "/f/v1.jpg"}, {"/f/v1.jpg"},
         std::nullopt, {"/f/v1.jpg", "/f/v2.jpg"}, std::nullopt, List::single, 1},
        {"visible batch when no visible single", {"/f/a.jpg"}, {"/f/b.jpg", "/f/v.jpg"}, std::nullopt, {"/f/v.jpg"},
         std::nullopt, List::batch, 1},
        {"any batch before any single", {"/f/a.jpg"}, {"/g/b.jpg"}, std::nullopt, {}, "/f", List::batch, 0},
        {"batch in the priority folder first", {}, {"/g/b.jpg", "/f/x.jpg", "/f/y.jpg"}, std::nullopt, {}, "/f",
         List::batch, 1},
        {"no batch in the folder: the oldest", {}, {"/g/b.jpg", "/h/c.jpg"}, std::nullopt, {}, "/f", List::batch, 0},
        {"subfolders get no folder priority", {}, {"/g/b.jpg", "/f/sub/x.jpg"}, std::nullopt, {}, "/f", List::batch,
         0},
        {"single in the priority folder", {"/f/sub/x.jpg", "/g/a.jpg", "/f/b.jpg"}, {}, std::nullopt, {}, "/f",
         List::single, 2},
        {"no priority folder: the oldest single", {"/g/a.jpg", "/f/b.jpg"}, {}, std::nullopt, {}, std::nullopt,
         List::single, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::deque<CacheWorkItem> singles;
        for (const auto& url : c.singles) {
            CacheWorkItem item;
            // Both paths are the same here, so the rows must spell paths in their standardized
            // form.
            item.imageURL = item.standardizedURL = url;
            singles.push_back(item);
        }
        std::deque<BatchCacheWorkItem> batches;
        for (const auto& url : c.batches) {
            BatchCacheWorkItem item;
            item.imageURL = item.standardizedURL = url;
            batches.push_back(item);
        }
        // The hints keep only a pointer to this set, so it has to outlive the call below.
        const std::set<fs::path> visible(c.visible.begin(), c.visible.end());
        WorkOrderHints hints;
        // A row without a value leaves the hint at its default.
        if (c.priorityImage) hints.priorityImage = *c.priorityImage;
        if (c.priorityFolder) hints.priorityDirectory = *c.priorityFolder;
        hints.recentlyVisible = &visible;
        const WorkChoice choice = chooseNextWorkItem(singles, batches, hints);
        EXPECT_EQ(choice.list, c.list);
        // With nothing chosen there is no item to point at, so the index in that row is not
        // compared.
        if (c.list != List::none) {
            EXPECT_EQ(choice.index, c.index);
        }
    }
}

}  // namespace
}  // namespace vt
