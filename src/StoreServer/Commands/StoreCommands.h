// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <ostream>
#include <string>
#include <vector>

namespace vt::storeserver {

// The program's command line, without the program name:
//   serve --data DIR [--config FILE] [--listen ADDRESS]... [--name HOST]...
//   user add NAME --email ADDRESS [--phone NUMBER] [--display-name "GIVEN FAMILY"] --data DIR
//   user list --data DIR          user remove NAME --data DIR
//   device code NAME --data DIR   device list NAME --data DIR   device revoke NAME DEVICE --data DIR
// Returns the exit status; what it prints goes to `out`, errors to `err`. `serve` runs until
// the process receives SIGINT or SIGTERM.
int runStoreCommand(const std::vector<std::string>& arguments, std::ostream& out, std::ostream& err);

}  // namespace vt::storeserver
