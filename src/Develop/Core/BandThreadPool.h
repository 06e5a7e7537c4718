// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The band pool lives in Platform, so that the RAW decode below the develop shares its threads.
#include "Platform/Dispatch/BandThreadPool.h"

namespace vt {

using platform::BandThreadPool;

}  // namespace vt
