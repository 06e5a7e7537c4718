// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstddef>

namespace vt::platform {

// How many pictures the program makes at once in the background: the processors less two,
// at least two; the interface and the grid's conversions keep the rest.
std::size_t renderWorkerCount();

}  // namespace vt::platform
