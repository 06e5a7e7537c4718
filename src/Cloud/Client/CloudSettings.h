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
    // The README section that tells how to reach a shared store.
    static constexpr const char* serverSection = "The cloud store on a server";
    // `postgresql`: a file that still names the database the client once reached directly.
    // No client opens it (`refusal` says why); only the gallery server reads its connection.
    enum class Backend { embedded, server, postgresql };

    Backend backend = Backend::embedded;
    std::filesystem::path accountFolder;  // embedded; empty means the default folder
    // server: "host:port" (TLS) or "unix:/path" (a socket on this machine)
    std::string address;
    // server: the PEM file of the authority that signs the server's certificate ("ca");
    // relative to the config folder unless absolute. Empty: the system's authorities.
    std::filesystem::path authority;
    // server: a digest of the device token file, so that a new enrolment is a new account.
    // Never the token itself, which stays in its file.
    std::string deviceTokenDigest;
    std::string connection;               // postgresql connection string (gallery server only)
    std::string userName;                 // empty means the login name
    // How the user directory shows this user to others.
    std::string email;
    std::string displayName;
    std::string phone;
    // Where the public gallery pages are served ("galleryBaseAddress"), without a trailing "/".
    std::string galleryBaseAddress = defaultGalleryBaseAddress;
    static constexpr const char* defaultGalleryBaseAddress = "http://127.0.0.1:8787";
    // Set when the file names a back end this program does not open: what the user reads.
    // The container then opens nothing, so nothing is written anywhere.
    std::string refusal;

    static std::filesystem::path file();
    // Unknown or damaged contents read as the defaults.
    static CloudSettings load();
    static CloudSettings load(const std::filesystem::path& file);
    // After an enrolment: the token into its file, the server's authority (when enrolment took
    // it from the server by the code's fingerprint, `authorityPem`) into `authorityFileName`,
    // then cloud.json naming the server and that authority (the rest of an existing file, such as
    // the gallery address, stays). The token goes first, so the settings never name a server
    // without it. The error text when any cannot be written.
    static std::optional<std::string> rememberServer(const std::string& address, const std::filesystem::path& authority,
                                                     const std::string& deviceToken, const std::string& authorityPem = {});
    static constexpr const char* authorityFileName = "store-ca.pem";
    // Replaces cloud.json with these settings, atomically. Only the server settings are
    // written by the program (the enrolment); everything else is the user's own file.
    bool save() const;
    // The login name of this process's user (empty when it has none).
    static std::string loginName();
    // Test hook: stands in for the login name (nothing: the real one).
    static void setLoginNameForTesting(std::optional<std::string> name);

    // Where the records live, for the account rows of the sync and publish texts: the embedded
    // store's folder ("Local store in ~/.local/share/Plumbrook/Cloud") or the server's address.
    std::string storeDescription() const;
    // What the user does when the store does not know this process ("Not signed in — …").
    std::string signInAdvice() const;

    // Both name the same store and user: what a change of the directory entry or the gallery
    // address leaves alone, and a switch to another store or user does not.
    bool sameAccount(const CloudSettings& other) const {
        return backend == other.backend && accountFolder == other.accountFolder && address == other.address &&
               authority == other.authority && deviceTokenDigest == other.deviceTokenDigest &&
               connection == other.connection && userName == other.userName;
    }

    // A digest of what sameAccount compares: equal for the same store and user, and never the
    // settings' text (a connection may carry a password). Kept with what belongs to an account.
    std::string accountKey() const;

    bool operator==(const CloudSettings&) const = default;
};

}  // namespace vt::cloud
