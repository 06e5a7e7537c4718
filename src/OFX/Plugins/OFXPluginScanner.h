// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "OFX/ABI/OfxCore.h"
#include "OFX/Plugins/OFXPluginRecord.h"
#include "OFX/Plugins/OFXScanReport.h"
#include "OFX/Plugins/OFXScanSettings.h"

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace vt {

struct OFXScanResult {
    // Every image-effect plug-in met, in scan order, failed and repeated ones included.
    std::vector<std::string> identifiers;
    // The usable plug-ins, first of each identifier, in scan order.
    std::vector<std::unique_ptr<OFXPluginRecord>> plugins;
    std::string report;
};

// One pass over the plug-in folders: every bundle in each folder (name order, no
// recursion) is loaded, and each image-effect plug-in in it is loaded, described in general
// and in the filter (else general) context, and kept unless its identifier was met before.
// Failures end only the bundle or plug-in concerned and are written into the report; a
// plug-in that failed after a successful load is unloaded again. Runs under the host lock.
class OFXPluginScanner {
public:
    OFXPluginScanner(const OFXScanSettings& settings, OfxHost* host);
    OFXScanResult run();

private:
    void scanBundle(const std::filesystem::path& bundle);
    void scanPlugin(OfxPlugin& plugin);
    bool isKnown(const std::string& identifier) const;

    const OFXScanSettings& settings_;
    OfxHost* host_;
    OFXScanResult result_;
    OFXScanReport report_;
    int met_ = 0;
};

}  // namespace vt
