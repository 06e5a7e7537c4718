// SPDX-License-Identifier: GPL-3.0-or-later
// The grid's metadata, develop and sharing commands: colour labels, ratings, rotation,
// develop reset, history revert, originals and publishing.
#include "SkiaGrid/Host/SkiaGridCoordinator.h"

#include "Browser/Commands/FolderCommandScope.h"
#include "Cache/MultiResolutionCache.h"
#include "Metadata/Orientation/XMPOrientation.h"
#include "Cache/OpenEditors/RawEditorRegistry.h"
#include "Cache/Scheduler/ThumbnailScheduler.h"
#include "Metadata/Rating/XMPRatingService.h"
#include "Metadata/Sidecar/XMPWriteGuard.h"
#include "Metadata/Undo/SidecarUndoHook.h"
#include "Platform/Dispatch/MainQueue.h"
#include "Platform/Dispatch/NoDestructor.h"
#include "Platform/Files/FileUtil.h"
#include "Platform/System/PendingWrites.h"
#include "Platform/Workspace/Workspace.h"
#include "Presets/Apply/RawDevelopClipboardApply.h"
#include "Presets/EditHistory/RawEditHistory.h"
#include "SkiaGrid/Host/GridBadgeValues.h"
#include "SkiaGrid/View/GridViewCore.h"
#include "Utils/Logging/Log.h"

#include <algorithm>

