// SPDX-License-Identifier: GPL-3.0-or-later
#include "Develop/LUTLibrary/LUTLibrary.h"

#include "Develop/LUTLibrary/LUTName.h"
#include "Platform/Bundle/Bundle.h"
#include "Platform/Dispatch/NoDestructor.h"
#include "Platform/Files/FileUtil.h"
#include "Platform/Files/Paths.h"

#include <algorithm>
#include <cctype>
#include <system_error>

namespace vt {

namespace fs = std::filesystem;

namespace {

// Finds `.cube` files in the program's resources and in the user's library folder, and maps a
// record's LUT name or path to one of them. Listing the library first seeds it with the base LUTs
// it lacks. The name index is built from both listings on first use and then shared as an
// immutable map, with the mutex guarding only the pointer to it. Resolving and matching both
// compare names through normalizedLUTName, so they agree on what counts as the same LUT.
bool hasCubeExtension(const fs::path& path) {
    std::string extension = path.extension().string();
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return extension == ".cube";
}

// The entries of a folder (hidden ones included, sub-folders not entered) with the extension
// "cube"; empty when the folder cannot be listed to the end.
std::vector<fs::path> cubeFilesIn(const fs::path& folder) {
    std::vector<fs::path> files;
    std::error_code ec;
    fs::directory_iterator it(folder, ec);
    if (ec) return {};
    for (const fs::directory_iterator end; it != end; it.increment(ec)) {
        if (ec) return {};
        if (hasCubeExtension(it->path())) files.push_back(it->path());
    }
    // A failed increment turns the iterator into the end iterator, so the loop stops as if the
    // folder were complete; only the error code tells the two apart.
    if (ec) return {};
    return files;
}

void sortByFileName(std::vector<fs::path>& files) {
    std::sort(files.begin(), files.end(), [](const fs::path& a, const fs::path& b) {
        return lutFileNameLess(a.filename().native(), b.filename().native());
    });
}

// Copies a base LUT into the library through a temporary, so that an interrupted copy never
// leaves a truncated file that later seeding would take for the user's own.
void seed(const fs::path& resource, const fs::path& target) {
    auto bytes = platform::readFile(resource);
    // A base LUT that cannot be read is passed over. Its target stays absent, so the next listing
    // tries again.
    if (!bytes) return;
    (void)platform::atomicWrite(target, bytes.value());
}

}  // namespace

std::vector<fs::path> LUTLibrary::programResourceFolders(const fs::path& executableDirectory) {
    std::vector<fs::path> folders;
    if (!executableDirectory.empty()) {
        folders.push_back(executableDirectory);
        // Normalising works on the text alone: it needs no existing folder and follows no links.
        folders.push_back((executableDirectory / VANTREL_INSTALLED_RESOURCES_FROM_BIN).lexically_normal());
    }
#ifdef VANTREL_SOURCE_RESOURCES_DIR
    // Development builds also find the resources in the source tree (tests, benchmarks).
    folders.emplace_back(VANTREL_SOURCE_RESOURCES_DIR);
#endif
    return folders;
}

LUTLibrary& LUTLibrary::shared() {
    static platform::detail::NoDestructor<LUTLibrary> instance{
        programResourceFolders(platform::Bundle::executableDirectory()), fs::path()};
    return *instance;
}

LUTLibrary::LUTLibrary(std::vector<fs::path> resourceFolders, fs::path libraryFolder)
    : resourceFolders_(std::move(resourceFolders)), libraryFolder_(std::move(libraryFolder)) {}

fs::path LUTLibrary::libraryFolder() const {
    return libraryFolder_.empty() ? platform::Paths::appSupportFolder() / "LUTs" : libraryFolder_;
}

std::vector<fs::path> LUTLibrary::baseLUTResourceURLs() const {
    for (const fs::path& resources : resourceFolders_) {
        for (const fs::path& folder : {resources / "BaseLUTs", resources / "Resources" / "BaseLUTs", resources}) {
            std::vector<fs::path> files = cubeFilesIn(folder);
            // A missing or unreadable folder lists as empty too, so the search moves on. The first
            // folder with files ends it, and files from two folders are never mixed.
            if (files.empty()) continue;
            std::sort(files.begin(), files.end());
            return files;
        }
    }
    return {};
}

std::vector<fs::path> LUTLibrary::lutLibraryURLs() const {
    const fs::path folder = libraryFolder();
    std::error_code ec;
    // An error is not reported here: if the folder is still missing afterwards, the listing below
    // comes back empty.
    fs::create_directories(folder, ec);
    for (const fs::path& resource : baseLUTResourceURLs()) {
        const fs::path target = folder / resource.filename();
        // Anything under the name, a dangling link included, is the user's and stays.
        if (fs::symlink_status(target, ec).type() != fs::file_type::not_found) continue;
        // Reached only when the name is known to be absent; a status that could not be read has
        // another type and counts as present.
        seed(resource, target);
    }
    std::vector<fs::path> files = cubeFilesIn(folder);
    sortByFileName(files);
    return files;
}

// Callers get a shared pointer to a map that is no longer modified, so they search it without the
// lock and it lives as long as they hold it.
std::shared_ptr<const LUTLibrary::Index> LUTLibrary::index() {
    {
        std::lock_guard lock(indexMutex_);
        if (index_) return index_;
    }
    // Built outside the lock: listing and seeding touch the disk. Two first uses build equal
    // indexes and the later store wins.
    auto built = std::make_shared<Index>();
    // Base LUTs go in first so that library files overwrite them. Since listing the library seeds
    // it, a base LUT copied there is indexed under its library path. Within one listing, names
    // that normalise alike, such as "A.cube" and "a.cube", leave the later file in the index.
    for (const fs::path& file : baseLUTResourceURLs()) (*built)[normalizedLUTName(file.filename().native())] = file;
    for (const fs::path& file : lutLibraryURLs()) (*built)[normalizedLUTName(file.filename().native())] = file;
    std::lock_guard lock(indexMutex_);
    index_ = built;
    return index_;
}

// Hands out a copy, so changes the caller makes do not reach the shared index.
std::map<std::string, fs::path> LUTLibrary::lutIndexByName() { return *index(); }

std::optional<fs::path> LUTLibrary::resolveLUTURL(const std::optional<std::string>& lutName,
                                                  const std::optional<std::string>& lutPath) {
    if (lutName && !lutName->empty()) {
        const auto names = index();
        const auto found = names->find(normalizedLUTName(*lutName));
        // The index answers without looking at the disk again, and the stored path is not
        // consulted.
        if (found != names->end()) return found->second;
    }
    if (!lutPath || lutPath->empty()) return std::nullopt;
    std::error_code ec;
    // An error while checking counts as no file, and the search goes on by file name.
    if (fs::exists(*lutPath, ec)) return fs::path(*lutPath);
    // Covers a record whose file has moved: "/old/place/Film.CUBE" is looked up as "film" and
    // finds a library file "Film.cube".
    const std::string_view fileName = lastPathComponent(*lutPath);
    if (fileName.empty()) return std::nullopt;
    const auto names = index();
    const auto found = names->find(normalizedLUTName(fileName));
    if (found == names->end()) return std::nullopt;
    return found->second;
}

// A non-empty name decides alone: when it differs the answer is false even if the path would
// match, whereas resolveLUTURL goes on to the path.
bool LUTLibrary::lutURLMatches(const fs::path& url, const std::optional<std::string>& lutName,
                               const std::optional<std::string>& lutPath) {
    std::string wanted;
    if (lutName && !lutName->empty()) {
        wanted = normalizedLUTName(*lutName);
    } else if (lutPath && !lutPath->empty() && !lastPathComponent(*lutPath).empty()) {
        wanted = normalizedLUTName(lastPathComponent(*lutPath));
    } else {
        return false;
    }
    return normalizedLUTName(lastPathComponent(url.native())) == wanted;
}

}  // namespace vt
