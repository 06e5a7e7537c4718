// SPDX-License-Identifier: GPL-3.0-or-later
#include "SkiaGrid/Host/SkiaGridCoordinator.h"

#include "Browser/Model/FolderManager.h"
#include "Browser/Selection/SelectionManager.h"
#include "Browser/Undo/BrowserUndo.h"
#include "Cache/TexturePreloader/TexturePreloader.h"
#include "Metadata/Model/RawFileExtensions.h"
#include "Metadata/OfflineShadow/OfflineDiskShadow.h"
#include "Metadata/Rating/XMPRatingService.h"
#include "Metadata/Sidecar/XMPSidecarManager.h"
#include "Platform/Dispatch/Clock.h"
#include "Platform/Dispatch/MainQueue.h"
#include "Platform/Files/FileUtil.h"
#include "Presets/EditHistory/RawEditHistory.h"
#include "Presets/PresetsMenu/PresetHoverPreviewCenter.h"
#include "SkiaGrid/Host/GridBadgeValues.h"
#include "SkiaGrid/Layout/GridLayout.h"
#include "SkiaGrid/View/GridViewCore.h"
#include "Utils/Logging/Log.h"

#include <algorithm>
#include <cmath>

namespace vt {

namespace fs = std::filesystem;

// Hands the thumbnail service's answers to the view while it exists.
class SkiaGridCoordinator::ViewTarget final : public GridThumbnailTarget {
public:
    explicit ViewTarget(std::weak_ptr<GridViewCore> view) : view_(std::move(view)) {}
    // Runs on the caller's thread, unlike invalidateThumbnail below, which hops to the main
    // thread. The lock keeps the view alive for the length of the call.
    void setThumbnail(const platform::Picture& image, const fs::path& url, int pixelSize) override {
        if (auto view = view_.lock()) view->setThumbnail(image, url, pixelSize);
    }
    void invalidateThumbnail(const fs::path& url) override {
        // The view's thumbnail table is the main thread's.
        platform::onMain([view = view_, url] {
            // Locked only when the block runs: the view may have gone between posting and running,
            // and then nothing happens.
            if (auto grid = view.lock()) grid->invalidateThumbnailForURL(url);
        });
    }

private:
    // Weak, so that answers still under way do not keep a closed grid alive.
    std::weak_ptr<GridViewCore> view_;
};

namespace {

// The grid's own sidecar reader, apart from the shared one.
XMPSidecarManager& gridSidecarManager() {
    // Allocated once on first use and not deleted, so no destructor runs at exit while a late read
    // could still use it.
    static XMPSidecarManager* manager = new XMPSidecarManager();
    return *manager;
}

}  // namespace

// The object has to be owned by a shared_ptr: attachView calls shared_from_this, and posted blocks
// hold weak_from_this.
std::shared_ptr<SkiaGridCoordinator> SkiaGridCoordinator::make(SkiaGridRepresentable parent, Services services) {
    return std::make_shared<SkiaGridCoordinator>(std::move(parent), std::move(services));
}

// Only services left unset get a default, so a caller may replace some and keep the rest. After
// this, the entries filled in here can be called without a check; others, such as
// actionTargetURLs, are still tested where they are used.
SkiaGridCoordinator::SkiaGridCoordinator(SkiaGridRepresentable parent, Services services)
    : parent_(std::move(parent)), services_(std::move(services)) {
    if (!services_.readSidecar)
        services_.readSidecar = [](const fs::path& image) { return gridSidecarManager().metadata(image); };
    if (!services_.readLabel)
        services_.readLabel = [](const fs::path& image) { return XMPRatingService::shared().label(image); };
    if (!services_.assetID) services_.assetID = [](const fs::path& image) { return RawEditHistory::assetID(image); };
    if (!services_.isOffline)
        services_.isOffline = [](const fs::path& image) { return OfflineDiskShadow::shared().isOffline(image); };
    if (!services_.refreshCurrentDirectory)
        services_.refreshCurrentDirectory = [] { FolderManager::shared().refreshCurrentDirectory(); };
    if (!services_.selectFolder)
        services_.selectFolder = [](const std::optional<fs::path>& url) { SelectionManager::shared().selectFolder(url); };
    if (!services_.selectImage)
        services_.selectImage = [](const std::optional<fs::path>& url) { SelectionManager::shared().selectImage(url); };
    if (!services_.noteCellsOnScreen)
        services_.noteCellsOnScreen = [](std::size_t cells) { TexturePreloader::shared().setScreenCells(cells); };
    if (!services_.clearSelection) services_.clearSelection = [] { SelectionManager::shared().clearSelection(); };
    if (!services_.setMultiSelectedImageURLs)
        services_.setMultiSelectedImageURLs = [](std::vector<fs::path> urls) {
            SelectionManager::shared().multiSelectedImageURLs().set(std::move(urls));
        };
    // Comes after the defaults and takes a copy of the thumbnail entries: changing
    // services_.thumbnails later would not reach this service.
    thumbnails_ = GridThumbnailService::make(services_.thumbnails);
}

SkiaGridCoordinator::~SkiaGridCoordinator() {
    for (const auto& token : observers_) center().removeObserver(token);
}

platform::NotificationCenter& SkiaGridCoordinator::center() const {
    // Observers must be removed from the centre they were added to, so the choice must stay the
    // same for the coordinator's lifetime.
    return services_.notificationCenter ? *services_.notificationCenter : platform::NotificationCenter::defaultCenter();
}

// MARK: lifecycle

void SkiaGridCoordinator::attachView(const std::shared_ptr<GridViewCore>& view) {
    view->setDelegate(shared_from_this());
    view_ = view;
    // The coordinator owns the target and requests hold it weakly, so answers have nowhere to go
    // once the coordinator is gone.
    target_ = std::make_shared<ViewTarget>(view);
    view->restoreThumbnailSize(parent_.thumbnailSize.value());
    view->setScrollOffset(parent_.scrollOffset.value());
    installObservers();
    hoverCenter_ = services_.hoverPreviewCenter ? services_.hoverPreviewCenter : PresetHoverPreviewCenter::shared();
    hoverCenter_->setGrid(std::static_pointer_cast<PresetHoverPreviewSurface>(shared_from_this()));
}

// Applies the host's new state to the view. A call made while another is being applied is only
// stored, and the outer call picks it up when it is done, so applyUpdate is not entered twice
// through here.
void SkiaGridCoordinator::update(SkiaGridRepresentable parent) {
    if (updating_) {
        // Overwrites an update already waiting: of three nested calls only the last is applied,
        // which is enough because each carries the full state.
        pendingUpdate_ = std::move(parent);
        return;
    }
    updating_ = true;
    applyUpdate(std::move(parent));
    // A loop, not a single check, since applying the waiting update may leave another one waiting.
    while (pendingUpdate_) {
        SkiaGridRepresentable next = std::move(*pendingUpdate_);
        // Emptied before applying; otherwise an update stored during applyUpdate would be wiped
        // out and lost.
        pendingUpdate_.reset();
        applyUpdate(std::move(next));
    }
    updating_ = false;
}

// Pushes one parent state into the view in a fixed order: items, thumbnail size, scroll offset,
// then selection, which needs the new items to be indexed. While it runs, suppressCallbacks_ keeps
// the view's change reports from being taken for user actions.
void SkiaGridCoordinator::applyUpdate(SkiaGridRepresentable parent) {
    parent_ = std::move(parent);
    suppressCallbacks_ = true;
    auto view = view_.lock();
    // Without a view the new parent is still kept, but the flag must be lowered again or later
    // reports would be ignored.
    if (!view) {
        suppressCallbacks_ = false;
        return;
    }
    view->disableAutoScroll = parent_.disableAutoScroll.value();

    // A full conversion happens only when asked for or when the ids or their order differ. The
    // same ids with newer contents take the cheaper branch below, which keeps the cells.
    if (itemsNeedRefresh_ || !listsConvertedItems(parent_.items)) {
        const auto start = platform::Clock::current().now();
        itemsNeedRefresh_ = false;
        byID_.clear();
        imagesByPath_.clear();
        // The list is held, not copied, because the lookups store positions in it and compare
        // paths that live inside it.
        convertedItems_ = parent_.items.shared();
        lazyXMP_.clear();

        GridItemList gridItems;
        gridItems.reserve(parent_.items.size());
        // While this is set, makeGridItem asks for folder counts and file facts again even when it
        // already has them.
        converting_ = true;
        for (const auto& item : parent_.items) gridItems.push_back(makeGridItem(item));
        converting_ = false;
        // The maps view the grid items' ids and the kept list's paths: none of them is copied.
        convertedGridItems_ = gridItems;
        indexConvertedItems();
        // Read before the list is moved into the view, after which its size can't be relied on.
        const std::size_t count = gridItems.size();
        view->setItems(std::move(gridItems));

        const auto elapsed = std::chrono::duration<double, std::milli>(platform::Clock::current().now() - start);
        const auto ms = static_cast<std::int64_t>(std::llround(elapsed.count()));
        if (ms >= kSlowConversionMs)
            VT_BLOG("🧱 GRID: " + std::to_string(count) + " cells installed in " + std::to_string(ms) + " ms (main)");
    } else if (parent_.items.shared() != convertedItems_) {
        // The same items in the same order, from a newer list (a sidecar fill, a rescan after
        // a write, an undo or another program's change): lookups read the newer one, a second
        // folder-sized list is not kept alive for them, and the cells show what it says.
        const auto previous = std::exchange(convertedItems_, parent_.items.shared());
        // byID_ stays valid because the ids and their positions are the same; only the path index
        // reads from the list that was just replaced.
        indexImagePaths();
        // previous keeps the old list alive during the call, so its metadata addresses can still
        // be compared with the new ones.
        followItems(*previous);
    }

    // During a zoom animation the view's size is ahead of the binding, and setting it here would
    // cut the animation short. Otherwise differences up to 0.01 are ignored: 200.005 against 200
    // changes nothing.
    if (!view->isZoomAnimating()) {
        const double size = parent_.thumbnailSize.value();
        if (std::fabs(view->thumbnailSize() - size) > 0.01) view->setThumbnailSize(size);
    }

    const double bound = parent_.scrollOffset.value();
    // While the view's own offset is on its way to the binding, the binding's value is the
    // one from before, not a position set from elsewhere: taking it would undo the scroll
    // that brought the selection into view.
    if (bound != lastBindingScroll_ && scrollWritesPending_ == 0) {
        lastBindingScroll_ = bound;
        view->setScrollOffset(bound);
    }

    // True also when the folder to select is not listed yet; picking the first item then would
    // take the place of the selection being waited for.
    const bool folderPending = applySelection(*view);
    if (!view->selectedItemID() && !folderPending && !parent_.items.empty()) selectFirstItemLater();

    // The view may have ended up elsewhere than the binding says. With a binding of 1000 and a
    // view at 940, 940 is written back; a gap of half a unit or less is left alone.
    if (std::fabs(view->scrollOffset() - bound) > 0.5) writeScrollLater(view->scrollOffset());
    suppressCallbacks_ = false;
}

// Brings the view's selection in line with the parent. A new folder to select goes first, then the
// selected image, then the selected folder. Returns whether a folder request was open at the
// start, even if it was fulfilled here.
bool SkiaGridCoordinator::applySelection(GridViewCore& view) {
    const auto& folderToSelect = parent_.folderToSelect;
    // Compared with the last folder honoured, so a request that simply stays in the parent does
    // not pull the selection back on every update.
    const bool pending = folderToSelect && folderToSelect != lastFolderToSelect_;
    std::optional<std::string> target;
    if (pending) {
        const std::string id = BrowserItem::folder(*folderToSelect).id();
        // Leaves before lastFolderToSelect_ is set, so the request stays open, and the view's
        // current selection is not touched.
        if (!isListed(id)) return true;  // asked again by the update that lists it
        lastFolderToSelect_ = folderToSelect;
        // The view's own report is muted during an update, so the service is told from here, in a
        // later main-thread block.
        platform::onMain([weak = weak_from_this(), url = *folderToSelect] {
            if (auto self = weak.lock()) self->services_.selectFolder(url);
        });
        target = id;
    } else {
        // Only a listed image counts. If the parent's image is not in the list, the selected
        // folder is tried instead.
        if (parent_.selectedImageURL) {
            for (const auto& item : parent_.items)
                if (const ImageFile* image = item.imageFile(); image && image->url() == *parent_.selectedImageURL) {
                    target = item.id();
                    break;
                }
        }
        if (!target && parent_.selectedFolderURL) target = BrowserItem::folder(*parent_.selectedFolderURL).id();
    }
    // No target clears the selection, but a target that is not listed leaves it as it is. The view
    // is only written to when its selection would really change.
    if (!target) {
        if (view.selectedItemID()) view.setSelectedItemID(std::nullopt);
    } else if (isListed(*target) && view.selectedItemID() != target) {
        view.setSelectedItemID(target);
    }
    return pending;
}

void SkiaGridCoordinator::selectFirstItemLater() {
    platform::onMain([weak = weak_from_this()] {
        auto self = weak.lock();
        if (!self) return;
        auto view = self->view_.lock();
        // Checked again because the user or a later update may have selected something, or emptied
        // the list, before this block ran.
        if (!view || view->selectedItemID() || view->items().empty()) return;
        const GridItemRef first = view->items().front();
        view->setSelectedItemID(first->itemID);
        self->reportSelection(first);
    });
}

void SkiaGridCoordinator::reportSelection(const GridItemRef& item) {
    if (!item) return;
    if (item->isFolder) services_.selectFolder(item->url());
    else services_.selectImage(item->url());
}

void SkiaGridCoordinator::dismantle() {
    for (const auto& token : observers_) center().removeObserver(token);
    // Emptied so that the destructor does not remove the same observers a second time.
    observers_.clear();
    auto& active = activeGridSelectionProvider();
    // Gives up the active role only if this grid still holds it; another grid that has taken over
    // since stays active.
    if (auto current = active.lock(); current.get() == static_cast<GridSelectionProviding*>(this)) active.reset();
    if (hoverCenter_) hoverCenter_->unregister(this);
}

// Compares ids position by position, so the same items in another order count as different: [a, b]
// against [b, a] gives false. Changes in metadata alone are not noticed here.
bool SkiaGridCoordinator::listsConvertedItems(const GridBrowserItems& items) const {
    if (items.size() != convertedGridItems_.size()) return false;
    for (std::size_t i = 0; i < items.size(); ++i)
        if (items[i].id() != convertedGridItems_[i]->itemID) return false;
    return true;
}

// MARK: lookups

namespace {

// Orders positions of a list by a text they stand for, and compares them with such a text.
template <class TextAt>
struct ByText {
    // Turns a position into its text when comparing, so an index needs to hold only numbers.
    TextAt textAt;
    bool operator()(std::uint32_t a, std::uint32_t b) const { return textAt(a) < textAt(b); }
    // The two mixed forms let a search take a plain text: equal_range needs both, upper_bound only
    // the one with the text first.
    bool operator()(std::uint32_t a, std::string_view b) const { return textAt(a) < b; }
    bool operator()(std::string_view a, std::uint32_t b) const { return a < textAt(b); }
};
// Lets ByText{lambda} be written without naming the lambda's type.
template <class TextAt>
ByText(TextAt) -> ByText<TextAt>;

}  // namespace

std::string_view SkiaGridCoordinator::idAt(std::uint32_t position) const {
    return convertedGridItems_[position]->itemID;
}

// Valid only for positions of images: imageFile() is null for a folder and is not checked here.
// imagesByPath_ holds no others.
std::string_view SkiaGridCoordinator::imagePathAt(std::uint32_t position) const {
    return (*convertedItems_)[position].imageFile()->url().native();
}

// Fills byID_ with positions sorted by id. For the ids b, a, b it becomes 1, 0, 2: the a first,
// then both b's in list order.
void SkiaGridCoordinator::indexConvertedItems() {
    const auto count = static_cast<std::uint32_t>(convertedGridItems_.size());
    byID_.resize(count);
    for (std::uint32_t i = 0; i < count; ++i) byID_[i] = i;
    // Stable: equal ids keep their list order, so the first and the last are at the ends.
    std::stable_sort(byID_.begin(), byID_.end(), ByText{[this](std::uint32_t at) { return idAt(at); }});
    indexImagePaths();
}

// Separate from the id index because a newer list with the same ids needs only this part. Folders
// are left out, and with no list the index ends up empty.
void SkiaGridCoordinator::indexImagePaths() {
    imagesByPath_.clear();
    const auto count = static_cast<std::uint32_t>(convertedItems_ ? convertedItems_->size() : 0);
    for (std::uint32_t i = 0; i < count; ++i)
        if ((*convertedItems_)[i].imageFile()) imagesByPath_.push_back(i);
    std::stable_sort(imagesByPath_.begin(), imagesByPath_.end(),
                     ByText{[this](std::uint32_t at) { return imagePathAt(at); }});
}

std::pair<std::vector<std::uint32_t>::const_iterator, std::vector<std::uint32_t>::const_iterator>
SkiaGridCoordinator::listedRange(std::string_view itemID) const {
    // Searches by halving, so byID_ must be sorted by the ids of the current convertedGridItems_.
    // An unknown id gives an empty range.
    return std::equal_range(byID_.begin(), byID_.end(), itemID,
                            ByText{[this](std::uint32_t at) { return idAt(at); }});
}

bool SkiaGridCoordinator::isListed(std::string_view itemID) const {
    const auto [first, end] = listedRange(itemID);
    return first != end;
}

std::optional<std::string_view> SkiaGridCoordinator::listedImageID(std::string_view path) const {
    // Of images listed twice, the last one's id, as the map from paths to ids had it.
    const auto end = std::upper_bound(imagesByPath_.begin(), imagesByPath_.end(), path,
                                      ByText{[this](std::uint32_t at) { return imagePathAt(at); }});
    // The first test covers an empty index and a path that sorts before the rest, where end - 1
    // would not exist. If positions 3 and 7 share the path, end lies just past 7, so the id at 7
    // is returned.
    if (end == imagesByPath_.begin() || imagePathAt(*(end - 1)) != path) return std::nullopt;
    return idAt(*(end - 1));
}

// For an id listed twice this gives the first cell, while browserItem gives the last item.
GridItemRef SkiaGridCoordinator::gridItem(std::string_view itemID) const {
    const auto [first, end] = listedRange(itemID);
    return first == end ? nullptr : convertedGridItems_[*first];
}

// The pointer leads into convertedItems_ and must not be kept past the next update, which may
// release that list.
const BrowserItem* SkiaGridCoordinator::browserItem(const std::string& itemID) const {
    const auto [first, end] = listedRange(itemID);
    return first == end ? nullptr : &(*convertedItems_)[*(end - 1)];
}

// MARK: item conversion

GridItemRef SkiaGridCoordinator::makeGridItem(const BrowserItem& item) {
    if (!publishWatchStarted_) {
        // Set before the call, so the watch is started once, by the first item converted.
        publishWatchStarted_ = true;
        startPublishWatch();
    }
    GridItemInputs inputs;
    if (const fs::path* folder = item.folderURL()) {
        const auto known = folderCounts_.find(*folder);
        if (known != folderCounts_.end()) inputs.folderCount = known->second;
        // Known counts are shown at once and counted again with every new list, so that a
        // folder whose contents changed does not keep its first count.
        if (known == folderCounts_.end() || converting_) requestFolderCount(*folder, item.id());
        return vt::makeGridItem(item, inputs);
    }

    // An item without a folder URL is taken to be an image; the pointer is not checked.
    const ImageFile& image = *item.imageFile();
    const std::string path = image.url().string();
    bool requestXMP = false;
    // The item's own metadata wins over the grid's own read. An entry in lazyXMP_ counts as known
    // even if its pointer is null, so the sidecar is not requested again for it.
    if (image.xmpMetadata) {
        inputs.effectiveXMP = &*image.xmpMetadata;
    } else if (const auto lazy = lazyXMP_.find(path); lazy != lazyXMP_.end()) {
        inputs.effectiveXMP = lazy->second.get();
    } else {
        requestXMP = true;
    }
    const auto facts = fileFacts_.find(path);
    if (facts != fileFacts_.end()) inputs.facts = &facts->second;
    // Standardized once: each one builds a new path, ten thousand times per conversion.
    const fs::path standardized = platform::standardizedPath(image.url());
    inputs.isOffline = services_.isOffline(standardized);
    inputs.isWebPublished = isWebPublished(image.url());
    inputs.isWebUploading = uploadingPaths_.count(standardized.string()) > 0;
    // inputs holds pointers into the item, lazyXMP_ and fileFacts_, so the cell is built before
    // the requests below go out.
    auto gridItem = vt::makeGridItem(item, inputs);
    if (requestXMP) requestLazyXMP(image.url(), gridItem->itemID);
    // Known facts are shown at once and read again with every new list, so that a deleted
    // file or origin is noticed.
    if (facts == fileFacts_.end() || converting_) requestFileFacts(image.url());
    return gridItem;
}

// MARK: commands

std::vector<fs::path> SkiaGridCoordinator::selectedImageURLs() const {
    std::vector<fs::path> urls;
    auto view = view_.lock();
    if (!view) return urls;
    // In grid order, so that commands work through a multi-selection as the user sees it.
    for (const auto& item : view->items())
        if (!item->isFolder && view->selection().isSelected(item->itemID)) urls.push_back(item->url());
    return urls;
}

// A host that supplies its own targets replaces the grid's selection altogether, even when its
// list is empty.
std::vector<fs::path> SkiaGridCoordinator::actionTargets() const {
    return services_.actionTargetURLs ? services_.actionTargetURLs() : selectedImageURLs();
}

void SkiaGridCoordinator::folderMenuOpen(const std::optional<fs::path>& folder) {
    if (folder && parent_.onFolderClick) parent_.onFolderClick(*folder);
}

// MARK: delegate

void SkiaGridCoordinator::gridViewRequestThumbnailForItem(GridViewCore&, const GridItemRef& item, int pixelSize) {
    if (!item) return;
    // Keeps the latest size asked for each image path; folders are not recorded.
    if (!item->isFolder) lastRequestedTier_[item->url().string()] = pixelSize;
    thumbnails_->request(target_, item->url(), item->isFolder, pixelSize);
}

void SkiaGridCoordinator::gridViewWithdrawThumbnailRequest(GridViewCore&, const fs::path& url, int pixelSize) {
    thumbnails_->withdraw(url, pixelSize);
}

void SkiaGridCoordinator::gridViewSelectionChanged(GridViewCore&, const GridItemRef& item) {
    if (suppressCallbacks_) return;
    // An empty selection, or an item that a newer list no longer has, is reported as no selection
    // at all.
    if (!item || !isListed(item->itemID)) {
        services_.clearSelection();
        return;
    }
    reportSelection(item);
}

void SkiaGridCoordinator::gridViewMultiSelectionChanged(GridViewCore&, const std::vector<std::string>& itemIDs) {
    std::vector<fs::path> urls;
    for (const auto& id : itemIDs) {
        // Ids of folders and of items no longer listed are dropped, so one photo selected with a
        // folder leaves one URL, which the test below turns into an empty list.
        const BrowserItem* item = browserItem(id);
        if (item && item->imageFile()) urls.push_back(item->imageFile()->url());
    }
    // One image alone is not a multi-selection.
    if (urls.size() < 2) urls.clear();
    if (suppressCallbacks_) {
        // The host is pushing its own state into the view: store it on the next turn.
        platform::onMain([store = services_.setMultiSelectedImageURLs, urls] { store(urls); });
        return;
    }
    services_.setMultiSelectedImageURLs(std::move(urls));
}

void SkiaGridCoordinator::gridViewOpenItem(GridViewCore&, const GridItemRef& item, std::uint64_t modifiers) {
    if (!item || suppressCallbacks_) return;
    openItem(item->itemID, modifiers);
}

void SkiaGridCoordinator::gridViewAltClickItem(GridViewCore&, const GridItemRef& item) {
    if (!item || item->isFolder) return;
    // The host's handler, when set, replaces the coordinator's own.
    if (services_.commands.openInRetouchAtelier) services_.commands.openInRetouchAtelier(item->url());
    else openInRetouchAtelier(item->url());
}

void SkiaGridCoordinator::gridViewSetRatingForItem(GridViewCore&, std::int64_t rating, const GridItemRef& item) {
    if (!item || item->isFolder) return;
    applyRating(rating, {item->url()});
}

void SkiaGridCoordinator::gridViewThumbnailSizeChanged(GridViewCore&, double size) {
    if (suppressCallbacks_) return;
    noteInteraction();
    // The binding is written in a later block, not from inside the view's callback, and not at all
    // if the coordinator has gone by then.
    platform::onMain([weak = weak_from_this(), size] {
        if (auto self = weak.lock()) self->parent_.thumbnailSize.assign(size);
    });
}

void SkiaGridCoordinator::gridViewScrollOffsetChanged(GridViewCore&, double offset) {
    if (suppressCallbacks_) return;
    noteInteraction();
    writeScrollLater(offset);
}

// Notes the offset as already seen and counts the write as pending until it reaches the binding.
// With 300 and then 340 on their way, the count is 2, and an update arriving between them doesn't
// pull the view back to 300.
void SkiaGridCoordinator::writeScrollLater(double offset) {
    lastBindingScroll_ = offset;
    ++scrollWritesPending_;
    platform::onMain([weak = weak_from_this(), offset] {
        auto self = weak.lock();
        if (!self) return;
        // Counted down before the assignment, so an update set off by it doesn't find this write
        // still pending.
        --self->scrollWritesPending_;
        self->parent_.scrollOffset.assign(offset);
    });
}

void SkiaGridCoordinator::gridViewLayoutChanged(GridViewCore& view, double contentHeight, double viewHeight,
                                                std::int64_t columns) {
    // A row cut at the top and one at the bottom show at once.
    const double rows = std::ceil(viewHeight / std::max(vt::rowPitch(view.thumbnailSize()), 1.0)) + 1;
    // For a view 900 high with a row pitch of 200 and 5 columns: 4.5 rounds up to 5 rows, plus 1
    // is 6, giving 30 cells. The lower bounds avoid a division by zero and count at least one
    // column before the first layout.
    const auto cells = static_cast<std::size_t>(std::max<std::int64_t>(columns, 1) * std::max(rows, 1.0));
    platform::onMain([weak = weak_from_this(), contentHeight, viewHeight, columns, cells] {
        auto self = weak.lock();
        if (!self) return;
        self->services_.noteCellsOnScreen(cells);
        const auto& bound = self->parent_;
        // Only values that differ are assigned, so a repeated layout report does not set off
        // needless host updates.
        if (bound.contentHeight.value() != contentHeight) bound.contentHeight.assign(contentHeight);
        if (bound.viewHeight.value() != viewHeight) bound.viewHeight.assign(viewHeight);
        if (bound.columns.value() != columns) bound.columns.assign(columns);
    });
}

// MARK: targeted cell updates

GridItemRef SkiaGridCoordinator::gridItemForPath(std::string_view path) const {
    const auto id = listedImageID(path);
    return id ? gridItem(*id) : nullptr;
}

// Updates the existing cells in place from a newer list. Both lists must have the same items in
// the same order, since items, cells and previous entries are matched by position.
void SkiaGridCoordinator::followItems(const std::vector<BrowserItem>& previous) {
    const std::vector<BrowserItem>& items = *convertedItems_;
    bool changed = false;
    for (std::size_t i = 0; i < items.size() && i < previous.size(); ++i) {
        const ImageFile* image = items[i].imageFile();
        if (!image) continue;
        PBGridItem& cell = *convertedGridItems_[i];
        changed |= followOffline(cell, image->url());
        const ImageFile* before = previous[i].imageFile();
        // The address matters, not just the contents: below, the same metadata object in both
        // lists means nothing was read anew.
        const XMPMetadata* xmp = image->xmpMetadata ? &*image->xmpMetadata : nullptr;
        if (!xmp) {
            // A listing carries no sidecar data: the grid's own read stands in until the fill
            // brings it, and a photo whose read was dropped (its sidecar changed) is read again.
            const auto lazy = lazyXMP_.find(image->url().string());
            if (lazy == lazyXMP_.end()) {
                requestLazyXMP(image->url(), cell.itemID);
                continue;
            }
            xmp = lazy->second.get();
        } else if (before && before->xmpMetadata && &*before->xmpMetadata == xmp &&
                   before->hasXMPSidecar == image->hasXMPSidecar) {
            continue;  // the same data as before
        } else {
            // Read after the grid's own read: that one is out of date now.
            lazyXMP_.erase(image->url().string());
        }
        changed |= applyXMP(cell, image->hasXMPSidecar, xmp);
    }
    // One redraw for the whole list, and none if no cell looks different.
    if (changed) redraw();
}

// Returns whether the cell needs a redraw for going offline. A cell already marked reports false,
// so repeated updates cost no drawing.
bool SkiaGridCoordinator::followOffline(PBGridItem& cell, const fs::path& image) {
    if (services_.isOffline(image)) {
        if (cell.isOriginalMissing && cell.isPreviewSource) return false;
        cell.isOriginalMissing = true;
        cell.isPreviewSource = true;
        return true;
    }
    if (!cell.isOriginalMissing) return false;
    // Back (a disk mounted again): the file facts say whether the original is there now.
    cell.isPreviewSource = isPreviewSourcePath(image);
    // The old facts date from before the disk came back, so they are dropped and not shown again
    // while the new ones are read.
    fileFacts_.erase(image.string());
    requestFileFacts(image);
    return false;
}

void SkiaGridCoordinator::showXMP(std::string_view itemID, const XMPMetadata* xmp) {
    const GridItemRef found = gridItem(itemID);
    // The cell may have left the list since the metadata was requested; then the result is
    // ignored.
    if (!found) return;
    const BrowserItem* item = browserItem(std::string(itemID));
    const bool hasXMPSidecar = item && item->imageFile() && item->imageFile()->hasXMPSidecar;
    if (applyXMP(*found, hasXMPSidecar, xmp)) redraw();
}

void SkiaGridCoordinator::redraw() {
    if (auto view = view_.lock()) view->setNeedsRender();
}

void SkiaGridCoordinator::refreshCurrentDirectory() { services_.refreshCurrentDirectory(); }

}  // namespace vt
