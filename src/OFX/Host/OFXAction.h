// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "OFX/ABI/OfxCore.h"

namespace vt {

// Sends one action to a plug-in's main entry and returns its status; a plug-in record
// without a main entry answers "failed" instead of crashing the host.
inline OfxStatus ofxSendAction(const OfxPlugin* plugin, const char* action, const void* handle,
                               OfxPropertySetHandle inArgs = nullptr, OfxPropertySetHandle outArgs = nullptr) {
    if (!plugin || !plugin->mainEntry) return kOfxStatFailed;
    return plugin->mainEntry(action, handle, inArgs, outArgs);
}

}  // namespace vt
