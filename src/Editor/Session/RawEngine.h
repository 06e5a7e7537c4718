// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Platform/Dispatch/DispatchQueue.h"

namespace vt {

// The two RAW engines an image can be edited with, one editor window per image and engine.
enum class RawEngine { own, apple };

// The engine's serial sidecar queue, shared by all its windows, created on first use and
// never released: "plumbrook.rawedit.xmp" or "plumbrook.rawedit.apple.xmp".
const platform::QueuePtr& rawEditXMPQueue(RawEngine engine);

}  // namespace vt
