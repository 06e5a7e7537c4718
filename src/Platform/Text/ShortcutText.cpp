// SPDX-License-Identifier: GPL-3.0-or-later
#include "Platform/Text/ShortcutText.h"

#include <mutex>

namespace vt::platform {

namespace {
// One mutex guards the installed formatter for setting, testing and calling it.
std::mutex formatterMutex;
std::function<std::string(std::string_view)>& formatter() {
    // Never destroyed, so it stays usable while static objects are torn down.
    static auto* installed = new std::function<std::string(std::string_view)>;
    return *installed;
}
}  // namespace

std::string shortcutText(std::string_view portable) {
    std::lock_guard lock(formatterMutex);
    // The formatter runs with the lock held, so it must not call back into these functions.
    return formatter() ? formatter()(portable) : std::string(portable);
}

void setShortcutFormatter(std::function<std::string(std::string_view)> installed) {
    std::lock_guard lock(formatterMutex);
    formatter() = std::move(installed);
}

bool hasShortcutFormatter() {
    std::lock_guard lock(formatterMutex);
    return bool(formatter());
}

}  // namespace vt::platform
