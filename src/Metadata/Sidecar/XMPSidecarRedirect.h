// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <filesystem>
#include <functional>
#include <optional>

namespace vt {

// Two process-wide hooks through which another component redirects sidecars (the offline
// shadow installs them at launch, for images of disconnected volumes). Both are absent until
// set; setting one replaces and releases the previous closure. Safe on any thread: a caller
// gets a copy of the closure and calls it outside any lock.
struct XMPSidecarRedirect {
    using URL = std::filesystem::path;
    // Image to the only place where its sidecar is looked for and written, or nothing for the
    // normal rules.
    using SidecarURLOverride = std::function<std::optional<URL>(const URL& image)>;
    // Called with the image after its sidecar was written.
    using SidecarWritten = std::function<void(const URL& image)>;

    static void setSidecarURLOverride(SidecarURLOverride hook);
    static SidecarURLOverride sidecarURLOverride();  // empty when absent
    static void setSidecarWritten(SidecarWritten hook);
    static SidecarWritten sidecarWritten();  // empty when absent

    // The override's answer for the image; nothing when no override is installed.
    static std::optional<URL> overriddenSidecarURL(const URL& image);
    // Calls the written hook when it is installed.
    static void notifySidecarWritten(const URL& image);
};

}  // namespace vt
