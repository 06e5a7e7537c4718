// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Browser/Items/BrowserItem.h"
#include "Platform/Observable/Binding.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace vt {

// A two-way link to a value the browser window owns: read it, or write it back.
template <class T>
using GridBinding = platform::Binding<T>;

// The folders and images of a grid state, shared between the copies of the state: the
// browser window's, the grid view's and its host's. A list of ten thousand images is about
// a megabyte. Changing it (tests build lists item by item) stops sharing it.
class GridBrowserItems {
public:
    using List = std::vector<BrowserItem>;

    GridBrowserItems() = default;
    GridBrowserItems(List items) : items_(std::make_shared<const List>(std::move(items))) {}

    const List& list() const { return items_ ? *items_ : noItems(); }
    // The list itself, for holders that must keep it alive.
    const std::shared_ptr<const List>& shared() const { return items_; }

    List::const_iterator begin() const { return list().begin(); }
    List::const_iterator end() const { return list().end(); }
    std::size_t size() const { return list().size(); }
    bool empty() const { return list().empty(); }
    const BrowserItem& operator[](std::size_t index) const { return list()[index]; }

    void push_back(BrowserItem item) {
        auto copy = std::make_shared<List>(list());
        copy->push_back(std::move(item));
        items_ = std::move(copy);
    }

private:
    static const List& noItems() {
        static const List none;
        return none;
    }
    std::shared_ptr<const List> items_;
};

// The browser window's state for its grid, made anew on every change of that state and
// handed to the grid host's update.
struct SkiaGridRepresentable {
    // The folders and images to show, in grid order.
    GridBrowserItems items;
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
