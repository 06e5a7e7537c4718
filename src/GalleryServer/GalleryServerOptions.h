// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Cloud/Client/CloudSettings.h"
#include "GalleryServer/GalleryStore.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace vt::gallery {

// The command line of vantrel-gallery-server and what it decides with the cloud settings.
struct GalleryServerOptions {
    std::optional<int> port;         // --port N (0: any free port)
    std::string databaseRole;        // --db-user ROLE (PostgreSQL only)
    bool help = false;

    static constexpr const char* usage =
        "usage: vantrel-gallery-server [--port N] [--db-user ROLE]\n"
        "Serves the public web galleries of the cloud store that cloud.json names, read-only, on 127.0.0.1.\n"
        "  --port N       listen on port N instead of the gallery base address's port (0: any free port)\n"
        "  --db-user ROLE the PostgreSQL role to read as (default vantrel_gallery, which can only read)\n";

    // Nothing (with the reason in `error`) for a command line it does not understand.
    static std::optional<GalleryServerOptions> parse(const std::vector<std::string>& arguments, std::string& error);
    // The port to bind: --port, else the base address's.
    std::optional<int> portFor(const cloud::CloudSettings& settings) const;
    // Why the settings cannot serve at all (nothing when they can).
    static std::optional<std::string> problemWith(const cloud::CloudSettings& settings);
    // The store the settings name, opened read-only.
    std::shared_ptr<GalleryStore> storeFor(const cloud::CloudSettings& settings) const;
};

}  // namespace vt::gallery
