// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Platform/Foundation/Result.h"

#include <string>
#include <vector>

namespace vt::cloud::postgres {

// `vantrel-store upgrade`: brings a PostgreSQL store to the version the store server reaches, or
// sets one up in a database that has none. Each environment's schema is brought up from the
// version it is at, script by script, in one transaction per environment; a missing schema is
// made at the current version. A store made when users logged in as roles of the group
// vantrel_app keeps everything: each such role becomes a user of the server under its name (with
// his zones, shares, participations and verified addresses), and the group keeps no right in the
// store. Runs as a superuser.
struct StoreUpgrade {
    struct Options {
        // A libpq connection string or URI, without a password.
        std::string connection;
        // The role to log in as; empty means the one the connection string or libpq picks.
        std::string role;
        // The login role the store server runs as (made when missing, put in vantrel_server);
        // empty leaves roles alone.
        std::string serverRole;
    };
    // What was done, a line each: the version each environment went from and to, the users it
    // now has that roles of the old group became, the bounds its table store_limits held (for
    // the server's configuration file, which holds them from now on), and the server's role.
    static Result<std::vector<std::string>> run(const Options& options);
};

}  // namespace vt::cloud::postgres
