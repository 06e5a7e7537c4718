// SPDX-License-Identifier: GPL-3.0-or-later
#include "Editor/UI/RawEditWindowController.h"

#include "Decoder/VectorDocumentRenderer.h"
#include "Editor/UI/EditViewBindingFor.h"
#include "Editor/UI/SkiaRawEditSnapshot.h"
#include "Metadata/OfflineShadow/OfflineDiskShadow.h"
#include "Platform/Dispatch/MainQueue.h"
#include "Platform/Dispatch/NoDestructor.h"
#include "SkiaRaw/UI/PBSkiaRawEditView.h"

namespace vt {

namespace {

// Opens and tracks the editor windows of the program's own engine, one for each standardized path.
// Opening first turns away files that cannot be edited, then looks for a window already open, and
// only then builds a controller with its edit view. The registry's shared pointer keeps that
// controller alive after the opening call returns, until closing the window removes the entry.
std::unique_ptr<EditViewBinding> makeSkiaBinding(const std::filesystem::path& url) {
    const auto preview = OfflineDiskShadow::shared().bestCachedPreview(url);
    return std::make_unique<EditViewBindingFor<PBSkiaRawEditView>>(new PBSkiaRawEditView(url, preview),
                                                                   &developedSnapshotOfSkiaView);
}

}  // namespace

OpenWindowsByPath<RawEditWindowController>& RawEditWindowController::openWindowsByPath() {
    static platform::detail::NoDestructor<OpenWindowsByPath<RawEditWindowController>> registry;
    return *registry;
}

std::function<void(const RawEditWindowController::URL&)>& RawEditWindowController::previewOnlyNotice() {
    // Starts out empty, so open() tests it before calling.
    static platform::detail::NoDestructor<std::function<void(const URL&)>> notice;
    return *notice;
}

RawEditWindowController::RawEditWindowController(const URL& url)
    : EditorWindowController(RawEngine::own, url, makeSkiaBinding(url), "") {}

PBSkiaRawEditView* RawEditWindowController::skiaEditView() const {
    // The static cast holds because the constructor always passes a binding made by
    // makeSkiaBinding.
    return static_cast<EditViewBindingFor<PBSkiaRawEditView>&>(editView()).view();
}

void RawEditWindowController::open(const URL& url) {
    if (VectorDocumentRenderer::rejectIfVectorDocument(url)) return;
    // Comes before the offline and registry checks, so it also runs when the open ends in a
    // refusal or in an existing window.
    if (previewOnlyNotice()) previewOnlyNotice()(url);
    const std::filesystem::path path = platform::standardizedPath(url);
    OfflineDiskShadow& shadow = OfflineDiskShadow::shared();
    if (shadow.isOffline(path)) {
        const bool hasPreview = shadow.bestCachedPreview(url).has_value();
        // Being offline does not end the open by itself: without a refusal the code goes on to the
        // window.
        if (const auto refusal = offlineOpenRefusal(RawEngine::own, url, true, hasPreview)) {
            refusalPresenter()(*refusal);
            return;
        }
    }
    if (const auto existing = openWindowsByPath().find(path)) {
        if (existing->window()) bringEditorWindowToFront(existing->window());
        return;
    }
    auto controller = std::make_shared<RawEditWindowController>(url);
    // Registered before it is shown, so a further open of the same path finds this controller.
    openWindowsByPath().insert(path, controller);
    bringEditorWindowToFront(controller->window());
    controller->applyColorDepth();
    // Posted for a newly built window only, not when an open one is brought forward.
    platform::NotificationCenter::defaultCenter().post("RawEditorOpened");
}

// Passes itself along so that an entry held by another controller stays; when nothing was removed,
// nothing is queued.
void RawEditWindowController::unregister() {
    // Released on the next turn: the window is still inside its close event.
    if (auto removed = openWindowsByPath().removeIfHeldBy(fileURL(), this))
        platform::onMain([removed = std::move(removed)] {});
}

}  // namespace vt
