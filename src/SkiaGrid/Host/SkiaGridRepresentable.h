// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Browser/Items/BrowserItem.h"
#include "Platform/Observable/Binding.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <vector>

namespace vt {

// A two-way link to a value the browser window owns: read it, or write it back.
template <class T>
using GridBinding = platform::Binding<T>;

// The browser window's state for its grid, made anew on every change of that state and
// handed to the grid host's update.
struct SkiaGridRepresentable {
    // The folders and images to show, in grid order.
    std::vector<BrowserItem> items;
    GridBinding<double> scrollOffset;
    GridBinding<bool> disableAutoScroll;
    // Cell side in points.
    GridBinding<double> thumbnailSize;
    // Written after every layout.
    GridBinding<double> contentHeight;
    GridBinding<double> viewHeight;
    GridBinding<std::int64_t> columns;
    // A folder the grid selects once it is among the items.
    std::optional<std::filesystem::path> folderToSelect;
    std::optional<std::filesystem::path> selectedImageURL;
    std::optional<std::filesystem::path> selectedFolderURL;
    std::function<void(const ImageFile&, std::uint64_t modifiers)> onDoubleClick;
    std::function<void(const std::filesystem::path&)> onFolderClick;
    std::function<void()> onSpacePressed;
    std::function<void()> onGoToParent;
};

}  // namespace vt
