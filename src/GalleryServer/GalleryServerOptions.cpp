// SPDX-License-Identifier: GPL-3.0-or-later
#include "GalleryServer/GalleryServerOptions.h"

#include "Cloud/Embedded/EmbeddedBackend.h"
#include "Cloud/Postgres/PgConnection.h"
#include "GalleryServer/EmbeddedGalleryStore.h"
#include "GalleryServer/GalleryAddress.h"
#include "GalleryServer/PostgresGalleryStore.h"

#include <charconv>

namespace vt::gallery {

std::optional<GalleryServerOptions> GalleryServerOptions::parse(const std::vector<std::string>& arguments, std::string& error) {
    GalleryServerOptions options;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string& a = arguments[i];
        if (a == "--help" || a == "-h") {
            options.help = true;
        } else if (a == "--port" && i + 1 < arguments.size()) {
            const std::string& text = arguments[++i];
            int port = -1;
            auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), port);
            if (ec != std::errc() || end != text.data() + text.size() || port < 0 || port > 65535) {
                error = "not a port: " + text;
                return std::nullopt;
            }
            options.port = port;
        } else if (a == "--db-user" && i + 1 < arguments.size()) {
            options.databaseRole = arguments[++i];
        } else if (a == "--port" || a == "--db-user") {
            error = a + " needs a value";
            return std::nullopt;
        } else {
            error = "unknown argument: " + a;
            return std::nullopt;
        }
    }
    return options;
}

std::optional<int> GalleryServerOptions::portFor(const cloud::CloudSettings& settings) const {
    if (port) return port;
    return GalleryAddress::portOf(settings.galleryBaseAddress);
}

std::optional<std::string> GalleryServerOptions::problemWith(const cloud::CloudSettings& settings) {
    // A password kept in the settings file would sit there in the clear.
    if (settings.backend == cloud::CloudSettings::Backend::postgresql && cloud::postgres::PgConnection::carriesPassword(settings.connection))
        return std::string("the cloud connection must not carry a password: keep it in ~/.pgpass or a service file");
    return std::nullopt;
}

std::shared_ptr<GalleryStore> GalleryServerOptions::storeFor(const cloud::CloudSettings& settings) const {
    using cloud::Environment;
    if (settings.backend == cloud::CloudSettings::Backend::postgresql)
        return std::make_shared<PostgresGalleryStore>(settings.connection,
                                                      databaseRole.empty() ? PostgresGalleryStore::defaultRole : databaseRole);
    // The same folders the program uses: a configured account folder holds both namespaces.
    auto folder = [&](Environment environment) {
        return settings.accountFolder.empty() ? cloud::embedded::EmbeddedBackend::defaultAccountFolder(environment)
                                              : settings.accountFolder / cloud::folderName(environment);
    };
    return std::make_shared<EmbeddedGalleryStore>(folder(Environment::development), folder(Environment::production));
}

}  // namespace vt::gallery
