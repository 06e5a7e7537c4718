// SPDX-License-Identifier: GPL-3.0-or-later
#include "Platform/ColorSync/InstalledProfiles.h"

#include "Platform/ColorSync/ICCProfile.h"
#include "Platform/ColorSync/LcmsText.h"
#include "Platform/Files/Paths.h"
#include "Platform/Image/Detail/Lcms.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <fstream>

namespace vt::platform {

namespace fs = std::filesystem;

namespace {

// Finds colour profiles on disk and hands them to a callback one at a time. The folder list is
// built first; then each folder's candidates are gathered by extension and sorted, and a file's
// contents are read only when its turn comes. A file that fails a check is passed over, so the
// callback sees only profiles that lcms2 opened. No result is kept between calls, so each
// iteration walks the folders again.
bool hasProfileExtension(const fs::path& path) {
    std::string ext = path.extension().string();
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return ext == ".icc" || ext == ".icm";
}

std::vector<fs::path> profileFilesBelow(const fs::path& folder) {
    std::vector<fs::path> files;
    std::error_code ec;
    fs::recursive_directory_iterator it(folder, fs::directory_options::skip_permission_denied, ec);
    if (ec) return files;
    for (const fs::recursive_directory_iterator end; it != end; it.increment(ec)) {
        // A walk that fails part way still returns the files found up to then.
        if (ec) break;
        std::error_code typeError;
        // is_regular_file follows a link to a file; FIFOs and devices never get opened.
        if (hasProfileExtension(it->path()) && it->is_regular_file(typeError)) files.push_back(it->path());
    }
    // Directory iteration has no specified order, so without the sort the visiting order could
    // differ between machines.
    std::sort(files.begin(), files.end());
    return files;
}

std::optional<InstalledProfileInfo> readProfileInfo(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::string header(kICCMinimumSize, '\0');
    // A file shorter than the 132 bytes asked for fails this read and is dropped before lcms2 is
    // involved.
    if (!in.read(header.data(), std::streamsize(header.size()))) return std::nullopt;
    if (!hasICCSignature(header)) return std::nullopt;
    detail::quietLcms();
    detail::ProfilePtr profile(cmsOpenProfileFromFile(file.c_str(), "r"));
    if (!profile) return std::nullopt;
    InstalledProfileInfo info;
    info.colorSpace = iccDataColorSpace(header);
    std::string description = detail::lcmsDescription(profile.get());
    if (!description.empty()) info.description = std::move(description);
    info.url = file;
    return info;
}

}  // namespace

std::vector<fs::path> installedProfileFolders() {
    std::vector<fs::path> folders;
    const auto add = [&](const fs::path& folder) {
        // A folder listed twice keeps its first, higher place and is not walked again.
        if (!folder.empty() && std::find(folders.begin(), folders.end(), folder) == folders.end()) folders.push_back(folder);
    };
    add(Paths::applicationSupport() / "icc");
    add(Paths::home() / ".color" / "icc");
    const char* dataDirs = std::getenv("XDG_DATA_DIRS");
    std::string dirs = dataDirs && *dataDirs ? dataDirs : "/usr/local/share:/usr/share";
    std::size_t start = 0;
    while (start <= dirs.size()) {
        // Without a further colon, find gives npos, which min cuts to the length so that the last
        // entry is taken too. For "/a:/b" the entries are 0 to 2 and 3 to 5; start then becomes 6,
        // past the length of 5, and the loop ends.
        const std::size_t colon = std::min(dirs.find(':', start), dirs.size());
        const std::string dir = dirs.substr(start, colon - start);
        // A relative entry would depend on the current working directory, so it is ignored.
        if (!dir.empty() && fs::path(dir).is_absolute()) add(fs::path(dir) / "color" / "icc");
        start = colon + 1;
    }
    return folders;
}

void iterateInstalledProfiles(const std::function<bool(const InstalledProfileInfo&)>& visit) {
    for (const fs::path& folder : installedProfileFolders()) {
        for (const fs::path& file : profileFilesBelow(folder)) {
            const auto info = readProfileInfo(file);
            if (info && !visit(*info)) return;
        }
    }
}

}  // namespace vt::platform
