// SPDX-License-Identifier: GPL-3.0-or-later
// vantrel-store: the store server, and the administrator's commands for its users and devices.
#include "StoreServer/Commands/StoreCommands.h"

#include <iostream>

int main(int argc, char** argv) {
    return vt::storeserver::runStoreCommand(std::vector<std::string>(argv + 1, argv + argc), std::cout, std::cerr);
}
