// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <ostream>
#include <string>
#include <vector>

namespace vt::storeserver {

// The program's command line, without the program name (STORE: --data DIR or --postgres CONNINFO):
//   serve STORE [--config FILE] [--listen ADDRESS]... [--name HOST]...
//   user add NAME --email ADDRESS [--phone NUMBER] [--display-name "GIVEN FAMILY"] STORE
//   user list STORE          user remove NAME STORE
//   device code NAME STORE   device list NAME STORE   device revoke NAME DEVICE STORE
//   upgrade --postgres CONNINFO [--server-role ROLE]
// Returns the exit status; what it prints goes to `out`, errors to `err`. `serve` runs until
// the process receives SIGINT or SIGTERM.
int runStoreCommand(const std::vector<std::string>& arguments, std::ostream& out, std::ostream& err);

}  // namespace vt::storeserver
