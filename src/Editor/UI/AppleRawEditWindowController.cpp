// SPDX-License-Identifier: GPL-3.0-or-later
#include "Editor/UI/AppleRawEditWindowController.h"

#include "Decoder/VectorDocumentRenderer.h"
#include "Editor/UI/EditViewBindingFor.h"
#include "Editor/UI/SkiaRawEditSnapshot.h"
#include "Metadata/OfflineShadow/OfflineDiskShadow.h"
#include "Platform/Dispatch/MainQueue.h"
#include "Platform/Dispatch/NoDestructor.h"
#include "SkiaRaw/UI/PBAppleRawEditView.h"

namespace vt {

namespace {

// Opens and tracks the editor windows of the platform RAW engine. open() turns away vector
// documents and refused offline files, then either brings forward the window already registered
// for the standardized path or builds, registers and shows a new one. The constructor obtains its
// edit view through makeBinding(), so an installed factory must be in place before open() runs.
// The registry entry lasts until unregister() takes it out.
AppleRawEditWindowController::EditViewFactory& factory() {
    static platform::detail::NoDestructor<AppleRawEditWindowController::EditViewFactory> installed;
    return *installed;
}

std::unique_ptr<EditViewBinding> makeBinding(const std::filesystem::path& url) {
    if (factory()) return factory()(url);
    // The platform engine reads the image file itself: never a cached preview.
    return std::make_unique<EditViewBindingFor<PBSkiaRawEditView>>(new PBAppleRawEditView(url),
                                                                   &developedSnapshotOfSkiaView);
}

}  // namespace

// Reaches only windows built afterwards; an empty function brings the default view back.
void AppleRawEditWindowController::setEditViewFactory(EditViewFactory f) { factory() = std::move(f); }

OpenWindowsByPath<AppleRawEditWindowController>& AppleRawEditWindowController::openWindowsByPath() {
    static platform::detail::NoDestructor<OpenWindowsByPath<AppleRawEditWindowController>> registry;
    return *registry;
}

AppleRawEditWindowController::AppleRawEditWindowController(const URL& url)
    : EditorWindowController(RawEngine::apple, url, makeBinding(url), " \u2014 LibRaw") {}

void AppleRawEditWindowController::open(const URL& url) {
    if (VectorDocumentRenderer::rejectIfVectorDocument(url)) return;
    const std::filesystem::path path = platform::standardizedPath(url);
    if (OfflineDiskShadow::shared().isOffline(path)) {
        // Being offline does not end the open by itself: without a refusal the code goes on to the
        // lookup below.
        if (const auto refusal = offlineOpenRefusal(RawEngine::apple, url, true, false)) {
            refusalPresenter()(*refusal);
            return;
        }
    }
    // The lookup and the insert below must use the same standardized path, or a second window
    // could open on one file.
    if (const auto existing = openWindowsByPath().find(path)) {
        if (existing->window()) bringEditorWindowToFront(existing->window());
        return;
    }
    auto controller = std::make_shared<AppleRawEditWindowController>(url);
    // The local shared pointer ends with this function; the registry's entry is what keeps the
    // controller afterwards.
    openWindowsByPath().insert(path, controller);
    bringEditorWindowToFront(controller->window());
    controller->applyColorDepth();
    platform::NotificationCenter::defaultCenter().post("RawEditorOpened");
}

// Passing `this` limits the removal to an entry this controller holds.
void AppleRawEditWindowController::unregister() {
    // Released on the next turn: the window is still inside its close event.
    if (auto removed = openWindowsByPath().removeIfHeldBy(fileURL(), this))
        platform::onMain([removed = std::move(removed)] {});
}

}  // namespace vt
