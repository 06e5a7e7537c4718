// SPDX-License-Identifier: GPL-3.0-or-later
#include "Platform/Files/LeftoverWriteTemporaries.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vt::platform {

// Recognises the temporaries that atomicWrite names, and deletes old ones from an open folder.
std::optional<std::string_view> atomicWriteTargetName(std::string_view fileName) {
    constexpr std::string_view marker = ".tmp-";
    constexpr std::size_t suffixLength = 8;
    // The shortest match has 15 bytes: the dot, one name byte, five for the marker and eight
    // digits.
    if (fileName.size() < 1 + 1 + marker.size() + suffixLength || fileName.front() != '.') return std::nullopt;
    const std::string_view suffix = fileName.substr(fileName.size() - suffixLength);
    for (const char c : suffix)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return std::nullopt;
    const std::size_t markerAt = fileName.size() - suffixLength - marker.size();
    if (fileName.substr(markerAt, marker.size()) != marker) return std::nullopt;
    // ".a.jpg.tmp-0123abcd" has 19 bytes, so markerAt is 6 and the result is "a.jpg". It is a view
    // into fileName and must not outlive it.
    return fileName.substr(1, markerAt - 1);
}

// The form of the names is not checked here, so callers must pass only names that may be deleted.
std::vector<std::string> removeLeftoverTemporaries(int folderFD, const std::vector<std::string>& names,
                                                   std::chrono::seconds minimumAge) {
    std::vector<std::string> removed;
    const auto now = std::chrono::system_clock::now();
    for (const std::string& name : names) {
        struct stat info {};
        if (::fstatat(folderFD, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(info.st_mode)) continue;
        const auto modified = std::chrono::system_clock::time_point(
            std::chrono::seconds(info.st_mtim.tv_sec) + std::chrono::nanoseconds(info.st_mtim.tv_nsec));
        // A modification time in the future gives a negative age, so the file stays.
        if (now - modified <= minimumAge) continue;
        if (::unlinkat(folderFD, name.c_str(), 0) == 0) removed.push_back(name);
    }
    return removed;
}

}  // namespace vt::platform
