// SPDX-License-Identifier: GPL-3.0-or-later
#include "GalleryServer/GalleryServerOptions.h"

#include "Cloud/Embedded/EmbeddedBackend.h"
#include "Cloud/Postgres/PgConnection.h"
#include "GalleryServer/EmbeddedGalleryStore.h"
#include "GalleryServer/GalleryAddress.h"
#include "Platform/Network/AddressKey.h"
#include "GalleryServer/PostgresGalleryStore.h"
#include "GalleryServer/ServerGalleryStore.h"
#include "Cloud/Client/DeviceTokenFile.h"
#include "Platform/Files/Paths.h"

#include <charconv>
#include <functional>

namespace vt::gallery {

namespace {

// A positive whole number no larger than `most`.
std::optional<long long> positive(const std::string& text, long long most) {
    long long value = 0;
    // from_chars takes no leading space or plus sign and reports a number too large for the type
    // in `ec`, so neither case needs a check of its own.
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    // Comparing `end` refuses trailing text: "10s" stops at the s although 10 was read. Empty text
    // fails through `ec`.
    if (ec != std::errc() || end != text.data() + text.size() || value <= 0 || value > most) return std::nullopt;
    return value;
}

// What a limit option sets, or nothing for any other argument.
std::optional<std::function<void(long long)>> limitSetter(const std::string& option, http::ServerLimits& limits) {
    using std::chrono::milliseconds;
    // Each setter holds `limits` by reference and must run while the options it came from are
    // still in place; parse calls it within the same round of its loop.
    if (option == "--request-deadline-ms") return [&limits](long long v) { limits.requestDeadline = milliseconds(v); };
    if (option == "--keep-alive-idle-ms") return [&limits](long long v) { limits.keepAliveIdle = milliseconds(v); };
    if (option == "--send-deadline-ms") return [&limits](long long v) { limits.sendDeadline = milliseconds(v); };
    if (option == "--max-connections-per-address") return [&limits](long long v) { limits.connectionsPerAddress = std::size_t(v); };
    if (option == "--max-connections") return [&limits](long long v) { limits.connections = std::size_t(v); };
    // The narrowing is harmless because parse admits values up to 1,000,000,000, which fits a
    // 32-bit int.
    if (option == "--backlog") return [&limits](long long v) { limits.backlog = int(v); };
    if (option == "--workers") return [&limits](long long v) { limits.workers = std::size_t(v); };
    if (option == "--workers-per-address") return [&limits](long long v) { limits.workersPerAddress = std::size_t(v); };
    return std::nullopt;
}

}  // namespace

// Reads the arguments once from left to right, so a repeated option keeps its last value. The
// first argument that fails ends the parse with `error` set; nothing read before it is returned.
std::optional<GalleryServerOptions> GalleryServerOptions::parse(const std::vector<std::string>& arguments, std::string& error) {
    GalleryServerOptions options;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string& a = arguments[i];
        if (a == "--help" || a == "-h") {
            // Parsing goes on after the help option, so a bad argument further along still fails
            // the whole command line.
            options.help = true;
        } else if (a == "--port" && i + 1 < arguments.size()) {
            // The next argument is taken as the value whatever it looks like: "--port --help"
            // fails as a bad port and does not ask for help.
            const std::string& text = arguments[++i];
            int port = -1;
            auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), port);
            // Starting at -1 and testing the range keeps 0 valid, which asks the system for a free
            // port, while "-1", "65536" and "80x" are refused.
            if (ec != std::errc() || end != text.data() + text.size() || port < 0 || port > 65535) {
                error = "not a port: " + text;
                return std::nullopt;
            }
            options.port = port;
        } else if (a == "--db-user" && i + 1 < arguments.size()) {
            options.databaseRole = arguments[++i];
        } else if (a == "--trusted-proxy" && i + 1 < arguments.size()) {
            const std::string& text = arguments[++i];
            // Checked here so that a mistyped proxy stops the start. ConnectionGate would take
            // unreadable text as having no trusted proxy.
            if (!platform::AddressKey::parse(text)) {
                error = "not an IP address: " + text;
                return std::nullopt;
            }
            options.limits.trustedProxy = text;
        } else if (a == "--port" || a == "--db-user" || a == "--trusted-proxy") {
            // Reached when one of these options is the last argument, since the branches above
            // need a following one. It must stay below them and above the unknown-argument case.
            error = a + " needs a value";
            return std::nullopt;
        } else if (auto limit = limitSetter(a, options.limits)) {
            if (i + 1 >= arguments.size()) {
                error = a + " needs a value";
                return std::nullopt;
            }
            const std::string& text = arguments[++i];
            // One bound serves all the limits. It keeps the values within a 32-bit int, and as
            // milliseconds it is about eleven and a half days.
            auto value = positive(text, 1'000'000'000);
            if (!value) {
                error = a + " needs a positive number: " + text;
                return std::nullopt;
            }
            (*limit)(*value);
        } else {
            error = "unknown argument: " + a;
            return std::nullopt;
        }
    }
    return options;
}

std::optional<int> GalleryServerOptions::portFor(const cloud::CloudSettings& settings) const {
    // Tests whether a port was given, not its value, so an explicit 0 is passed on and does not
    // fall back to the address.
    if (port) return port;
    return GalleryAddress::portOf(settings.galleryBaseAddress);
}

std::optional<std::string> GalleryServerOptions::problemWith(const cloud::CloudSettings& settings) {
    // The refusal counts only for the server backend and comes first, so it is reported ahead of a
    // missing device token.
    if (!settings.refusal.empty() && settings.backend == cloud::CloudSettings::Backend::server) return settings.refusal;
    // It would otherwise serve this machine's own account folder, as if the galleries were gone.
    if (settings.backend == cloud::CloudSettings::Backend::server && !cloud::DeviceTokenFile::read())
        return std::string("this cloud.json names a store server, but the gallery server is not connected to it: run "
                           "vantrel-gallery-server enrol ADDRESS CODE with a code the administrator made for its user");
    // A password kept in the settings file would sit there in the clear.
    if (settings.backend == cloud::CloudSettings::Backend::postgresql && cloud::postgres::PgConnection::carriesPassword(settings.connection))
        return std::string("the cloud connection must not carry a password: keep it in ~/.pgpass or a service file");
    return std::nullopt;
}

std::shared_ptr<GalleryStore> GalleryServerOptions::storeFor(const cloud::CloudSettings& settings) const {
    using cloud::Environment;
    // problemWith is to be asked first: it reports a missing token, while here the token would
    // just become empty text.
    if (settings.backend == cloud::CloudSettings::Backend::server)
        return std::make_shared<ServerGalleryStore>(
            cloud::remote::ServerConnection{settings.address, settings.authority, cloud::DeviceTokenFile::read().value_or("")},
            platform::Paths::cachesFolder() / "GalleryServerDownloads");
    if (settings.backend == cloud::CloudSettings::Backend::postgresql)
        return std::make_shared<PostgresGalleryStore>(settings.connection,
                                                      databaseRole.empty() ? PostgresGalleryStore::defaultRole : databaseRole);
    // The same folders the program uses: a configured account folder holds both namespaces.
    auto folder = [&](Environment environment) {
        // Both folders follow the same rule, so a configured account folder moves development and
        // production together.
        return settings.accountFolder.empty() ? cloud::embedded::EmbeddedBackend::defaultAccountFolder(environment)
                                              : settings.accountFolder / cloud::folderName(environment);
    };
    return std::make_shared<EmbeddedGalleryStore>(folder(Environment::development), folder(Environment::production));
}

}  // namespace vt::gallery
