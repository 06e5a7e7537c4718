// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Platform/Observable/Published.h"
#include "Utils/CloudKit/CloudKitEnvironment.h"
#include "VTLibraryKit/FolderShare/VTSharePerson.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace vt {

class FolderShareService;

// What the participants window shows of one shared folder: the share state last read from
// the service, the errors of the last read and repair, and whether a change is in flight.
// Main thread only; every action ends with a fresh load.
class FolderShareParticipantsModel : public std::enable_shared_from_this<FolderShareParticipantsModel> {
public:
    struct Services {
        std::function<std::shared_ptr<FolderShareService>()> service;
        std::function<void()> refreshBadges;
        std::function<CloudKitEnvironment()> environment;
        // Replaces the clipboard with the plain text.
        std::function<void(const std::string&)> copyText;
    };

    struct View {
        std::optional<VTFolderShareState> state;
        std::optional<std::string> loadError;
        std::optional<std::string> repairError;
        bool busy = false;
        bool operator==(const View&) const = default;
    };

    static std::shared_ptr<FolderShareParticipantsModel> make(std::filesystem::path folder, Services services);
    FolderShareParticipantsModel(std::filesystem::path folder, Services services);

    const std::filesystem::path& folderURL() const { return folder_; }
    platform::Published<View> view;

    // `then` runs once the state (or the error) is in.
    void load(std::function<void()> then = {});
    // Nothing when the person already has the permission.
    void changePermission(const VTSharePerson& person, std::int64_t permission);
    void removeParticipant(const VTSharePerson& person);
    // Re-creates a missing share.
    void repair();
    void copyLink(const std::string& shareURL);
    bool developmentEnvironment() const;

    // Texts of a row and of the window.
    static std::string displayName(const VTSharePerson& person);
    static std::string statusText(std::int64_t acceptance);
    static std::string windowTitle(const std::filesystem::path& folder);

private:
    void setBusy(bool busy);

    std::filesystem::path folder_;
    Services services_;
};

}  // namespace vt
