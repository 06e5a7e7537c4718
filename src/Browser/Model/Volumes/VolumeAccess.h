// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace vt {

// The access references taken for favourites when their volume was mounted, by mount path;
// given back when the volume goes or is mounted again. Main thread.
class VolumeAccess {
public:
    // Gives back what an earlier mount of `mountPath` took, then takes access to every
    // favourite that the records stored under the user default `favouritesKey` place on it.
    void takeForMount(const std::string& mountPath, const std::string& favouritesKey);
    // Gives back what the mount of `mountPath` took.
    void release(const std::string& mountPath);

private:
    std::map<std::string, std::vector<std::filesystem::path>> taken_;
};

// The mount path itself or a path below it; "/Volumes/Archive 10" is not on "/Volumes/Archive".
bool liesOnVolume(const std::string& path, const std::string& mountPath);

}  // namespace vt
