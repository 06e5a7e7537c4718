// SPDX-License-Identifier: GPL-3.0-or-later
#include "Cloud/Client/CloudSettings.h"

#include "Cloud/Client/DeviceTokenFile.h"
#include "Platform/Files/AtomicWriteWithMode.h"
#include "Platform/Files/FileUtil.h"
#include "Platform/Foundation/SHA256.h"
#include "Platform/Files/Paths.h"
#include "Platform/Foundation/JSON.h"

#include <cstdlib>
#include <mutex>
#include <pwd.h>
#include <unistd.h>
#include <vector>

namespace vt::cloud {

namespace fs = std::filesystem;

// Reads and writes the user's cloud settings as JSON, and derives from them an account key and
// texts to show the user. Loading never reports an error: unusable text gives defaults, and a back
// end that can't be used leaves its reason in `refusal`, which the descriptive texts return first.
// The device token lives in its own file, and the settings carry only its digest. rememberServer
// ties the parts together by storing the token and authority before it rewrites the settings. The
// login name comes from the system's user database unless a test has overridden it.
fs::path CloudSettings::file() { return platform::Paths::configFolder() / fileName; }

CloudSettings CloudSettings::load() { return load(file()); }

CloudSettings CloudSettings::load(const fs::path& path) {
    CloudSettings settings;
    auto text = platform::readFile(path);
    // A missing or blank file counts as no settings, as does text that is not a JSON map.
    if (!text || text->find_first_not_of(" \t\r\n") == std::string::npos) return settings;
    auto json = platform::parseJSON(*text);
    if (!json || !json->isMap()) return settings;
    const std::string backend = (*json)["backend"].stringOr("");
    settings.accountFolder = (*json)["accountFolder"].stringOr("");
    settings.connection = (*json)["connection"].stringOr("");
    settings.userName = (*json)["user"].stringOr("");
    settings.email = (*json)["email"].stringOr("");
    settings.displayName = (*json)["name"].stringOr("");
    settings.phone = (*json)["phone"].stringOr("");
    std::string gallery = (*json)["galleryBaseAddress"].stringOr("");
    while (!gallery.empty() && gallery.back() == '/') gallery.pop_back();
    // Trailing slashes are already gone, so "base//" is kept as "base". A value that is empty or
    // only slashes leaves the default in place.
    if (!gallery.empty()) settings.galleryBaseAddress = gallery;
    if (backend == "server") {
        settings.backend = Backend::server;
        settings.address = (*json)["address"].stringOr("");
        const fs::path authority = (*json)["ca"].stringOr("");
        // A relative path is taken from the settings file's folder, not the working directory:
        // "ca.pem" in /a/cloud.json means /a/ca.pem.
        settings.authority = authority.empty() || authority.is_absolute() ? authority : path.parent_path() / authority;
        if (auto token = DeviceTokenFile::read()) settings.deviceTokenDigest = platform::SHA256::hexHash(*token);
        if (settings.address.empty())
            settings.refusal = "cloud.json names a store server without its \"address\": see \"" +
                               std::string(serverSection) + "\" in the README";
    } else if (backend == "postgresql") {
        // Only the store server reaches a PostgreSQL store: the gallery server alone still reads
        // the connection, with its own read-only role.
        settings.backend = Backend::postgresql;
        settings.refusal = "cloud.json names a PostgreSQL database, which only the store server reaches: connect to the "
                           "server as \"" + std::string(serverSection) + "\" in the README says";
    }
    return settings;
}

// Returns nothing on success, else a message for the user. The settings are written last, so a
// failure to store the token or the authority leaves cloud.json as it was.
std::optional<std::string> CloudSettings::rememberServer(const std::string& address, const fs::path& authority,
                                                         const std::string& deviceToken, const std::string& authorityPem) {
    if (auto written = DeviceTokenFile::write(deviceToken); !written)
        return "The device token could not be saved: " + written.error().message;
    // Made absolute now, because load() would resolve a relative path against the settings folder
    // instead of the current directory.
    fs::path trusted = authority.empty() ? authority : fs::absolute(authority);
    // Authority text, when given, takes precedence over the path: it is stored beside cloud.json
    // and that copy is used.
    if (!authorityPem.empty()) {
        trusted = file().parent_path() / authorityFileName;
        std::error_code ec;
        fs::create_directories(trusted.parent_path(), ec);
        if (auto written = platform::atomicWriteWithMode(trusted, authorityPem, 0600); !written)
            return "The server's authority could not be saved: " + written.error().message;
    }
    // Starts from the stored settings so that the email, display name, phone and gallery address
    // survive. The fields of the earlier store are cleared below.
    CloudSettings settings = load();
    settings.backend = Backend::server;
    settings.address = address;
    settings.authority = trusted;
    settings.accountFolder.clear();
    settings.connection.clear();
    settings.userName.clear();
    if (!settings.save()) return "The settings file " + file().string() + " could not be written.";
    return std::nullopt;
}

bool CloudSettings::save() const {
    ValueMap json;
    if (backend == Backend::server) {
        json["backend"] = std::string("server");
        json["address"] = address;
        if (!authority.empty()) json["ca"] = authority.string();
    } else if (!accountFolder.empty()) {
        json["accountFolder"] = accountFolder.string();
    }
    if (!userName.empty()) json["user"] = userName;
    if (!email.empty()) json["email"] = email;
    if (!displayName.empty()) json["name"] = displayName;
    if (!phone.empty()) json["phone"] = phone;
    // Written only when it differs from the default, so a user who never chose an address follows
    // a later change of the default.
    if (galleryBaseAddress != defaultGalleryBaseAddress) json["galleryBaseAddress"] = galleryBaseAddress;
    std::error_code ec;
    fs::create_directories(file().parent_path(), ec);
    // The program's own files are the user's alone, from the first write on.
    return bool(platform::atomicWriteWithMode(file(), platform::toJSON(Value(std::move(json))) + "\n", 0600));
}

std::string CloudSettings::accountKey() const {
    // The fields sameAccount compares, each ended by a byte no text field holds.
    std::string text = std::to_string(static_cast<int>(backend));
    // The separator keeps neighbouring fields apart: "ab" then "c" must not hash like "a" then
    // "bc". Changing the order or the set of fields changes the key of every account.
    for (const std::string& field : {accountFolder.string(), address, authority.string(), deviceTokenDigest, connection, userName})
        text += '\0' + field;
    return platform::SHA256::hexHash(text);
}

std::string CloudSettings::storeDescription() const {
    if (!refusal.empty()) return refusal;
    if (backend == Backend::server) return "Store server at " + address;
    if (backend == Backend::postgresql) {
        const std::string user = userName.empty() ? loginName() : userName;
        return "PostgreSQL server, as user " + (user.empty() ? std::string("(login name)") : user);
    }
    // The folder that holds both environments' stores, as Container::connect resolves it.
    std::string folder = (accountFolder.empty() ? platform::Paths::appSupportFolder() / "Cloud" : accountFolder).string();
    const char* home = std::getenv("HOME");
    const std::string homeText = home ? home : "";
    // The character after the prefix must be a slash or the end. With home /home/a, the folder
    // /home/a/x becomes ~/x, while /home/ab/x stays as it is.
    if (!homeText.empty() && folder.compare(0, homeText.size(), homeText) == 0 &&
        (folder.size() == homeText.size() || folder[homeText.size()] == '/'))
        folder = "~" + folder.substr(homeText.size());
    return "Local store in " + folder;
}

std::string CloudSettings::signInAdvice() const {
    if (!refusal.empty()) return refusal;
    if (backend == Backend::server)
        return "the server does not accept this computer: connect to it again with a new enrolment code";
    return "check the user in cloud.json";
}

namespace {
// Guards loginOverride, which may be set and read from different threads.
std::mutex loginOverrideMutex;
std::optional<std::string> loginOverride;
}  // namespace

// Passing no value brings back the real lookup; an empty string is itself an override.
void CloudSettings::setLoginNameForTesting(std::optional<std::string> name) {
    std::lock_guard lock(loginOverrideMutex);
    loginOverride = std::move(name);
}

std::string CloudSettings::loginName() {
    {
        std::lock_guard lock(loginOverrideMutex);
        if (loginOverride) return *loginOverride;
    }
    // sysconf gives -1 when it has no fixed limit, hence the fallback size.
    long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : 16384);
    passwd entry{};
    passwd* found = nullptr;
    // getpwuid_r also returns 0 when the user has no entry, so `found` must be checked as well.
    // pw_name points into `buffer`, and the returned string copies it before the buffer goes away.
    if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found && found->pw_name)
        return found->pw_name;
    return {};
}

}  // namespace vt::cloud
