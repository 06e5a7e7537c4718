// SPDX-License-Identifier: GPL-3.0-or-later
#include "App/AppDelegate.h"

#include "Platform/Bundle/Bundle.h"
#include "Platform/Dispatch/MainQueue.h"
#include "Platform/Notifications/NotificationCenter.h"
#include "Utils/CloudKit/CloudKitEnvironment.h"
#include "Utils/Logging/BufferedLogger.h"
#include "Utils/Logging/Log.h"
#include "Utils/Updater/VTUpdater.h"

#include <string>

namespace vt {

namespace {

std::string shortVersionString() {
    const ValueMap info = platform::Bundle::infoDictionary();
    const Value& version = info.count("CFBundleShortVersionString") ? info.at("CFBundleShortVersionString") : Value();
    if (const std::string* text = version.asString()) return *text;
    return "Unknown";
}

}  // namespace

void AppDelegate::applicationDidFinishLaunching() {
    VT_LOG("==================== Plumbrook Started ====================");
    VT_LOG("App Version: " + shortVersionString());
    VT_LOG("macOS Version: " + platform::Bundle::operatingSystemVersion());
    VT_LOG("iCloud environment: " + CloudKitEnvironment::current().rawValue() + " (" +
           CloudKitEnvironment::reason() + ")");

    VTUpdater::shared();

    if (onSetDarkAppearance) onSetDarkAppearance();
    platform::onMain([resize = onResizeFirstWindow] {
        if (resize) resize();
    });
}

void AppDelegate::applicationWillTerminate() {
    VT_LOG("App terminating");
    // The last second of buffered lines would otherwise be lost with the process.
    BufferedLogger::shared().flushNow();
}

bool AppDelegate::applicationShouldHandleReopen(bool hasVisibleWindows) {
    if (onBringWindowsForward) onBringWindowsForward(hasVisibleWindows);
    return true;
}

void AppDelegate::selectAll() {
    platform::NotificationCenter::defaultCenter().post("SelectAllImages");
}

}  // namespace vt
