// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "OFX/Plugins/OFXPluginRecord.h"
#include "OFX/Plugins/OFXScanSettings.h"

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace vt {

// The plug-ins of the last scan: the list every other host operation works from, and the
// identifiers of every image-effect plug-in the scan met. The shared catalog lives for the
// whole process and searches the standard folders; tests make catalogs of their own over
// folders they lay out. Every member takes the host lock; a record stays valid until the
// next scan, so callers hold the host lock while they use one.
class OFXPluginCatalog {
public:
    using SettingsProvider = std::function<OFXScanSettings()>;

    static OFXPluginCatalog& shared();

    // The settings are read again at every scan (OFX_PLUGIN_PATH may have changed).
    explicit OFXPluginCatalog(SettingsProvider settings = &OFXScanSettings::standard);
    OFXPluginCatalog(const OFXPluginCatalog&) = delete;
    OFXPluginCatalog& operator=(const OFXPluginCatalog&) = delete;

    // Fills the host description on the first scan of the process, sends Unload to every
    // plug-in of the previous scan, then scans and describes every bundle again and
    // returns the readable report. Instances of the previous plug-ins must be destroyed
    // before (the host does that). Loaded binaries stay loaded.
    std::string scanAndDescribe();

    std::vector<std::string> discoveredIdentifiers() const;
    bool isEmpty() const;
    // The usable plug-ins in scan order.
    std::vector<OFXPluginRecord*> plugins() const;
    // The plug-in with exactly this identifier, or null.
    OFXPluginRecord* plugin(std::string_view identifier) const;

    // Lets tests of the shared catalog scan folders of their own.
    void setSettingsForTesting(SettingsProvider settings);

private:
    SettingsProvider settings_;
    std::vector<std::string> identifiers_;
    std::vector<std::unique_ptr<OFXPluginRecord>> plugins_;
};

}  // namespace vt
