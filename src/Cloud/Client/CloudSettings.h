// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace vt::cloud {

// The cloud settings file "cloud.json" in the config folder: which back end, where its data
// lives and as whom this process signs in. An absent or empty file means the embedded back
// end with its default folder and the login name.
struct CloudSettings {
    static constexpr const char* fileName = "cloud.json";
    enum class Backend { embedded, postgresql };

    Backend backend = Backend::embedded;
    std::filesystem::path accountFolder;  // embedded; empty means the default folder
    std::string connection;               // postgresql connection string
    std::string userName;                 // empty means the login name
    // How the user directory shows this user to others.
    std::string email;
    std::string displayName;
    std::string phone;
    // Where the public gallery pages are served ("galleryBaseAddress"), without a trailing "/".
    std::string galleryBaseAddress = defaultGalleryBaseAddress;
    static constexpr const char* defaultGalleryBaseAddress = "http://127.0.0.1:8787";

    static std::filesystem::path file();
    // Unknown or damaged contents read as the defaults.
    static CloudSettings load();
    static CloudSettings load(const std::filesystem::path& file);
    // The login name of this process's user (empty when it has none).
    static std::string loginName();
    // Test hook: stands in for the login name (nothing: the real one).
    static void setLoginNameForTesting(std::optional<std::string> name);

    // Where the records live, for the account rows of the sync and publish texts: the embedded
    // store's folder ("Local store in ~/.local/share/Plumbrook/Cloud") or the PostgreSQL user.
    std::string storeDescription() const;

    // Both name the same store and user: what a change of the directory entry or the gallery
    // address leaves alone, and a switch to another store or user does not.
    bool sameAccount(const CloudSettings& other) const {
        return backend == other.backend && accountFolder == other.accountFolder && connection == other.connection &&
               userName == other.userName;
    }

    bool operator==(const CloudSettings&) const = default;
};

}  // namespace vt::cloud
