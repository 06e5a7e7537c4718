// SPDX-License-Identifier: GPL-3.0-or-later
#include "Palettes/UI/PBModelPaletteShell.h"

#include "Palettes/Kit/PaletteChromeMetrics.h"
#include "Palettes/UI/PBPaletteHostingView.h"
#include "Palettes/UI/PBPalettePanel.h"
#include "Palettes/UI/PaletteChromeConstruction.h"
#include "Palettes/UI/PaletteWindowPlacement.h"
#include "Platform/Defaults/UserDefaults.h"

namespace vt {

// Carries a model's edits to the editor window being served, and builds, shows and hides the panel
// around that model. The forwarders from connectModel look up the owner's closures at each call,
// so a controller can replace them without attaching again. Hiding for the owner, detaching and
// closing all settle the model first, while the closures are still set, so an open gesture can be
// committed. Callbacks hold self_ weakly and do nothing once the shell is gone.
PBModelPaletteShell::PBModelPaletteShell(Config config)
    : config_(std::move(config)), self_(std::make_shared<PBModelPaletteShell*>(this)) {}

// Defined here because the header only forward-declares the panel type, and unique_ptr needs it
// complete to delete the panel.
PBModelPaletteShell::~PBModelPaletteShell() = default;

void PBModelPaletteShell::connectModel() {
    std::weak_ptr<PBModelPaletteShell*> weak = self_;
    attachModel(
        [weak] {
            if (auto s = weak.lock(); s && (*s)->beginGesture) (*s)->beginGesture();
        },
        [weak](const std::vector<float>& values) {
            if (auto s = weak.lock(); s && (*s)->writeValues) (*s)->writeValues(values, false);
        },
        [weak] {
            if (auto s = weak.lock(); s && (*s)->writeValues) (*s)->writeValues((*s)->encodedModelValues(), true);
        });
}

void PBModelPaletteShell::show(QWidget* window) {
    if (!panel_) {
        const std::string savedKey = "NSWindow Frame " + config_.frameAutosaveName.toStdString();
        // Looked up before buildPanel, so the answer reflects an earlier session and not anything
        // stored while building. Anchor placement is only for a palette without a saved frame.
        const bool hadSavedFrame = platform::UserDefaults::standard().object(savedKey).has_value();
        buildPanel();
        if (!hadSavedFrame) placePalette(panel_.get(), config_.anchor, window);
    }
    panel_->orderFront();
    clampPaletteToScreen(panel_.get());
}

void PBModelPaletteShell::buildPanel() {
    const PaletteHostingResult hosted = makePaletteHostingView(makeRoot(), config_.contentWidth, config_.fallbackHeight);
    std::weak_ptr<PBModelPaletteShell*> weak = self_;
    // The minimum size covers the whole panel, so the chrome is added to the content: content 300
    // high under a chrome of 35 gives 335.
    const int chrome = int(chromeMetrics::height);
    panel_.reset(makeChromePalette({.title = config_.title,
                                    .content = hosted.view,
                                    .contentSize = QSize(hosted.width, hosted.height),
                                    .resize = PBPaletteResize{},
                                    .closeAction =
                                        [weak] {
                                            if (auto s = weak.lock()) (*s)->closeByUser();
                                        },
                                    .frameAutosaveName = config_.frameAutosaveName,
                                    .minimumSize = QSize(hosted.width, hosted.height + chrome),
                                    .initialContentSize = QSize(380, 420)}));
}

void PBModelPaletteShell::hideForOwner(const QObject* controller) {
    // Without the null test, a null controller would match an owner that is already gone.
    if (!controller || owner.data() != controller) return;
    settleModel();
    if (panel_) panel_->orderOut();
}

void PBModelPaletteShell::detach(const QObject* controller) {
    if (!controller || owner.data() != controller) return;
    settleModel();
    owner = nullptr;
    readValues = nullptr;
    beginGesture = nullptr;
    writeValues = nullptr;
    attachModel(nullptr, nullptr, nullptr);
    wantsVisible = false;
    if (panel_) panel_->orderOut();
}

// Unlike detach, this keeps the owner and its closures, so the palette can be shown again without
// a new attach.
void PBModelPaletteShell::closeByUser() {
    settleModel();
    wantsVisible = false;
    if (panel_) panel_->orderOut();
}

}  // namespace vt
