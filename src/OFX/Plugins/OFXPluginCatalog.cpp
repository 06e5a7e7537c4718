// SPDX-License-Identifier: GPL-3.0-or-later
#include "OFX/Plugins/OFXPluginCatalog.h"

#include "OFX/Host/OFXAction.h"
#include "OFX/Host/OFXHostLock.h"
#include "OFX/Host/OFXHostRecord.h"
#include "OFX/Plugins/OFXPluginScanner.h"
#include "Platform/Dispatch/NoDestructor.h"

#include <mutex>

namespace vt {

// Keeps the result of the latest plug-in scan and answers lookups from it. scanAndDescribe empties
// the old lists, runs a scanner and moves its identifiers and records in, while the other members
// read those lists under the same lock. The record pointers handed out are borrowed from plugins_,
// so the next scan invalidates them.
OFXPluginCatalog& OFXPluginCatalog::shared() {
    // Never destroyed: no action is sent to plug-ins at exit.
    static platform::detail::NoDestructor<OFXPluginCatalog> catalog;
    return *catalog;
}

OFXPluginCatalog::OFXPluginCatalog(SettingsProvider settings) : settings_(std::move(settings)) {}

std::string OFXPluginCatalog::scanAndDescribe() {
    std::lock_guard lock(ofxHostLock());
    OFXHostRecord& host = OFXHostRecord::shared();
    host.fillDescriptionOnce();
    identifiers_.clear();
    // Unload goes out while the records still exist, since each one supplies the plug-in pointer;
    // its status is ignored and the record is dropped either way.
    for (const auto& record : plugins_) ofxSendAction(record->plugin, kOfxActionUnload, nullptr);
    plugins_.clear();

    const OFXScanSettings settings = settings_();
    OFXScanResult result = OFXPluginScanner(settings, host.host()).run();
    identifiers_ = std::move(result.identifiers);
    plugins_ = std::move(result.plugins);
    return std::move(result.report);
}

std::vector<std::string> OFXPluginCatalog::discoveredIdentifiers() const {
    std::lock_guard lock(ofxHostLock());
    return identifiers_;
}

bool OFXPluginCatalog::isEmpty() const {
    std::lock_guard lock(ofxHostLock());
    return plugins_.empty();
}

std::vector<OFXPluginRecord*> OFXPluginCatalog::plugins() const {
    std::lock_guard lock(ofxHostLock());
    std::vector<OFXPluginRecord*> records;
    records.reserve(plugins_.size());
    for (const auto& record : plugins_) records.push_back(record.get());
    return records;
}

// Identifiers in plugins_ are unique, as the scanner drops repeats, so the first match is the only
// one.
OFXPluginRecord* OFXPluginCatalog::plugin(std::string_view identifier) const {
    std::lock_guard lock(ofxHostLock());
    for (const auto& record : plugins_)
        if (record->identifier == identifier) return record.get();
    return nullptr;
}

void OFXPluginCatalog::setSettingsForTesting(SettingsProvider settings) {
    std::lock_guard lock(ofxHostLock());
    settings_ = std::move(settings);
}

}  // namespace vt
