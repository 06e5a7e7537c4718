// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <filesystem>
#include <memory>
#include <vector>

namespace vt {

// A grid that can tell which images it has selected, in the order it shows them. The
// browser's commands read the grid shown last to order a multi-selection as the user sees it.
class GridSelectionProviding {
public:
    virtual ~GridSelectionProviding() = default;
    virtual std::vector<std::filesystem::path> selectedImageURLs() const = 0;
};

// The grid shown last, held weakly; empty before any grid is shown. Main thread.
std::weak_ptr<GridSelectionProviding>& activeGridSelectionProvider();

}  // namespace vt