namespace vt {

namespace fs = std::filesystem;

// Label and rating writes share this one serial queue, so they reach the sidecars one at a time
// and in the order the user gave them. labelActionTargets depends on that: its job reads labels
// that earlier jobs may have just written.
const platform::QueuePtr& SkiaGridCoordinator::sidecarWriteQueue() {
    // Never destroyed: an exit() finishes its writes after static objects have begun to go.
    static platform::detail::NoDestructor<platform::QueuePtr> queue(
        platform::PendingWrites::serialQueue("plumbrook.grid.sidecar-writes", platform::QoS::userInitiated));
    return *queue;
}

// MARK: helpers

void SkiaGridCoordinator::beep() const {
    if (services_.commands.beep) services_.commands.beep();
}

// The result is the index of the button pressed in alert.buttons. With no hook it is -1, so a
// caller that goes ahead only on 0 treats "nobody could be asked" as a refusal.
int SkiaGridCoordinator::runAlert(const GridAlert& alert) const {
    return services_.commands.runAlert ? services_.commands.runAlert(alert) : -1;
}

// True means the command must stop and the user has already been told, so callers just return. A
// hook replaces the whole check, alert included. Otherwise one read-only photo blocks the whole
// list, and the alert names the folder of the first one found: for Trip/a.jpg it says "Trip". An
// empty list is not blocked.
bool SkiaGridCoordinator::blockedByReadOnlyShare(const std::vector<fs::path>& urls, const std::string& action) const {
    if (services_.commands.blockedByReadOnlyShare) return services_.commands.blockedByReadOnlyShare(urls, action);
    const auto blocked = std::find_if(urls.begin(), urls.end(), [](const fs::path& url) { return XMPWriteGuard::isReadOnly(url); });
    if (blocked == urls.end()) return false;
    GridAlert alert;
    alert.message = "This folder is shared with you as read-only";
    alert.informative = "\u201C" + blocked->parent_path().filename().string() + "\u201D can't be changed here (" + action +
                        "). Ask the person who shared the folder for editing access.";
    runAlert(alert);
    return true;
}

// Queued jobs keep the address of this service until they run, so a service set through the hook
// has to outlive the writes queued with it.
XMPRatingService& SkiaGridCoordinator::ratingService() const {
    return services_.commands.ratingService ? *services_.commands.ratingService : XMPRatingService::shared();
}

void SkiaGridCoordinator::noteInteraction() const {
    if (services_.commands.noteInteraction) services_.commands.noteInteraction();
    else ThumbnailScheduler::shared().noteInteraction(2.0);
}

// A command on a photo inside the selection acts on the whole selection; on a photo outside it, on
// that photo alone. With A, B and C selected, a command on B returns all three and one on D
// returns only D.
std::vector<fs::path> SkiaGridCoordinator::commandTargets(const fs::path& url) const {
    auto targets = actionTargets();
    if (std::find(targets.begin(), targets.end(), url) != targets.end()) return targets;
    return {url};
}

namespace {

// Writes one value into every sidecar as one undo step (when an undo is installed), logging
// failures and going on, then refreshes the open folder on the main queue.
void writeEach(const std::string& actionName, const std::vector<fs::path>& urls,
               const std::function<XMPRatingStatus(const fs::path&)>& write, const std::string& failureText,
               std::function<void()> refresh) {
    // Captures by reference because it is run before writeEach returns, in one of the two branches
    // below.
    const auto writeAll = [&] {
        for (const auto& url : urls) {
            const XMPRatingStatus status = write(url);
            if (!status) VT_LOG(failureText + url.filename().string() + ": " + status.error().description());
        }
    };
    // The transaction is this thread's current one only while the writes run.
    if (auto transaction = SidecarUndoHook::begin(actionName)) {
        // The transaction that was current before is put back after the writes, so a later write
        // on this thread is not added to this undo step.
        const auto kept = SidecarUndoHook::current();
        SidecarUndoHook::setCurrentTransaction(transaction);
        writeAll();
        SidecarUndoHook::setCurrentTransaction(kept);
        transaction->finish();
    } else {
        writeAll();
    }
    // Posted after the last write, whether or not some failed, so the folder is read again only
    // when the sidecars have their final contents.
    platform::onMain(std::move(refresh));
}

}  // namespace

// MARK: label, rating

void SkiaGridCoordinator::applyColorLabel(const std::optional<std::string>& label, const std::vector<fs::path>& urls) {
    if (urls.empty()) return;
    if (blockedByReadOnlyShare(urls, "color label")) {
        refreshCurrentDirectory();
        return;
    }
    // The cells change colour at once, before the write is even queued. That is why
    // writeColorLabel is told not to show the label again.
    showColorLabel(label, urls);
    writeColorLabel(urls, [label] { return label; }, false);
}

void SkiaGridCoordinator::labelActionTargets(XMPColorLabel label) {
    const auto targets = actionTargets();
    if (targets.empty()) return;
    if (blockedByReadOnlyShare(targets, "color label")) {
        refreshCurrentDirectory();
        return;
    }
    // Whether the key sets the label or takes it off depends on what the sidecars hold once
    // the writes queued before it are done. Decided in the job that writes, which is queued
    // now: a quit that follows the key at once finds it there.
    writeColorLabel(
        targets,
        [targets, label, readLabel = services_.readLabel]() -> std::optional<std::string> {
            // One target without the label is enough to set it on all of them; only when every
            // target has it is it taken off. With red, red and no label, the red key finds the
            // third different and makes all three red. Pressed again, it finds no difference and
            // returns an empty label. The reads run on the write queue, so readLabel must work
            // away from the main thread.
            for (const auto& target : targets)
                if (xmpColorLabelFromLabelText(readLabel(target)) != label) return std::string(rawValue(label));
            return std::nullopt;
        },
        true);
}

// Changes only what the cells show and writes nothing. If the view is gone, there is nothing to
// do.
void SkiaGridCoordinator::showColorLabel(const std::optional<std::string>& label, const std::vector<fs::path>& urls) {
    const auto color = labelColorForName(label);
    if (auto view = view_.lock())
        for (const auto& url : urls) view->setLabelColorForURL(color, url);
}

// chooseLabel is called once, inside the queued job, and its answer goes to all the urls. Pass
// showChosen as true when the label can't be known beforehand, so the cells are coloured as soon
// as it is chosen.
void SkiaGridCoordinator::writeColorLabel(const std::vector<fs::path>& urls,
                                          std::function<std::optional<std::string>()> chooseLabel, bool showChosen) {
    // Looked up before queueing, so the job never needs the coordinator to write. The job holds
    // the grid only weakly: if the grid closes first, the sidecars are still written and only the
    // colouring is skipped.
    XMPRatingService* service = &ratingService();
    sidecarWriteQueue()->async([weak = weak_from_this(), urls, chooseLabel = std::move(chooseLabel), showChosen, service,
                                refresh = services_.refreshCurrentDirectory] {
        const std::optional<std::string> label = chooseLabel();
        // Posted ahead of the writes, so the user sees the outcome without waiting for a long
        // selection to be saved.
        if (showChosen)
            platform::onMain([weak, urls, label] {
                if (auto self = weak.lock()) self->showColorLabel(label, urls);
            });
        writeEach(
            "Set Color Label", urls, [&](const fs::path& url) { return service->setLabel(label, url); },
            "\u274C Error setting color label for ", refresh);
    });
}

// Unlike a label, a rating is not shown ahead of the write here; the refresh that writeEach posts
// at the end brings it to the grid.
void SkiaGridCoordinator::applyRating(std::int64_t rating, const std::vector<fs::path>& urls) {
    if (urls.empty()) return;
    if (blockedByReadOnlyShare(urls, "rating")) {
        refreshCurrentDirectory();
        return;
    }
    XMPRatingService* service = &ratingService();
    sidecarWriteQueue()->async([urls, rating, service, refresh = services_.refreshCurrentDirectory] {
        writeEach(
            "Set Rating", urls, [&](const fs::path& url) { return service->setRating(rating, url); },
            "\u274C Error setting rating for ", refresh);
    });
}

// The title is used as the label only if xmpColorLabel knows it. Any other title leaves the label
// empty, which clears the label of the targets.
void SkiaGridCoordinator::setColorLabelAction(const fs::path& url, const std::string& title) {
    std::optional<std::string> label;
    if (xmpColorLabel(title)) label = title;
    applyColorLabel(label, commandTargets(url));
}

// Rates just the photo given, even when it is part of a larger selection; setColorLabelAction
// widens to the selection through commandTargets. A failed write is logged and leaves the grid
// unrefreshed.
void SkiaGridCoordinator::setRatingAction(const fs::path& url, std::int64_t rating) {
    if (blockedByReadOnlyShare({url}, "rating")) return;
    XMPRatingService* service = &ratingService();
    sidecarWriteQueue()->async([url, rating, service, refresh = services_.refreshCurrentDirectory] {
        const XMPRatingStatus status = service->setRating(rating, url);
        if (!status) {
            VT_LOG("\u274C Error setting rating: " + status.error().description());
            return;
        }
        platform::onMain(refresh);
    });
}

// MARK: rotation

void SkiaGridCoordinator::rotateAction(const fs::path& url, bool counterClockwise) { rotate({url}, counterClockwise); }

// Turns the photos on screen first and writes afterwards, taking back the turn of each photo whose
// write fails. Both refusals come before the first visible change, so a refused command leaves
// nothing to undo on screen.
void SkiaGridCoordinator::rotate(const std::vector<fs::path>& urls, bool counterClockwise) {
    const bool current = services_.commands.commandScopeIsValid
                             ? services_.commands.commandScopeIsValid("Rotate", urls)
                             : FolderCommandScope("Rotate", urls).isStillValid();
    if (!current) return;
    if (blockedByReadOnlyShare(urls, "rotation")) return;
    const std::int64_t quarterTurns = counterClockwise ? -1 : 1;
    for (const auto& url : urls)
        if (auto view = view_.lock()) view->noteRotationForURL(url, quarterTurns);

    // Shared by the command's completions, which all run on the main queue.
    struct Progress {
        // Keeps a failing batch to one alert: the first failure sets it, and later ones are only
        // logged and turned back.
        bool alertShown = false;
        // Writes still to report back. It is set to the full count before the first write starts,
        // so an early completion can't bring it to zero too soon.
        std::size_t remaining = 0;
        // One undo step for the whole batch, handed to each write. It is null when no undo is
        // available, hence the test before finish().
        std::shared_ptr<SidecarUndoTransaction> transaction;
    };
    auto progress = std::make_shared<Progress>();
    progress->remaining = urls.size();
    progress->transaction = SidecarUndoHook::begin("Rotate");

    // A replacement must call done once for each photo, on the main queue, with an empty optional
    // for success. The countdown and the undo step rely on it.
    auto write = services_.commands.writeRotation;
    if (!write) {
        // Queued now, in the order the user turned: a quit that follows at once waits for it.
        write = [](const fs::path& url, std::int64_t turns, std::shared_ptr<SidecarUndoTransaction> transaction,
                   std::function<void(std::optional<std::string>)> done) {
            MultiResolutionCache::shared().writeRotationAndRotateLevels(
                url, turns, std::move(transaction), [done](const Result<XMPOrientation, XMPWriterError>& result) {
                    done(result ? std::nullopt : std::optional<std::string>(result.error().description()));
                });
        };
    }
    for (const auto& url : urls) {
        write(url, quarterTurns, progress->transaction,
              [weak = weak_from_this(), progress, url, quarterTurns](std::optional<std::string> error) {
                  // Counted before any return, so failures and a closed grid count too. With three
                  // photos it goes 3, 2, 1, 0, and the last completion finishes the undo step
                  // whatever its own result.
                  if (--progress->remaining == 0 && progress->transaction) progress->transaction->finish();
                  if (!error) return;
                  VT_LOG("\u274C Error rotating image: " + *error);
                  auto self = weak.lock();
                  if (!self) return;
                  // Cancels the turn shown before the write: a clockwise turn added 1, so this
                  // adds -1. Photos whose writes succeeded stay turned.
                  if (auto view = self->view_.lock()) view->noteRotationForURL(url, -quarterTurns);
                  if (progress->alertShown) return;
                  progress->alertShown = true;
                  GridAlert alert;
                  alert.message = "Rotation Failed";
                  alert.informative = "Could not rotate image: " + *error;
                  self->runAlert(alert);
              });
    }
}

// MARK: develop

void SkiaGridCoordinator::resetTransformationsAction(const fs::path& url) {
    // A reset is an ordinary apply of neutral settings, so it takes the same route as pasted
    // develop settings. If the neutral text can't be parsed, nothing is applied.
    auto payload = RawDevelopClipboard::Payload::fromJSON(kNeutralDevelopJSON);
    if (!payload) {
        beep();
        return;
    }
    if (services_.commands.applyDevelop) services_.commands.applyDevelop(payload.value(), {url}, "APPLY_DEVELOP", "");
    else RawDevelopClipboard::apply(payload.value(), {url}, "APPLY_DEVELOP", "");
}

// The origin is added only when the version has one: with origin "Studio" the question ends in "by
// Studio?", without it right after the date.
std::string SkiaGridCoordinator::revertQuestion(const RawEditHistory::StoredVersion& version) {
    std::string text = "Revert to the version of " + shortDateTime(version.savedAt);
    if (version.origin) text += " by " + *version.origin;
    return text + "?";
}

// Everything that can refuse the revert comes before the question: an open editor, an unreadable
// file, a version that won't decode. The user is asked only about a revert that can be started.
void SkiaGridCoordinator::historyRevertAction(const fs::path& image, const fs::path& versionURL) {
    const auto& commands = services_.commands;
    const fs::path standardized = platform::standardizedPath(image);
    const bool open = commands.isOpenInEditor ? commands.isOpenInEditor(standardized) : isImageOpenInRawEditor(standardized);
    if (open) {
        GridAlert alert;
        alert.style = GridAlert::Style::informational;
        alert.message = "Close the editor on this image first";
        alert.informative = image.filename().string() + " is open in a develop " +
                            "editor, which owns its settings while it is up. Close it, then revert.";
        alert.buttons = {"OK"};
        runAlert(alert);
        return;
    }
    const auto text = platform::readFile(versionURL);
    if (!text) {
        beep();
        return;
    }
    auto version = RawEditHistory::StoredVersion::decode(text.value());
    if (!version) {
        VT_BLOG("\u26A0\uFE0F history version unreadable: " + versionURL.filename().string());
        beep();
        return;
    }
    GridAlert alert;
    alert.message = revertQuestion(version.value());
    alert.informative = "The current develop settings will be replaced.";
    alert.buttons = {"Revert", "Cancel"};
    // Only "Revert", button 0, goes on. Cancel and the -1 of a missing alert hook both stop here.
    if (runAlert(alert) != 0) return;

    // Copied out so that the background job works without the coordinator and finishes even if the
    // grid closes.
    auto cached = commands.cachedTinyThumbnail;
    auto revert = commands.revertHistory;
    platform::DispatchQueue::global(platform::QoS::utility)->async([stored = version.value(), image, cached, revert] {
        // Fetched before the revert starts, so the picture handed over is the one cached for the
        // settings about to be replaced. If none is cached, an empty picture is passed and the
        // revert still runs.
        std::optional<platform::Picture> thumbnail =
            cached ? cached(image) : MultiResolutionCache::shared().cachedImage(image, Resolution::tiny);
        const platform::Picture snapshot = thumbnail ? *thumbnail : platform::Picture{};
        if (revert) revert(stored, image, snapshot);
        else RawEditHistory::revertAsync(stored, image, snapshot);
    });
}

// MARK: originals and publishing

void SkiaGridCoordinator::requestOriginalAction(const fs::path& url) {
    // Without a hook this does nothing, silently, while the publishing and web page commands beep.
    if (services_.commands.requestOriginals) services_.commands.requestOriginals(commandTargets(url));
}

void SkiaGridCoordinator::sendOriginalToShareAction(const fs::path& url) {
    if (services_.commands.sendOriginalsToShare) services_.commands.sendOriginalsToShare(commandTargets(url));
}

void SkiaGridCoordinator::publishOnlineAction(const fs::path& url) {
    if (services_.commands.showPublish) services_.commands.showPublish(commandTargets(url), PublishDestination::publicWeb);
    else beep();
}

// Acts on this one photo and ignores the selection, as copyWebLinkAction does.
void SkiaGridCoordinator::openWebPageAction(const fs::path& url) {
    if (services_.commands.openPhotoWebPage) services_.commands.openPhotoWebPage(url);
    else beep();
}

void SkiaGridCoordinator::copyWebLinkAction(const fs::path& url) {
    if (services_.commands.copyPhotoWebLink) services_.commands.copyPhotoWebLink(url);
    else beep();
}

// A hook takes over completely. Otherwise a failure is only logged, with no beep or alert.
void SkiaGridCoordinator::showInFinder(const fs::path& url) {
    if (services_.commands.revealInFileManager) {
        services_.commands.revealInFileManager(url);
        return;
    }
    if (auto status = platform::Workspace::activateFileViewerSelecting({url}); !status)
        VT_BLOG("\u26A0\uFE0F Could not show " + url.filename().string() + " in the file manager");
}

}  // namespace vt
