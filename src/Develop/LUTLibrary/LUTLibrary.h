// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace vt {

// The user's LUT library: a folder of `.cube` files seeded with the base LUTs the program
// carries, a name index over both, and the lookup that turns a develop record's LUT (name and
// path) into a file. Safe from any thread.
class LUTLibrary {
public:
    // The program's library: base LUTs among the resources of programResourceFolders, the
    // library in Application Support/Plumbrook/LUTs.
    static LUTLibrary& shared();

    // Where the program's resources are, for an executable in `executableDirectory`: beside
    // it (the build tree), then in the data folder of the prefix it is installed in
    // (<prefix>/share/vantrel for <prefix>/bin), and in development builds the source tree.
    static std::vector<std::filesystem::path> programResourceFolders(const std::filesystem::path& executableDirectory);

    // A library over resource folders of the caller's choosing, tried in order, and the
    // given library folder.
    LUTLibrary(std::vector<std::filesystem::path> resourceFolders, std::filesystem::path libraryFolder);
    LUTLibrary(const LUTLibrary&) = delete;
    LUTLibrary& operator=(const LUTLibrary&) = delete;

    // The base LUTs: the "cube" files of the first resource folder that has any in its
    // "BaseLUTs" subfolder, else in "Resources/BaseLUTs", else at its top; sorted by name.
    std::vector<std::filesystem::path> baseLUTResourceURLs() const;

    // The library's `.cube` files in name order (locale-aware, case ignored). Seeds the
    // library first: each base LUT missing from it is copied in, so a deleted one comes back
    // while a changed copy is left alone. Failures leave files out; a folder that cannot be
    // listed gives an empty list.
    std::vector<std::filesystem::path> lutLibraryURLs() const;

    // Normalised name → file over the base LUTs and then the library (a library file wins
    // over a base LUT of the same name). Built on first use and kept: a LUT added later is
    // found through its path until the next launch.
    std::map<std::string, std::filesystem::path> lutIndexByName();

    // The file of a record's LUT: by name through the index first, then the stored path when
    // a file is there, then the stored path's file name through the index; else nothing.
    std::optional<std::filesystem::path> resolveLUTURL(const std::optional<std::string>& lutName,
                                                       const std::optional<std::string>& lutPath);

    // Whether `url` is the record's LUT: its normalised file name equals the normalised
    // `lutName`, or without one the normalised file name of `lutPath`; false with neither.
    static bool lutURLMatches(const std::filesystem::path& url, const std::optional<std::string>& lutName,
                              const std::optional<std::string>& lutPath);

    std::filesystem::path libraryFolder() const;

private:
    using Index = std::map<std::string, std::filesystem::path>;
    std::shared_ptr<const Index> index();

    std::vector<std::filesystem::path> resourceFolders_;
    std::filesystem::path libraryFolder_;  // empty: the user's, looked up on every call
    std::mutex indexMutex_;
    std::shared_ptr<const Index> index_;
};

}  // namespace vt
