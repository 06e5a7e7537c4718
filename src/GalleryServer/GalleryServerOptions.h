// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Cloud/Client/CloudSettings.h"
#include "GalleryServer/GalleryStore.h"
#include "GalleryServer/Http/ServerLimits.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace vt::gallery {

// The command line of vantrel-gallery-server and what it decides with the cloud settings.
struct GalleryServerOptions {
    std::optional<int> port;         // --port N (0: any free port)
    std::string databaseRole;        // --db-user ROLE (PostgreSQL only)
    // --trusted-proxy ADDRESS: in limits.trustedProxy.
    bool help = false;
    // What clients may hold of the server (--request-deadline-ms and the others below).
    http::ServerLimits limits;

    static constexpr const char* usage =
        "usage: vantrel-gallery-server [--port N] [--db-user ROLE] [limits]\n"
        "       vantrel-gallery-server enrol ADDRESS CODE [--ca FILE]\n"
        "Serves the public web galleries of the cloud store that cloud.json names, read-only, on 127.0.0.1.\n"
        "  enrol          connects it to a store server as a device of the user the administrator made for it\n"
        "  --port N       listen on port N instead of the gallery base address's port (0: any free port)\n"
        "  --db-user ROLE the PostgreSQL role to read as (default vantrel_gallery, which can only read)\n"
        "Limits (a client over one is refused at once):\n"
        "  --request-deadline-ms MS         to read a request's head and body (default 10000)\n"
        "  --keep-alive-idle-ms MS          to wait for a kept-alive connection's next request (default 5000)\n"
        "  --send-deadline-ms MS            to write one response (default 60000)\n"
        "  --max-connections-per-address N  open connections from one client address (default 32)\n"
        "  --max-connections N              open connections in all (default 1024)\n"
        "  --backlog N                      connections waiting to be accepted (default: the system's maximum)\n"
        "  --workers N                      requests answered at once (default 16)\n"
        "  --workers-per-address N          of those, for one client address (default 4)\n"
        "  --trusted-proxy ADDRESS          the reverse proxy in front of the server: its requests count for the\n"
        "                                   visitor the last X-Forwarded-For entry names (default: none)\n";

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
