// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Browser/Items/BrowserItem.h"
#include "Browser/Selection/GridSelectionProviding.h"
#include "Metadata/Model/XMPMetadata.h"
#include "Metadata/Rating/XMPColorLabel.h"
#include "Platform/Dispatch/DispatchQueue.h"
#include "Platform/Foundation/UUID.h"
#include "Platform/Notifications/NotificationCenter.h"
#include "Platform/Observable/Published.h"
#include "Presets/PresetsMenu/PresetHoverPreviewSurface.h"
#include "SkiaGrid/Host/GridCommandServices.h"
#include "SkiaGrid/Host/GridItemConversion.h"
#include "SkiaGrid/Host/GridMenu.h"
#include "SkiaGrid/Host/GridThumbnailService.h"
#include "SkiaGrid/Host/SkiaGridRepresentable.h"
#include "SkiaGrid/View/PBSkiaGridViewDelegate.h"
#include "VTLibraryKit/Records/VTPublishedGalleryRecord.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace vt {

class GridViewCore;
class PresetHoverPreviewCenter;

namespace platform {
class UndoManager;
}

// The photos of the public web galleries: by path, by asset identifier, and by file name
// for photos published without one.
using VTPublishedGalleryMatch = VTPublishedGalleryRecord::Match;

// What the host calls outside the grid. Every entry has a default (the shared service)
// or does nothing while unset.
struct SkiaGridHostServices {
    platform::NotificationCenter* notificationCenter = nullptr;  // unset: the default centre
    GridThumbnailServices thumbnails;
    // Sidecar data of an image (any thread); unset: the grid's own sidecar reader.
    std::function<std::optional<XMPMetadata>(const std::filesystem::path&)> readSidecar;
    // The label of an image's sidecar, trimmed (any thread); unset: the rating service.
    std::function<std::optional<std::string>(const std::filesystem::path&)> readLabel;
    // Unset: the edit history's asset identifier (any thread).
    std::function<std::optional<UUID>(const std::filesystem::path&)> assetID;
    // Unset: the offline disk shadow.
    std::function<bool(const std::filesystem::path&)> isOffline;
    // Unset: the shared folder model.
    std::function<void()> refreshCurrentDirectory;
    // Unset: the shared selection model.
    std::function<void(const std::optional<std::filesystem::path>&)> selectFolder;
    std::function<void(const std::optional<std::filesystem::path>&)> selectImage;
    std::function<void()> clearSelection;
    std::function<void(std::vector<std::filesystem::path>)> setMultiSelectedImageURLs;
    // Unset: the grid's own selected images.
    std::function<std::vector<std::filesystem::path>()> actionTargetURLs;
    // The selection and the open folder's images, read by the file commands. Unset: the
    // shared selection and folder models.
    std::function<std::optional<std::filesystem::path>()> selectedImageURL;
    std::function<std::optional<std::filesystem::path>()> selectedFolderURL;
    std::function<std::vector<std::filesystem::path>()> multiSelectedImageURLs;
    std::function<std::vector<std::filesystem::path>()> allImageURLs;
    // How many cells the grid shows at once, after every change of its layout (main thread).
    // Unset: the texture preloader, which holds that many textures per tier.
    std::function<void(std::size_t)> noteCellsOnScreen;

    // The publishing subsystem: the public galleries' photos and the uploads running.
    // webPublishedPhotos unset: nothing is published. uploadingPaths unset: the grid follows
    // the shared web publish activity.
    std::function<VTPublishedGalleryMatch()> webPublishedPhotos;
    // Calls `changed` (main thread) whenever the public galleries may have changed, for as
    // long as the returned subscription lives; unset: the grid asks only when it starts.
    std::function<platform::Subscription(std::function<void()> changed)> watchWebPublishedPhotos;
    std::function<std::set<std::string>()> uploadingPaths;

    // The commands of the main menu's notifications; unset: the grid's own rotation and
    // label commands.
    std::function<void(const std::vector<std::filesystem::path>&, bool clockwise)> rotate;
    std::function<void(const std::optional<std::string>& label, const std::vector<std::filesystem::path>&)>
        applyColorLabel;
    // Unset: the grid's own "Reset XMP Metadata" and "Duplicate (Alias)".
    std::function<void()> resetXMPMetadata;
    std::function<void()> duplicateSelectedImages;

