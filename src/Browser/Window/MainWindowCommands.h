// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Platform/Notifications/NotificationCenter.h"
#include "Publish/PublishValues.h"

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace vt {

class FolderManager;
class SelectionManager;

// What the main window's command receivers call. Entries for parts of the program this
// build does not have stay empty; their commands beep.
struct MainWindowCommandServices {
    using URL = std::filesystem::path;

    std::function<std::optional<URL>()> selectedImage;
    std::function<std::vector<URL>()> actionTargets;

    std::function<void(const URL&)> copyRawSettings;
    std::function<bool()> clipboardHasPayload;
    // Applies the copied settings to the targets as "PASTE_DEVELOP".
    std::function<void(const std::vector<URL>&)> pasteRawSettings;
    std::function<void(const std::vector<URL>&)> presentPasteSpecial;

    std::function<void(const std::vector<URL>&, PublishDestination)> showPublishWindow;
    std::function<void(const std::vector<URL>&)> openPublishedPage;
    std::function<void(const std::vector<URL>&)> quickWebPublishToggle;
    std::function<void()> showPublishedGalleries;

    std::function<void(const URL&)> showInFinder;
    std::function<void(const URL&)> openEditWindow;
    std::function<void(const URL&)> openAppleEditWindow;
    std::function<void(const URL&)> showXMPData;

    std::function<void()> beep;

    // Selection and targets from the given models; clipboard, paste and Show in File Manager on the
    // shared services. The window fills in the rest.
    static MainWindowCommandServices forModels(FolderManager& folders, SelectionManager& selection);
};

// The receivers of the main menu's photo, publishing and editing commands: each turns its
// notification into one action on the selected image, on the action targets or on nothing.
// They run on the posting thread (the main thread for menu commands).
class MainWindowCommands {
public:
    using URL = std::filesystem::path;

    explicit MainWindowCommands(MainWindowCommandServices services);
    ~MainWindowCommands();
    MainWindowCommands(const MainWindowCommands&) = delete;
    MainWindowCommands& operator=(const MainWindowCommands&) = delete;

    // The notifications received, in installation order.
    static const std::vector<std::string>& notificationNames();

    void install(platform::NotificationCenter& center);
    void uninstall();
    // Runs the receiver of the notification; false for a name that is not received here.
    bool receive(const std::string& name);

    MainWindowCommandServices& services() { return services_; }

private:
    void onSelectedImage(const std::function<void(const URL&)>& action);
    void onTargetsOrBeep(const std::function<void(const std::vector<URL>&)>& action);
    void beep() const;

    MainWindowCommandServices services_;
    std::vector<platform::ScopedObservation> observations_;
};

}  // namespace vt
