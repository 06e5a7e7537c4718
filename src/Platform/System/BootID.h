// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <string>

namespace vt::platform {

// What the kernel calls this run of the machine, new at every start: a file's bytes that
// were not on the disk when the machine stopped (a crash, a power cut) may be lost only
// across a change of it. Empty when the system does not tell.
const std::string& bootID();

}  // namespace vt::platform