    // The view's window (set by the widget binding).
    std::function<bool()> isKeyWindow;
    // Whether the view is in a window; unset: it is.
    std::function<bool()> isInWindow;
    // The preset hover-preview centre the grid registers with; unset: the shared one.
    std::shared_ptr<PresetHoverPreviewCenter> hoverPreviewCenter;
    // A cached thumbnail level (any thread); unset: the thumbnail cache.
    std::function<std::optional<platform::Picture>(const std::filesystem::path&, int pixelTier)> cachedLevel;
    // Makes the grid the window's first responder; `unlessTextHasFocus`: a text view
    // that has the focus keeps it.
    std::function<void(bool unlessTextHasFocus)> focusGrid;
    std::function<std::shared_ptr<platform::UndoManager>()> windowUndoManager;
    // Whether the notification's sender is the view's window.
    std::function<bool(const void* sender)> isViewWindow;

    // What the context menus and the command keys call.
    GridCommandServices commands;
};

// The grid host: connects the browser window's state (SkiaGridRepresentable) to the grid
// view. It converts browser items into grid items, pushes items, selection, scroll offset
// and cell size into the view, serves its thumbnail requests, loads badge data in the
// background and reacts to the application's notifications. Main thread, except where a
// call says otherwise.
class SkiaGridCoordinator : public PBSkiaGridViewDelegate,
                            public GridSelectionProviding,
                            public PresetHoverPreviewSurface,
                            public std::enable_shared_from_this<SkiaGridCoordinator> {
public:
    using Services = SkiaGridHostServices;

    static std::shared_ptr<SkiaGridCoordinator> make(SkiaGridRepresentable parent, Services services = {});
    SkiaGridCoordinator(SkiaGridRepresentable parent, Services services);
    ~SkiaGridCoordinator() override;

    // ---- Lifecycle

    // The view was made: become its delegate, take the bound size and offset, and register.
    void attachView(const std::shared_ptr<GridViewCore>& view);
    // Pushes the new state into the view. A push made while one is being applied (from a
    // callback of the view) is applied after it, never in the middle of it.
    void update(SkiaGridRepresentable parent);
    // Removes the observers and the process-wide registrations.
    void dismantle();
    void installObservers();

    // ---- Items

    GridItemRef makeGridItem(const BrowserItem& item);
    const SkiaGridRepresentable& parent() const { return parent_; }
    std::shared_ptr<GridViewCore> view() const { return view_.lock(); }
    bool suppressCallbacks() const { return suppressCallbacks_; }
    bool itemsNeedRefresh() const { return itemsNeedRefresh_; }
    const BrowserItem* browserItem(const std::string& itemID) const;
    const std::map<std::string, int>& lastRequestedTier() const { return lastRequestedTier_; }

    // ---- Commands

    // Digit keys 6 to 9: the label on every action target, or off when all have it already
    // (as the sidecars hold it once the writes before are done).
    void labelActionTargets(XMPColorLabel label);
    // The folder menu's "Open".
    void folderMenuOpen(const std::optional<std::filesystem::path>& folder);
    std::vector<std::filesystem::path> selectedImageURLs() const override;
    // The browser's action targets when they hold the URL, else the URL alone.
    std::vector<std::filesystem::path> commandTargets(const std::filesystem::path& url) const;

    // Shows the label at once, writes it to every sidecar as one undo step "Set Color
    // Label", then refreshes the folder. None removes the label.
    void applyColorLabel(const std::optional<std::string>& label, const std::vector<std::filesystem::path>& urls);
    // The same for ratings ("Set Rating"); the grid already shows the new stars.
    void applyRating(std::int64_t rating, const std::vector<std::filesystem::path>& urls);
    // Quarter-turns every image at once and writes the turns as one undo step "Rotate"; a
    // failed image turns back, and the first failure is shown.
    void rotate(const std::vector<std::filesystem::path>& urls, bool counterClockwise);

    // ---- Context menu

    // A new menu for the cell: the folder layout or the image layout.
    GridMenu buildContextMenu(const GridItemRef& item);
    // Refills an image's "History" submenu just before it opens.
    void fillHistoryMenu(GridMenu& menu, const std::filesystem::path& image);
    // "Revert to the version of <date>[ by <origin>]?"
    static std::string revertQuestion(const RawEditHistory::StoredVersion& version);
    // Short date and short time in the user's locale.
    static std::string shortDateTime(Date date);

    // The menu's commands; each acts on the URL the item was built for.
    void setColorLabelAction(const std::filesystem::path& url, const std::string& title);
    void setRatingAction(const std::filesystem::path& url, std::int64_t rating);
    void rotateAction(const std::filesystem::path& url, bool counterClockwise);
    void resetTransformationsAction(const std::filesystem::path& url);
    void historyRevertAction(const std::filesystem::path& image, const std::filesystem::path& versionURL);
    void requestOriginalAction(const std::filesystem::path& url);
    void sendOriginalToShareAction(const std::filesystem::path& url);
    void publishOnlineAction(const std::filesystem::path& url);
    void openWebPageAction(const std::filesystem::path& url);
    void copyWebLinkAction(const std::filesystem::path& url);
    void showInFinder(const std::filesystem::path& url);

    // "plumbrook.grid.sidecar-writes": serial, user-initiated. Label and rating writes go
    // through this one queue so that quick successive commands land in the order given.
    static const platform::QueuePtr& sidecarWriteQueue();
    static constexpr const char* kNeutralDevelopJSON = "{\"values\":[0,0,0,0,0,0,0,0,0,0,0,0]}";

    // ---- Opening

    // A double-click or the open key: folders to the browser, vector documents to their
    // companion applications, RAW files to the develop editor, other images to the browser.
    void openItem(const std::string& itemID, std::uint64_t modifiers);
    // True when the extension is a vector document's and an application was asked to open it.
    bool openVectorDocumentExternally(const std::filesystem::path& url);
    void openInRetouchAtelier(const std::filesystem::path& url);
    void openInPhotoshop(const std::filesystem::path& url);
    void openInEditor(const std::filesystem::path& url, bool appleEngine);

    // ---- File commands

    // "/", ":" and NUL become "-", then surrounding white space and newlines go.
    static std::string sanitizedRenameInput(const std::string& typed);
    // The rename sheet, then the rename; the selection follows the new name.
    void rename(const std::filesystem::path& url);
    // Trashes the selected image (selecting its neighbour) or the selected folder.
    void moveSelectionToTrash();
    // "Duplicate (Alias)" on the action targets: one undo gesture removes every copy made.
    void duplicateAsAlias();
    // "Reset XMP Metadata" on the action targets, asking first for two or more.
    void resetXMPMetadata();
    // Deletes each image's .xmp and .acr sidecars, adding every removed file to `counter`.
    void deleteSidecars(const std::vector<std::filesystem::path>& urls, std::size_t& counter);

    // ---- XMP drop

    // Applies the develop settings of a dropped sidecar to the photo; the folder refreshes
    // once the write is done.
    void dropXMPFile(const std::filesystem::path& dropped, const GridItemRef& item);
    bool implementsDropXMPFile() const override { return true; }
    void gridViewDropXMPFileOnItem(GridViewCore& view, const std::filesystem::path& dropped,
                                   const GridItemRef& item) override;

    // ---- Preset hover preview

    // The tier (256, 512, 1024, 2048) the grid shows the image at; none when it is not listed.
    std::optional<int> hoverPreviewSize(const std::filesystem::path& image) override;
    void prepareHoverPreview(const std::filesystem::path& image) override;
    void showHoverPreview(const platform::Picture& rendered, const std::filesystem::path& image) override;
    void clearHoverPreview() override;
    // Pixel tier for a cell of `points` at `scale` pixels per point.
    static int hoverTierForPixels(double pixels);

    // ---- Badge data

    // Whether the image is in a public web gallery, by the galleries' one matching rule: a
    // photo whose asset identifier is not yet known is looked up in the background first
    // (false until then) whenever it could match by identifier or by name.
    bool isWebPublished(const std::filesystem::path& image);
    void startPublishWatch();
    // The publishing subsystem's change hooks; the cells shown take the new marks in place.
    void webPublishedPhotosChanged();
    void uploadingPathsChanged(std::set<std::string> paths);
    void requestLazyXMP(const std::filesystem::path& image, const std::string& itemID);
    void requestFolderCount(const std::filesystem::path& folder, const std::string& itemID);
    // Lists the folder: subfolders (not packages) and image files, hidden entries skipped.
    static std::int64_t countFolderEntries(const std::filesystem::path& folder);
    const std::map<std::string, std::shared_ptr<const XMPMetadata>>& lazyXMP() const { return lazyXMP_; }

    static constexpr std::size_t kBadgeCacheLimit = 8192;
    static constexpr double kAssetIDBatchDelay = 0.25;  // seconds
    // A photo remembered without an asset identifier is asked again after this long: enrolment
    // stamps one into its sidecar.
    static constexpr double kNoAssetIDRecheckSeconds = 60;
    static constexpr double kUploadBlinkInterval = 0.4;  // seconds
    static constexpr double kRestoreFocusDelay = 0.1;   // seconds
    static constexpr std::int64_t kSlowConversionMs = 11;

    // "plumbrook.grid.asset-ids", "plumbrook.grid.lazy-xmp", "plumbrook.grid.folder-counts",
    // "plumbrook.grid.file-facts": serial, utility.
    static const platform::QueuePtr& assetIDQueue();
    static const platform::QueuePtr& lazyXMPQueue();
    static const platform::QueuePtr& folderCountQueue();
    static const platform::QueuePtr& fileFactsQueue();

    // ---- The grid's delegate

    void gridViewRequestThumbnailForItem(GridViewCore& view, const GridItemRef& item, int pixelSize) override;
    void gridViewWithdrawThumbnailRequest(GridViewCore& view, const std::filesystem::path& url, int pixelSize) override;
    void gridViewSelectionChanged(GridViewCore& view, const GridItemRef& item) override;
    void gridViewOpenItem(GridViewCore& view, const GridItemRef& item, std::uint64_t modifiers) override;
    void gridViewAltClickItem(GridViewCore& view, const GridItemRef& item) override;
    void gridViewSetRatingForItem(GridViewCore& view, std::int64_t rating, const GridItemRef& item) override;
    void gridViewThumbnailSizeChanged(GridViewCore& view, double size) override;
    void gridViewScrollOffsetChanged(GridViewCore& view, double offset) override;
    void gridViewLayoutChanged(GridViewCore& view, double contentHeight, double viewHeight,
                               std::int64_t columns) override;
    bool gridViewHandleKeyDown(GridViewCore& view, const GridKeyEvent& event) override;
    void gridViewMultiSelectionChanged(GridViewCore& view, const std::vector<std::string>& itemIDs) override;

    GridThumbnailService& thumbnailService() { return *thumbnails_; }

private:
    void showColorLabel(const std::optional<std::string>& label, const std::vector<std::filesystem::path>& urls);
    // Queues one job that takes the label from `chooseLabel` and writes it to every sidecar
    // as one undo step; `showChosen`: the grid shows it once chosen.
    void writeColorLabel(const std::vector<std::filesystem::path>& urls,
                         std::function<std::optional<std::string>()> chooseLabel, bool showChosen);
    // Drops the remembered "no asset identifier" answers, so those photos are looked up again.
    void forgetPhotosWithoutAssetID();
    class ViewTarget;
    platform::NotificationCenter& center() const;
    void observe(const std::string& name, std::function<void(SkiaGridCoordinator&, const platform::Notification&)> reaction);
    void invalidateThumbnail(const platform::Notification& notification);
    void forgetLazyXMP(const std::filesystem::path& image);
    bool applySelection(GridViewCore& view);
    void selectFirstItemLater();
    // Writes the view's offset to the scroll binding on the next main-queue turn.
    void writeScrollLater(double offset);
    void reportSelection(const GridItemRef& item);
    std::vector<std::filesystem::path> actionTargets() const;

    void enqueueAssetIDResolve(const std::filesystem::path& standardizedImage);
    void resolvePendingAssetIDs();
    void applyResolvedAssetIDs(const std::vector<std::pair<std::string, std::string>>& resolved);
    void applyLazyXMP(const std::string& path, const std::string& itemID, std::shared_ptr<const XMPMetadata> xmp);
    void applyFolderCount(const std::filesystem::path& folder, std::int64_t count, const std::string& itemID);
    void requestFileFacts(const std::filesystem::path& image);
    void applyFileFactsResult(const std::string& path, GridImageFileFacts facts);
    void applyUpdate(SkiaGridRepresentable parent);
    // The items have the ids, in order, of the items last converted.
    bool listsConvertedItems(const GridBrowserItems& items) const;
    void updateUploadBlink();
    // Sets the published and uploading marks of the listed image cells anew; a list keeps
    // its cells when it is shown again, so changed marks would not show otherwise.
    void updatePublishMarks();
    void refreshCurrentDirectory();
    // Targeted cell updates; nothing for an item that is not listed.
    GridItemRef gridItemForPath(std::string_view path) const;
    // The first grid item listed with the id; the view keeps these objects, so targeted
    // updates change them in place.
    GridItemRef gridItem(std::string_view itemID) const;
    bool isListed(std::string_view itemID) const;
    // The id of the image listed at the path.
    std::optional<std::string_view> listedImageID(std::string_view path) const;
    std::pair<std::vector<std::uint32_t>::const_iterator, std::vector<std::uint32_t>::const_iterator>
    listedRange(std::string_view itemID) const;
    std::string_view idAt(std::uint32_t position) const;
    std::string_view imagePathAt(std::uint32_t position) const;
    void indexConvertedItems();
    // The images' positions sorted by path, from the kept list.
    void indexImagePaths();
    // Shows the sidecar data in the listed item's cell.
    void showXMP(std::string_view itemID, const XMPMetadata* xmp);
    // After a newer list of the same items: the cells take its sidecar data and the offline
    // state of their disks.
    void followItems(const std::vector<BrowserItem>& previous);
    // True when the cell's offline marks changed; a cell whose disk came back has its file
    // facts read again, which clear the marks.
    bool followOffline(PBGridItem& cell, const std::filesystem::path& image);
    void redraw();

    // Commands.
    void beep() const;
    const BrowserUndoServices& syncServices() const;
    platform::QueuePtr fileQueue() const;
    bool commandScopeIsValid(const std::string& action, const std::vector<std::filesystem::path>& urls) const;
    void finishRename(const std::filesystem::path& url, const std::string& typed);
    void resetSidecarsOf(const std::filesystem::path& url, const std::string& details, std::size_t& counter);
    int runAlert(const GridAlert& alert) const;
    bool blockedByReadOnlyShare(const std::vector<std::filesystem::path>& urls, const std::string& action) const;
    XMPRatingService& ratingService() const;
    void noteInteraction() const;
    void zoomStep(GridViewCore& view, double factor, bool isRepeat);
    void rateActionTargets(GridViewCore& view, std::int64_t rating);
    void renameSelectedImage(GridViewCore& view);
    GridMenu imageMenu(const std::filesystem::path& url);
    GridMenuItem menuAction(std::string title, std::string action, const std::filesystem::path& url,
                            std::function<void(SkiaGridCoordinator&, const std::filesystem::path&)> command);

    SkiaGridRepresentable parent_;
    Services services_;
    std::weak_ptr<GridViewCore> view_;
    std::shared_ptr<ViewTarget> target_;
    std::shared_ptr<GridThumbnailService> thumbnails_;

    // The item list of the last conversion and its grid items, in the same order; the maps
    // below view their ids and paths.
    std::shared_ptr<const std::vector<BrowserItem>> convertedItems_;
    GridItemList convertedGridItems_;
    // Positions in the converted lists sorted by item id (equal ids in list order), and the
    // images' positions sorted by path: four bytes an item, where maps of the ids and paths
    // would hold a node each. An id's first grid item is the one targeted updates change,
    // its last browser item the one commands read; a path names its last image.
    std::vector<std::uint32_t> byID_;
    std::vector<std::uint32_t> imagesByPath_;
    bool itemsNeedRefresh_ = false;
    std::optional<std::filesystem::path> lastFolderToSelect_;
    double lastBindingScroll_ = 0;
    // The view's offsets still on their way to the scroll binding (writeScrollLater).
    int scrollWritesPending_ = 0;
    bool suppressCallbacks_ = false;
    bool updating_ = false;
    std::optional<SkiaGridRepresentable> pendingUpdate_;
    std::vector<platform::ObserverToken> observers_;
    std::map<std::string, int> lastRequestedTier_;

    VTPublishedGalleryMatch webPublished_;
    bool publishWatchStarted_ = false;
    std::set<std::string> uploadingPaths_;
    std::unique_ptr<platform::DispatchTimer> blinkTimer_;
    platform::Subscription uploadingSubscription_;
    platform::Subscription webPublishedSubscription_;
    struct KnownAssetID {
        std::string id;  // empty: the photo had none
        Date resolvedAt;
    };
    std::unordered_map<std::string, KnownAssetID> assetIDCache_;
    std::set<std::filesystem::path> assetIDPending_;
    bool assetIDResolveScheduled_ = false;
    // Null for an image without metadata, the common case: an empty value would weigh as
    // much as a full one, and the cache holds thousands.
    std::map<std::string, std::shared_ptr<const XMPMetadata>> lazyXMP_;
    std::set<std::string> lazyXMPInFlight_;
    // Reads in flight that started before their sidecar changed.
    std::set<std::string> lazyXMPOutdated_;
    bool converting_ = false;
    std::map<std::filesystem::path, std::int64_t> folderCounts_;
    std::set<std::filesystem::path> folderCountsInFlight_;
    // File facts (alias attribute, existence) by path; read off the main thread.
    std::unordered_map<std::string, GridImageFileFacts> fileFacts_;
    std::set<std::string> fileFactsInFlight_;

    // The preset hover preview: the image and tier promised to the centre, and the thumbnail
    // shown before the first preview, kept for the end of the hover.
    struct HoverOriginal {
        std::filesystem::path url;
        int tier = 0;
        std::optional<platform::Picture> image;
    };
    std::mutex hoverLock_;
    std::optional<std::pair<std::filesystem::path, int>> hoverTier_;
    std::optional<HoverOriginal> hoverOriginal_;
    std::shared_ptr<PresetHoverPreviewCenter> hoverCenter_;
};

}  // namespace vt
