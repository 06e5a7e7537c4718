// SPDX-License-Identifier: GPL-3.0-or-later
#include "Editor/UI/EditorWindowActions.h"

#include "Editor/Actions/DroppedSidecar.h"
#include "Editor/Actions/SaveAliasJob.h"
#include "Editor/UI/EditorWindowController.h"
#include "Editor/UI/EditorWindowMenus.h"
#include "Platform/Dispatch/DispatchQueue.h"

#include <QWidget>

namespace vt::EditorWindowActions {

namespace {

// Carries out three commands of an editor window with its controller's settings, file and session.
// The two sidecar jobs get beep() as a callback, which looks up the installed handler when called
// and does nothing if none is set.
void beep() {
    if (EditorWindowMenus::beep()) EditorWindowMenus::beep()();
}

}  // namespace

// The closure owns both values and no controller, so the window may close while the job runs.
void saveAlias(EditorWindowController& controller) {
    RawDevelopClipboard::Payload settings = controller.currentPayload();
    std::filesystem::path image = controller.fileURL();
    platform::DispatchQueue::global(platform::QoS::userInitiated)
        ->async([image = std::move(image), settings = std::move(settings)] {
            saveAliasInBackground(image, settings, &beep);
        });
}

// Applied before close(), so that the persist made by the closing window sees the opening
// settings.
void cancelEditing(EditorWindowController& controller) {
    if (const auto& opening = controller.session().historyOpeningPayload()) controller.applyPayload(*opening);
    if (QWidget* window = controller.window()) window->close();
}

void applyDroppedXMP(EditorWindowController& controller, const std::filesystem::path& dropped) {
    vt::applyDroppedXMP(dropped, controller.session(), &beep);
}

}  // namespace vt::EditorWindowActions
