// SPDX-License-Identifier: GPL-3.0-or-later
#include "Browser/Window/FilterPanelModel.h"

#include "Browser/Filters/FilterState.h"
#include "Browser/Model/FolderManager.h"
#include "Platform/Defaults/UserDefaults.h"
#include "Platform/Dispatch/MainQueue.h"

#include <type_traits>

namespace vt {

namespace {

// Presents the catalogue's file types and the filter state's facet lists as uniform sections of
// rows, and writes the user's ticks back to them. The lists stay in the models; the panel copies
// rows out on request and tells its observers when to read again. Changes of folder, item count or
// image metadata lead to recounting or emptying the facets through work handed to the main thread.
// The catalogue section has no facet list or flag, so methods handle it before they use the facet
// helpers.
template <class RowValue>
std::vector<FilterPanelModel::Row> panelRows(const std::vector<RowValue>& list) {
    std::vector<FilterPanelModel::Row> rows;
    rows.reserve(list.size());
    for (const RowValue& value : list) {
        FilterPanelModel::Row row{value.name, value.count, value.isSelected, std::nullopt};
        // Decided at compile time, so row types without an `icon` member still compile.
        if constexpr (std::is_same_v<RowValue, FileTypeFilter>) row.icon = value.icon;
        rows.push_back(std::move(row));
    }
    return rows;
}

// Changes a copy and publishes it with one set, as the published list is not edited in place. An
// index past the end is ignored, since the list may have shrunk after the caller read its rows.
template <class RowValue>
void setRowSelected(platform::Published<std::vector<RowValue>>& list, std::size_t index, bool selected) {
    if (index >= list.get().size()) return;
    std::vector<RowValue> copy = list.get();
    copy[index].isSelected = selected;
    list.set(std::move(copy));
}

// Calls `f` with the filter state's list behind a facet section.
template <class F>
void withFacetList(FilterState& state, FilterPanelModel::Section section, F&& f) {
    using S = FilterPanelModel::Section;
    switch (section) {
        case S::fileType: f(state.fileTypes()); break;
        case S::dateCreated: f(state.dateCreatedFilters()); break;
        case S::dateModified: f(state.dateModifiedFilters()); break;
        case S::orientation: f(state.orientationFilters()); break;
        case S::aspectRatio: f(state.aspectRatioFilters()); break;
        case S::colorMode: f(state.colorModeFilters()); break;
        case S::colorProfile: f(state.colorProfileFilters()); break;
        // `f` is not called for the catalogue, whose list belongs to the folder model.
        case S::catalogFileType: break;
    }
}

// Null for the catalogue section; callers dereference the result, so they must deal with that
// section first.
SectionFlag* facetFlag(FilterState& state, FilterPanelModel::Section section) {
    using S = FilterPanelModel::Section;
    switch (section) {
        case S::fileType: return &state.isFileTypeExpanded();
        case S::dateCreated: return &state.isDateCreatedExpanded();
        case S::dateModified: return &state.isDateModifiedExpanded();
        case S::orientation: return &state.isOrientationExpanded();
        case S::aspectRatio: return &state.isAspectRatioExpanded();
        case S::colorMode: return &state.isColorModeExpanded();
        case S::colorProfile: return &state.isColorProfileExpanded();
        case S::catalogFileType: return nullptr;
    }
    return nullptr;
}

}  // namespace

// The array size is fixed at eight, so a new section needs this list, the size and the switches
// changed together.
const std::array<FilterPanelModel::Section, 8>& FilterPanelModel::allSections() {
    static const std::array<Section, 8> sections = {Section::catalogFileType, Section::fileType,
                                                    Section::dateCreated,     Section::dateModified,
                                                    Section::orientation,     Section::aspectRatio,
                                                    Section::colorMode,       Section::colorProfile};
    return sections;
}

const char* FilterPanelModel::title(Section section) {
    switch (section) {
        // Two sections share this title, so a title does not identify a section.
        case Section::catalogFileType:
        case Section::fileType: return "File Type";
        case Section::dateCreated: return "Date Created";
        case Section::dateModified: return "Date Modified";
        case Section::orientation: return "Orientation";
        case Section::aspectRatio: return "Aspect Ratio";
        case Section::colorMode: return "Color Mode";
        case Section::colorProfile: return "Color Profile";
    }
    return "";
}

bool FilterPanelModel::hasRowIcons(Section section) {
    return section == Section::catalogFileType || section == Section::fileType;
}

std::shared_ptr<FilterPanelModel> FilterPanelModel::make(FolderManager& folders, platform::UserDefaults& defaults,
                                                         platform::NotificationCenter& center) {
    // Triggers are installed after construction because weak_from_this yields an empty pointer
    // until a shared_ptr owns the object.
    auto panel = std::make_shared<FilterPanelModel>(PrivateKey{}, folders, defaults);
    panel->installTriggers(center);
    return panel;
}

std::shared_ptr<FilterPanelModel> FilterPanelModel::make(FolderManager& folders) {
    return make(folders, platform::UserDefaults::standard(), platform::NotificationCenter::defaultCenter());
}

FilterPanelModel::FilterPanelModel(PrivateKey, FolderManager& folders, platform::UserDefaults& defaults)
    : folders_(folders), defaults_(defaults) {}

void FilterPanelModel::installTriggers(platform::NotificationCenter& center) {
    // Starting values are noted before subscribing, so that only a value that differs from them
    // counts as a change.
    lastDirectory_ = folders_.currentDirectory().get();
    lastItemCount_ = folders_.currentItems().get().size();

    subscriptions_.push_back(folders_.currentDirectory().subscribe([this](const auto& directory) {
        // Publishing the same folder again keeps the facets and their ticks.
        if (directory == lastDirectory_) return;
        lastDirectory_ = directory;
        emptyFacetsLater();
    }));
    subscriptions_.push_back(folders_.currentItems().subscribe([this](const auto& items) {
        const std::size_t count = items.size();
        // The number of items is what triggers a recount: going from 12 to 15 does.
        if (count == lastItemCount_) return;
        lastItemCount_ = count;
        // An empty list or a missing folder brings no recount, but observers are still told.
        if (count > 0 && folders_.currentDirectory().get()) recountLater(false, false);
        changed();
    }));
    // Ticks set through setSelected reach the panel's observers by this route, as that method does
    // not call changed() itself.
    subscriptions_.push_back(folders_.filterState().objectWillChange().subscribe([this] { changed(); }));
    subscriptions_.push_back(folders_.catalogTypes().subscribe([this](const auto&) { changed(); }));

    // Delivered on the main queue: a rotation may be announced from a worker.
    for (const char* name : {"ImageRotationChanged", "XMPMetadataReset"}) {
        // The observer holds the panel weakly, so a notification that arrives after its end does
        // nothing.
        observations_.emplace_back(center, center.addObserver(name, platform::DispatchQueue::main(),
                                                              [weak = weak_from_this()](const platform::Notification&) {
                                                                  const auto self = weak.lock();
                                                                  if (!self) return;
                                                                  if (self->folders_.currentItems().get().empty()) return;
                                                                  // Same items, new properties: a rotation can move an
                                                                  // image to another orientation row, so the recount
                                                                  // asks to keep the ticks and the filters are applied
                                                                  // again.
                                                                  self->recountLater(true, true);
                                                              }));
    }
}

std::vector<FilterPanelModel::Row> FilterPanelModel::rows(Section section) const {
    if (section == Section::catalogFileType) return panelRows(folders_.catalogTypes().get());
    std::vector<Row> result;
    // The lists have different element types; the generic lambda is instantiated for each and
    // reduces them all to Row.
    withFacetList(folders_.filterState(), section, [&](const auto& list) { result = panelRows(list.get()); });
    return result;
}

bool FilterPanelModel::isExpanded(Section section) const {
    // Expanded until the user has stored a choice.
    if (section == Section::catalogFileType) return defaults_.optionalBool(isCatalogExpandedKey).value_or(true);
    // The pointer cannot be null here, since the catalogue has returned above.
    return facetFlag(folders_.filterState(), section)->get();
}

void FilterPanelModel::setExpanded(Section section, bool expanded) {
    if (section == Section::catalogFileType)
        defaults_.set(isCatalogExpandedKey, Value(expanded));
    else
        facetFlag(folders_.filterState(), section)->set(expanded);
    // Told by hand because the panel has no subscription to the stored default.
    changed();
}

void FilterPanelModel::setSelected(Section section, std::size_t index, bool selected) {
    // The catalogue's setter filters again by itself; the filter state's change does the same.
    if (section == Section::catalogFileType) {
        setRowSelected(folders_.catalogTypes(), index, selected);
        return;
    }
    withFacetList(folders_.filterState(), section, [&](auto& list) { setRowSelected(list, index, selected); });
}

void FilterPanelModel::clearCatalogSelection() {
    // All ticks are cleared in one copy and published once, instead of one publication for each
    // row.
    std::vector<FileTypeFilter> copy = folders_.catalogTypes().get();
    for (FileTypeFilter& row : copy) row.isSelected = false;
    folders_.catalogTypes().set(std::move(copy));
    // No filtering is requested from here while the catalogue is being rebuilt.
    if (!folders_.isRebuildingCatalog()) folders_.applyFilters();
}

void FilterPanelModel::clearAllFilters() { folders_.filterState().clearAll(); }

void FilterPanelModel::panelDidAppear() {
    // Without items there is nothing to count, so the lists stay as they are.
    if (folders_.currentItems().get().empty()) return;
    recountLater(false, false);
}

void FilterPanelModel::recountLater(bool keepSelection, bool refilter) {
    // The weak pointer lets the panel go away before the work runs; the two flags are copied into
    // it.
    platform::onMain([weak = weak_from_this(), keepSelection, refilter] {
        const auto self = weak.lock();
        if (!self) return;
        // The items of the moment the work runs.
        self->folders_.filterState().updateOptions(self->folders_.currentItems().get(), keepSelection);
        // Runs after updateOptions, so the filters work on the refreshed options.
        if (refilter) self->folders_.applyFilters();
    });
}

void FilterPanelModel::emptyFacetsLater() {
    platform::onMain([weak = weak_from_this()] {
        const auto self = weak.lock();
        if (!self) return;
        FilterState& state = self->folders_.filterState();
        // Active filters are cleared before the rows behind them disappear. The catalogue's types
        // are left alone, and the facets fill again when a recount runs for the new folder's
        // items.
        state.clearAll();
        state.fileTypes().set({});
        state.dateCreatedFilters().set({});
        state.dateModifiedFilters().set({});
        state.orientationFilters().set({});
        state.aspectRatioFilters().set({});
        state.colorModeFilters().set({});
        state.colorProfileFilters().set({});
    });
}

platform::Subscription FilterPanelModel::subscribe(std::function<void()> observer) {
    // The published number only signals a change and is not passed on. `observer` must not be
    // empty, as it is called without a test.
    return changes_.subscribe([observer = std::move(observer)](const std::uint64_t&) { observer(); });
}

}  // namespace vt
