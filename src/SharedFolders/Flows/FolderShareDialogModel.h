// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Cloud/Values/Share.h"
#include "Platform/Observable/Published.h"
#include "Utils/CloudKit/CloudKitEnvironment.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace vt {

class FolderShareService;

// The share dialog of a shared folder: the invitation link to copy, the people invited so
// far, and inviting one more by e-mail address or phone number, which saves the share at
// once. Main thread only.
class FolderShareDialogModel : public std::enable_shared_from_this<FolderShareDialogModel> {
public:
    struct Services {
        std::function<std::shared_ptr<FolderShareService>()> service;
        std::function<CloudKitEnvironment()> environment;
        // Replaces the clipboard with the plain text.
        std::function<void(const std::string&)> copyText;
    };

    // One invited person as the dialog lists them.
    struct Person {
        std::string id;
        std::string name;
        // The e-mail address or phone number the directory knows them by; may be empty.
        std::string address;
        std::int64_t permission = 0;
        std::int64_t acceptance = 0;
        bool operator==(const Person&) const = default;
    };

    struct View {
        // The link as it is copied.
        std::string link;
        std::vector<Person> people;
        bool busy = false;
        std::optional<std::string> error;
        // Counts the people added; the view empties its address field when it grows.
        std::uint64_t added = 0;
        bool operator==(const View&) const = default;
    };

    static constexpr std::int64_t canView = 2;
    static constexpr std::int64_t canEdit = 3;

    static std::shared_ptr<FolderShareDialogModel> make(std::filesystem::path folder, const cloud::Share& share,
                                                        Services services);
    FolderShareDialogModel(std::filesystem::path folder, const cloud::Share& share, Services services);

    const std::filesystem::path& folderURL() const { return folder_; }
    platform::Published<View> view;

    void copyLink();
    // Looks the person up and saves the share with them; `then` runs once the answer is in.
    // Nothing while another addition runs or for an empty address.
    void add(const std::string& address, std::int64_t permission, std::function<void()> then = {});

    std::string title() const;
    static std::string permissionText(std::int64_t permission);

private:
    void adopt(const cloud::Share& share);
    CloudKitEnvironment environment() const;

    std::filesystem::path folder_;
    Services services_;
};

}  // namespace vt
