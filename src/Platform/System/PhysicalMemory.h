// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>

namespace vt::platform {

// The machine's physical memory in bytes; 0 when the system does not tell.
std::int64_t physicalMemoryBytes();

// A budget of `fraction` of the physical memory, but never above `cap`; `cap` when the
// memory size is unknown.
std::int64_t physicalMemoryShare(double fraction, std::int64_t cap);

}  // namespace vt::platform
