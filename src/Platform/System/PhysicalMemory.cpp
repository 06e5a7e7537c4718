// SPDX-License-Identifier: GPL-3.0-or-later
#include "Platform/System/PhysicalMemory.h"

#include <unistd.h>

#include <algorithm>

namespace vt::platform {

// Sizes memory budgets from sysconf's page count and page size; a failed query reads as 0, which
// physicalMemoryShare turns into the full cap.
std::int64_t physicalMemoryBytes() {
    const long pages = ::sysconf(_SC_PHYS_PAGES);
    const long pageSize = ::sysconf(_SC_PAGESIZE);
    if (pages <= 0 || pageSize <= 0) return 0;
    return std::int64_t(pages) * pageSize;
}

std::int64_t physicalMemoryShare(double fraction, std::int64_t cap) {
    const std::int64_t memory = physicalMemoryBytes();
    if (memory <= 0) return cap;
    // With 16 GiB, a fraction of 0.25 and a cap of 2 GiB, the 4 GiB share is cut to 2 GiB.
    return std::min(cap, static_cast<std::int64_t>(double(memory) * fraction));
}

}  // namespace vt::platform
