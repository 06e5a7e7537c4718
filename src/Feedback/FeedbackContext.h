// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Platform/Foundation/Value.h"

#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

namespace vt {

inline constexpr const char* feedbackAppName = "Plumbrook";
inline constexpr const char* fallbackBundleIdentifier = "com.int.korvax.mistgarden";

// The main screen as the windowing side sees it: its size in points and its scale.
struct FeedbackScreen {
    double width = 0;
    double height = 0;
    double scale = 1;
};

// What only the windowing side can tell: the keyboard layout and the main screen. The app
// sets both at start; without them the context leaves "keyboard" and "screen" out.
struct FeedbackEnvironment {
    std::function<std::optional<std::string>()> keyboardLayout;
    std::function<std::optional<FeedbackScreen>()> mainScreen;

    static FeedbackEnvironment& shared();
};

// "CFBundleShortVersionString" of the bundle, else "unknown".
std::string feedbackAppVersion();
// The bundle identifier, else the fallback.
std::string feedbackBundleIdentifier();
// "beta", "dev" or "release", decided on first use and kept: "beta" when the build was made
// for the beta channel, "dev" when the build's entitlements are missing or allow debugging,
// else "release".
std::string feedbackBuildChannel();
// The address of the source repository, fixed by the build.
std::string feedbackRepositoryURL();
// The computer's name, "unknown" when there is none.
std::string feedbackHostName();

// Log text made fit to leave the machine: the home folder becomes "~" and every address is
// cut to its scheme and host (shared-gallery links carry access tokens in their paths).
std::string redactedForFeedback(std::string_view text, const std::filesystem::path& home);
// The last `characters` characters of the log, redacted; read from the file's end. Nothing
// when the file cannot be read or its end is not valid UTF-8.
std::optional<std::string> feedbackLogTail(const std::filesystem::path& log, std::size_t characters);

// The shared context: version, app name, bundle, locale, keyboard, screen, the browser's
// state and the current log's tail. Main thread (it reads the folder and selection models).
ValueMap feedbackContext();
// Base members of a report kind ("source", "host" when asked, "repo", "appName", "bundle")
// with every member of feedbackContext set over them.
ValueMap mergedFeedbackContext(const std::string& source, bool withHost);
// The palette's context.
ValueMap paletteReportContext();

}  // namespace vt
