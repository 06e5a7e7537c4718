// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Platform/Foundation/UUID.h"

#include <string_view>

namespace vt {

// The ID of a new folder row: the first 16 bytes of SHA-256("vt.folder:" + the device UUID
// text + ":" + the resolved path), with the version nibble 5 and the RFC 4122 variant bits.
// The installation's device UUID takes part so that two machines of one user that browse
// the same path (/home/<user>/… is common) keep folder records of their own; it survives
// the sign-out reset, so the ID of a path stays stable on one installation.
UUID folderIDForMacPath(const UUID& deviceUUID, std::string_view path);

}  // namespace vt
