// SPDX-License-Identifier: GPL-3.0-or-later
#include "Platform/Files/Paths.h"

#include <cstdlib>
#include <fstream>
#include <optional>
#include <pwd.h>
#include <string>
#include <unistd.h>
#include <vector>

namespace vt::platform {

namespace fs = std::filesystem;

namespace {

// Works out the user's standard folders and the program's own folders inside them. Data, cache and
// configuration folders come from environment variables with a fallback below the home folder,
// while pictures and desktop come from user-dirs.dirs, which is itself looked up in the
// configuration folder. Nothing is cached, so a changed variable or file takes effect on the next
// call.
constexpr const char* appFolderName = "Plumbrook";

// A variable set to the empty string counts as unset.
std::optional<std::string> environment(const char* name) {
    const char* value = std::getenv(name);
    if (!value || !*value) return std::nullopt;
    return std::string(value);
}

// An XDG base directory variable counts only when it holds an absolute path.
fs::path xdgDirectory(const char* variable, const char* fallbackBelowHome) {
    if (auto value = environment(variable); value && fs::path(*value).is_absolute()) return *value;
    return Paths::home() / fallbackBelowHome;
}

// Reads NAME="value" from user-dirs.dirs: the value is "$HOME/..." or an absolute path,
// with backslash escapes inside the quotes.
std::optional<fs::path> xdgUserDirectory(const std::string& name) {
    std::ifstream in(Paths::config() / "user-dirs.dirs");
    if (!in) return std::nullopt;
    std::optional<fs::path> found;
    std::string line;
    while (std::getline(in, line)) {
        std::size_t pos = line.find_first_not_of(" \t");
        if (pos == std::string::npos || line[pos] == '#') continue;
        // This matches only a prefix. The test for '=' below rejects longer names, such as
        // "XDG_PICTURES_DIRS" when "XDG_PICTURES_DIR" is wanted.
        if (line.compare(pos, name.size(), name) != 0) continue;
        pos += name.size();
        pos = line.find_first_not_of(" \t", pos);
        if (pos == std::string::npos || line[pos] != '=') continue;
        pos = line.find_first_not_of(" \t", pos + 1);
        if (pos == std::string::npos || line[pos] != '"') continue;

        std::string value;
        bool closed = false;
        for (++pos; pos < line.size(); ++pos) {
            // The character after a backslash is taken as it is, so an escaped quote does not end
            // the value.
            if (line[pos] == '\\' && pos + 1 < line.size()) {
                value += line[++pos];
            } else if (line[pos] == '"') {
                closed = true;
                break;
            } else {
                value += line[pos];
            }
        }
        // A value without its closing quote is ignored, and an earlier valid assignment stays in
        // force.
        if (!closed) continue;

        static constexpr std::string_view homePrefix = "$HOME";
        // The name must end there or be followed by '/', so "$HOMEPAGE/x" is not taken for a path
        // below home.
        if (value.compare(0, homePrefix.size(), homePrefix) == 0 &&
            (value.size() == homePrefix.size() || value[homePrefix.size()] == '/')) {
            // The leading separators must go: joining home with "/Pictures" would give
            // "/Pictures", because an absolute right-hand side replaces the left.
            std::string rest = value.substr(homePrefix.size());
            while (!rest.empty() && rest.front() == '/') rest.erase(0, 1);
            found = rest.empty() ? Paths::home() : Paths::home() / rest;
        } else if (!value.empty() && value.front() == '/') {
            found = fs::path(value);
        }
        // The last assignment wins, as when the file is sourced by a shell.
    }
    return found;
}

}  // namespace

fs::path Paths::home() {
    if (auto value = environment("HOME")) return *value;
    long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    // sysconf returns -1 when it has no limit to suggest; 16384 bytes are used then.
    std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : 16384);
    passwd entry{};
    passwd* result = nullptr;
    // getpwuid_r also returns 0 when the user has no entry, leaving result null. pw_dir points
    // into buffer, so it is copied into the returned path before buffer goes.
    if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &result) == 0 && result &&
        result->pw_dir && *result->pw_dir)
        return result->pw_dir;
    return "/";
}

fs::path Paths::applicationSupport() { return xdgDirectory("XDG_DATA_HOME", ".local/share"); }

fs::path Paths::caches() { return xdgDirectory("XDG_CACHE_HOME", ".cache"); }

fs::path Paths::config() { return xdgDirectory("XDG_CONFIG_HOME", ".config"); }

fs::path Paths::userDirectory(const char* variable, const char* fallbackBelowHome) {
    return xdgUserDirectory(variable).value_or(home() / fallbackBelowHome);
}

fs::path Paths::pictures() { return userDirectory("XDG_PICTURES_DIR", "Pictures"); }

fs::path Paths::desktop() { return userDirectory("XDG_DESKTOP_DIR", "Desktop"); }

fs::path Paths::temporary() {
    // Unlike the XDG variables, TMPDIR is used even when it holds a relative path.
    if (auto value = environment("TMPDIR")) return *value;
    return "/tmp";
}

fs::path Paths::appSupportFolder() { return applicationSupport() / appFolderName; }

fs::path Paths::cachesFolder() { return caches() / appFolderName; }

fs::path Paths::configFolder() { return config() / appFolderName; }

}  // namespace vt::platform
