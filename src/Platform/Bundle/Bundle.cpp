// SPDX-License-Identifier: GPL-3.0-or-later
#include "Platform/Bundle/Bundle.h"

#include <fstream>
#include <optional>
#include <sys/utsname.h>

namespace vt::platform {

namespace fs = std::filesystem;

namespace {

#ifdef VANTREL_BUNDLE_IDENTIFIER
// Tells the program who it is and where it runs: its identifier and version, the directory of its
// executable and a description of the operating system. Identifier and version are fixed at build
// time through macros, while the rest is read from Linux on each call. Failures do not throw; they
// lead to an empty path or a shorter description.
constexpr const char* bundleIdentifier = VANTREL_BUNDLE_IDENTIFIER;
#else
constexpr const char* bundleIdentifier = "com.int.korvax.mistgarden";
#endif

// A value of an os-release line: unquoted, or in single or double quotes with backslash escapes.
std::string osReleaseValue(std::string_view raw) {
    // Quotes are stripped only as a matching pair; the length test keeps a lone quote from being
    // taken for both ends.
    if (raw.size() < 2 || (raw.front() != '"' && raw.front() != '\'') || raw.back() != raw.front())
        return std::string(raw);
    std::string value;
    raw = raw.substr(1, raw.size() - 2);
    for (std::size_t i = 0; i < raw.size(); ++i) {
        // Skips the backslash and keeps the next character as it is, so \" gives a plain quote. A
        // backslash at the very end stays.
        if (raw[i] == '\\' && i + 1 < raw.size()) ++i;
        value += raw[i];
    }
    return value;
}

std::optional<std::string> prettyOSName() {
    for (const char* file : {"/etc/os-release", "/usr/lib/os-release"}) {
        std::ifstream in(file);
        if (!in) continue;
        std::string line;
        while (std::getline(in, line)) {
            static constexpr std::string_view key = "PRETTY_NAME=";
            if (line.compare(0, key.size(), key) != 0) continue;
            std::string value = osReleaseValue(std::string_view(line).substr(key.size()));
            if (!value.empty()) return value;
        }
        return std::nullopt;  // the first file that exists is the one that counts
    }
    return std::nullopt;
}

}  // namespace

std::string Bundle::identifier() { return bundleIdentifier; }

ValueMap Bundle::infoDictionary() {
    ValueMap info;
    info["CFBundleIdentifier"] = identifier();
    info["CFBundleName"] = "Vantrel";
#ifdef VANTREL_VERSION
    // Without the version macro both keys are absent, so readers must cope with that.
    info["CFBundleShortVersionString"] = VANTREL_VERSION;
    info["CFBundleVersion"] = VANTREL_VERSION;
#endif
    return info;
}

fs::path Bundle::executableDirectory() {
    std::error_code ec;
    // The kernel's link names the running binary, whatever the working directory or the command
    // line says.
    const fs::path executable = fs::read_symlink("/proc/self/exe", ec);
    if (ec) return {};
    return executable.parent_path();
}

std::string Bundle::operatingSystemVersion() {
    const std::optional<std::string> name = prettyOSName();
    utsname system{};
    // Each source can fail alone: both give "<name>, Linux <release>", no name gives "Linux
    // <release>", and no uname gives the name or plain "Linux".
    if (::uname(&system) != 0) return name.value_or("Linux");
    if (!name) return std::string("Linux ") + system.release;
    return *name + ", Linux " + system.release;
}

}  // namespace vt::platform
