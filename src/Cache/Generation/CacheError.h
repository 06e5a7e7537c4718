// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

namespace vt {

// Why a level could not be produced. No texts of its own: where it is logged, the generic
// description of an error is used.
enum class CacheError : int {
    failedToLoadImage = 0,
    failedToResizeImage = 1,
    failedToCreateDestination = 2,
    failedToWriteCache = 3,
    sourceStillArriving = 4,
    // The request was dropped unanswered by a render (a prefetch item when the browser opened
    // another folder): nothing is known about the image.
    cancelled = 5,
};

}  // namespace vt
