// SPDX-License-Identifier: GPL-3.0-or-later
#include "Sync/Scan/ScanVolume.h"

#include "Platform/Files/FileUtil.h"
#include "Platform/Volumes/MountTable.h"
#include "Utils/Security/VTSecurityScope.h"

#include <system_error>

namespace vt {

namespace fs = std::filesystem;

namespace {

// Returns -1 for a character that is no hex digit, which lets decodeUdevName keep malformed
// escapes as written.
int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// udev writes unsafe bytes of a label as "\xNN".
std::string decodeUdevName(const std::string& name) {
    std::string out;
    for (std::size_t i = 0; i < name.size(); ++i) {
        // The bound makes sure both digits exist, so an escape cut off at the end is copied
        // literally.
        if (name[i] == '\\' && i + 3 < name.size() && name[i + 1] == 'x') {
            const int hi = hexDigit(name[i + 2]);
            const int lo = hexDigit(name[i + 3]);
            if (hi >= 0 && lo >= 0) {
                // For "\x20" this is 2 * 16 + 0 = 32, a space. The jump of 3 plus the loop's own
                // step passes all four characters.
                out += static_cast<char>(hi * 16 + lo);
                i += 3;
                continue;
            }
        }
        out += name[i];
    }
    return out;
}

}  // namespace

std::optional<std::string> ScanVolume::startupDiskLabel() {
    const auto mount = platform::MountTable::shared().mountContaining("/");
    // A mount source outside /dev/, such as an overlay or a network share, has no device node to
    // compare labels with.
    if (!mount || mount->device.rfind("/dev/", 0) != 0) return std::nullopt;
    std::error_code ec;
    // Entries in by-label are symbolic links, so both sides are resolved to the real node before
    // they are compared.
    const fs::path device = fs::canonical(mount->device, ec);
    if (ec) return std::nullopt;
    for (fs::directory_iterator it("/dev/disk/by-label", ec), end; !ec && it != end; it.increment(ec)) {
        // A separate error code keeps one dangling link from ending the loop, which stops on ec.
        std::error_code rc;
        if (fs::canonical(it->path(), rc) == device && !rc) {
            std::string label = decodeUdevName(it->path().filename().string());
            if (!label.empty()) return label;
        }
    }
    return std::nullopt;
}

// The root is set on both branches; only the name can be missing.
ScanVolume ScanVolume::of(const fs::path& path) {
    ScanVolume volume;
    if (const auto root = volumeRootPath(path)) {
        volume.root = fs::path(*root);
        volume.name = platform::lastPathComponent(*root);
    } else {
        volume.root = fs::path("/");
        volume.name = startupDiskLabel();
    }
    return volume;
}

}  // namespace vt
