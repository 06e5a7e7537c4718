// SPDX-License-Identifier: GPL-3.0-or-later
#include "Browser/Window/MainWindowCommands.h"

#include "Browser/Selection/SelectionManager.h"
#include "Browser/Window/ActionTargets.h"
#include "Platform/Workspace/Workspace.h"
#include "Presets/Apply/RawDevelopClipboardApply.h"
#include "Presets/Clipboard/RawDevelopClipboard.h"

namespace vt {

namespace fs = std::filesystem;

namespace {

// The images a command acts on; none when no source of targets is set.
std::vector<fs::path> targetsOf(const MainWindowCommandServices& services) {
    // Calling an empty std::function throws, hence the test before the call.
    return services.actionTargets ? services.actionTargets() : std::vector<fs::path>{};
}

}  // namespace

// The closures hold both models by reference, so the models must outlive these services and every
// copy of them. Entries not assigned here, beep among them, stay empty until the caller sets them.
MainWindowCommandServices MainWindowCommandServices::forModels(FolderManager& folders, SelectionManager& selection) {
    MainWindowCommandServices services;
    services.selectedImage = [&selection]() -> std::optional<fs::path> {
        if (const std::optional<ImageFile> image = selection.selectedImageFile()) return image->url();
        return std::nullopt;
    };
    // The inputs are gathered anew on each call, so a command acts on the targets at the time it
    // runs and not at the time of setup.
    services.actionTargets = [&folders, &selection] {
        return actionTargetURLs(currentActionTargetInputs(folders, selection));
    };
    services.copyRawSettings = [](const fs::path& image) { RawDevelopClipboard::copySettings(image); };
    services.clipboardHasPayload = [] { return RawDevelopClipboard::copiedPayload().has_value(); };
    services.pasteRawSettings = [](const std::vector<fs::path>& targets) {
        // The payload is looked up again at the paste itself, so with nothing copied this applies
        // nothing, even when the caller did not ask clipboardHasPayload first.
        if (const auto& payload = RawDevelopClipboard::copiedPayload())
            RawDevelopClipboard::apply(*payload, targets, "PASTE_DEVELOP", "");
    };
    // A file manager that cannot be reached shows nothing, as the command promises no more.
    services.showInFinder = [](const fs::path& image) {
        (void)platform::Workspace::activateFileViewerSelecting({image});
    };
    return services;
}

MainWindowCommands::MainWindowCommands(MainWindowCommandServices services) : services_(std::move(services)) {}

// Members are destroyed in reverse order of declaration, so observations_ goes before the
// services_ its callbacks use.
MainWindowCommands::~MainWindowCommands() = default;

// Each name here has a branch in receive(). A new command needs both: without the branch,
// receive() returns false, and the observers set up by install() ignore that result.
const std::vector<std::string>& MainWindowCommands::notificationNames() {
    static const std::vector<std::string> names = {
        "CopyRawSettings",        "PasteRawSettings",     "PasteRawSettingsSpecial", "PublishPhotosOnline",
        "PublishPublicWebGallery", "OpenPublishedWebPage", "QuickWebPublishToggle",   "ShowPublishedGalleries",
        "ShowInFinder",           "OpenEditWindow",       "OpenAppleEditWindow",     "ShowXMPData",
    };
    return names;
}

// Earlier observations are dropped first, so installing twice does not run each command twice. The
// callbacks capture this, which the deleted copy operations keep at one address.
void MainWindowCommands::install(platform::NotificationCenter& center) {
    uninstall();
    for (const std::string& name : notificationNames()) {
        // No queue: the receiver runs on the posting thread, as the menu posts on the main one.
        observations_.emplace_back(center, center.addObserver(name, nullptr, [this, name](const platform::Notification&) {
                                       receive(name);
                                   }));
    }
}

void MainWindowCommands::uninstall() { observations_.clear(); }

void MainWindowCommands::beep() const {
    // Without a beep service the command fails silently.
    if (services_.beep) services_.beep();
}

// With no image selected this returns without a sound, before the action is looked at. A missing
// action therefore beeps only when there is an image to act on.
void MainWindowCommands::onSelectedImage(const std::function<void(const URL&)>& action) {
    const std::optional<URL> image = services_.selectedImage ? services_.selectedImage() : std::nullopt;
    if (!image) return;
    // A command whose window or service this build lacks says so with the beep.
    if (!action) {
        beep();
        return;
    }
    action(*image);
}

// Unlike onSelectedImage(), an empty target list beeps here just as a missing action does.
void MainWindowCommands::onTargetsOrBeep(const std::function<void(const std::vector<URL>&)>& action) {
    const std::vector<URL> targets = targetsOf(services_);
    if (targets.empty() || !action) {
        beep();
        return;
    }
    action(targets);
}

// The result tells whether the name is known, not whether anything was done: a command that beeped
// or found nothing to act on still returns true.
bool MainWindowCommands::receive(const std::string& name) {
    MainWindowCommandServices& s = services_;
    if (name == "CopyRawSettings") {
        onSelectedImage(s.copyRawSettings);
    } else if (name == "PasteRawSettings") {
        // Plain paste stays silent when the clipboard or the target list is empty, while the
        // special paste below beeps in both cases.
        if (!s.clipboardHasPayload || !s.clipboardHasPayload()) return true;
        const std::vector<URL> targets = targetsOf(s);
        if (!targets.empty() && s.pasteRawSettings) s.pasteRawSettings(targets);
    } else if (name == "PasteRawSettingsSpecial") {
        if (!s.clipboardHasPayload || !s.clipboardHasPayload()) {
            beep();
            return true;
        }
        onTargetsOrBeep(s.presentPasteSpecial);
    } else if (name == "PublishPhotosOnline" || name == "PublishPublicWebGallery") {
        const PublishDestination destination =
            name == "PublishPhotosOnline" ? PublishDestination::publicWeb : PublishDestination::iCloudShare;
        std::function<void(const std::vector<URL>&)> show;
        // show is filled only when the window service exists, so that onTargetsOrBeep() sees an
        // empty function and beeps. A wrapper made regardless would look usable and throw when
        // called. Its reference to s is good because the call ends before receive() returns.
        if (s.showPublishWindow)
            show = [&s, destination](const std::vector<URL>& targets) { s.showPublishWindow(targets, destination); };
        onTargetsOrBeep(show);
    } else if (name == "OpenPublishedWebPage" || name == "QuickWebPublishToggle") {
        // These operations judge an empty list themselves.
        const auto& action = name == "OpenPublishedWebPage" ? s.openPublishedPage : s.quickWebPublishToggle;
        if (!action) {
            beep();
            return true;
        }
        action(targetsOf(s));
    } else if (name == "ShowPublishedGalleries") {
        // This command needs neither a selection nor targets, so only a missing service makes it
        // beep.
        if (s.showPublishedGalleries)
            s.showPublishedGalleries();
        else
            beep();
    } else if (name == "ShowInFinder") {
        onSelectedImage(s.showInFinder);
    } else if (name == "OpenEditWindow") {
        onSelectedImage(s.openEditWindow);
    } else if (name == "OpenAppleEditWindow") {
        onSelectedImage(s.openAppleEditWindow);
    } else if (name == "ShowXMPData") {
        onSelectedImage(s.showXMPData);
    } else {
        return false;
    }
    return true;
}

}  // namespace vt
