// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Platform/Dispatch/DispatchQueue.h"

namespace vt {

// "com.plumbrook.folderpreview.composite" (concurrent, utility): folder previews are loaded,
// composed and stored there. Created on first use.
platform::QueuePtr folderPreviewCompositeQueue();

}  // namespace vt
