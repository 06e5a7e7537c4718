// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <filesystem>

namespace vt::bench {

// The open folder's thumbnails made beside what a benchmark times, as the program makes
// them: the program's shared thumbnail cache and scheduler (so that the holds the editor or
// the grid ask of the scheduler hold this work too, and it runs on the program's pools at
// the priorities the program gives them), the folder marked as the browser marks the folder
// it opens, the grid level of each of its JPEGs in name order. The cache is cold: it lives in
// the benchmark's scratch folder (a program linking this points XDG_CACHE_HOME there before
// main), so the first object's fill starts from nothing and a later one goes on with the
// photos not made yet. For the life of the object: it returns once the cache has the fill's
// work, and its end drops what still waits and returns once the cache is idle.
class OpenFolderFill {
public:
    explicit OpenFolderFill(const std::filesystem::path& folder);
    ~OpenFolderFill();
    OpenFolderFill(const OpenFolderFill&) = delete;
    OpenFolderFill& operator=(const OpenFolderFill&) = delete;

    // Photos of the folder given their level since the object was made (reads the cache
    // folder: call it outside what is timed).
    int photosMade() const;

private:
    int photosBefore_ = 0;
};

}  // namespace vt::bench
