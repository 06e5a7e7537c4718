// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Platform/Notifications/NotificationCenter.h"
#include "Platform/Observable/Published.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace vt {

class FolderManager;

namespace platform {
class UserDefaults;
}

// The rules of the filter panel in the browser's sidebar: its eight sections (the catalogue's
// file types, then seven facets of the open folder) with their rows and persisted expansion,
// the selection and clearing actions, and the recounts that keep the rows current. The rows
// and counts belong to the folder model and its filter state; the panel only shows and edits
// selections. Main thread only.
class FilterPanelModel : public std::enable_shared_from_this<FilterPanelModel> {
    struct PrivateKey {
        explicit PrivateKey() = default;
    };

public:
    static constexpr const char* isCatalogExpandedKey = "filterPanel.isCatalogExpanded";

    enum class Section : std::uint8_t {
        catalogFileType,
        fileType,
        dateCreated,
        dateModified,
        orientation,
        aspectRatio,
        colorMode,
        colorProfile,
    };
    // Top to bottom; the first belongs to the "Catalog" block, the others to "Filter".
    static const std::array<Section, 8>& allSections();
    static const char* title(Section section);
    // Whether the section's rows carry their file-type symbol.
    static bool hasRowIcons(Section section);

    struct Row {
        std::string name;
        std::int64_t count = 0;
        bool isSelected = false;
        std::optional<std::string> icon;
        bool operator==(const Row&) const = default;
    };

    // `defaults` holds the catalogue section's flag; `center` delivers the rotation and reset
    // notifications. Both must outlive the panel.
    static std::shared_ptr<FilterPanelModel> make(FolderManager& folders, platform::UserDefaults& defaults,
                                                  platform::NotificationCenter& center);
    static std::shared_ptr<FilterPanelModel> make(FolderManager& folders);
    FilterPanelModel(PrivateKey, FolderManager& folders, platform::UserDefaults& defaults);
    FilterPanelModel(const FilterPanelModel&) = delete;
    FilterPanelModel& operator=(const FilterPanelModel&) = delete;

    FolderManager& folderManager() { return folders_; }

    std::vector<Row> rows(Section section) const;
    bool isExpanded(Section section) const;
    void setExpanded(Section section, bool expanded);
    // Writes the row's new selection into its list in one assignment.
    void setSelected(Section section, std::size_t index, bool selected);

    // "Clear catalog selection": every catalogue row deselected in one assignment; the grid
    // is filtered again unless the catalogue is being rebuilt.
    void clearCatalogSelection();
    // "Clear all filters": every facet row deselected; the catalogue stays as it is.
    void clearAllFilters();

    // The panel came on screen: recount the open folder's items, selections dropped.
    void panelDidAppear();

    // Sent whenever something the panel shows may have changed.
    [[nodiscard]] platform::Subscription subscribe(std::function<void()> observer);

private:
    void installTriggers(platform::NotificationCenter& center);
    // Recounts on a later main-queue turn; with `refilter` the grid is filtered again after.
    void recountLater(bool keepSelection, bool refilter);
    void emptyFacetsLater();
    void changed() { changes_.set(changes_.get() + 1); }

    FolderManager& folders_;
    platform::UserDefaults& defaults_;
    platform::Published<std::uint64_t> changes_{0};

    std::optional<std::filesystem::path> lastDirectory_;
    std::size_t lastItemCount_ = 0;
    std::vector<platform::Subscription> subscriptions_;
    std::vector<platform::ScopedObservation> observations_;
};

}  // namespace vt
