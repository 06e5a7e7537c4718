// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <functional>

namespace vt {

// Runs body(begin, end) over [0, rows) in contiguous bands on several threads and
// returns when all are done. Small jobs run on the calling thread.
void parallelRows(int rows, const std::function<void(int begin, int end)>& body);

}  // namespace vt
