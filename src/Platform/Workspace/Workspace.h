// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Platform/Foundation/Result.h"

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace vt::platform {

struct DesktopApplication;

// Handing things to the desktop: web pages to the user's browser, files to the file manager.
// Helper programs are started with their arguments as a list, never through a shell, and are
// not waited for.
struct Workspace {
    // True for an absolute http or https URL with a host and without white space or control
    // characters: the only kind of link we hand to the browser.
    static bool isWebURL(std::string_view url);
    // Opens the page in the default browser (xdg-open). Anything but a web URL is refused
    // (EINVAL) and nothing is started.
    static Status openURL(const std::string& url);
    // Opens an existing file with the desktop's default application for its type
    // (xdg-open with the file's URL). A path that is not absolute is refused (EINVAL).
    static Status openFile(const std::filesystem::path& file);
    // Opens the files with that application, started from its Exec line. A failure to start
    // it is the answer; what the application does with the files is not reported.
    static Status openFiles(const std::vector<std::filesystem::path>& files, const DesktopApplication& application);
    // Shows the file manager with the files selected (the freedesktop FileManager1 interface).
    static Status activateFileViewerSelecting(const std::vector<std::filesystem::path>& files);

    // A file:// URL with every byte outside the unreserved set and "/" percent-encoded.
    static std::string fileURL(const std::filesystem::path& path);

    // Starts a program from argv (argv[0] looked up on PATH). Tests replace it to see the
    // arguments without starting anything; an empty function restores the real launcher.
    using Launcher = std::function<Status(const std::vector<std::string>& argv)>;
    static void setLauncherForTesting(Launcher launcher);
};

}  // namespace vt::platform
