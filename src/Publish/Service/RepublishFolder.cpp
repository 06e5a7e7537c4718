// SPDX-License-Identifier: GPL-3.0-or-later
#include "Publish/Service/RepublishFolder.h"

#include "Platform/Foundation/UUID.h"

#include <cerrno>
#include <sys/stat.h>

namespace vt {

namespace fs = std::filesystem;

Result<std::unique_ptr<RepublishFolder>> RepublishFolder::create(const fs::path& temporaryDirectory) {
    const fs::path path = temporaryDirectory / (namePrefix + UUID::random().string());
    // mkdir fails when anything, a link included, already has the name.
    if (::mkdir(path.c_str(), 0700) != 0) return Error::fromErrno(errno, "cannot create " + path.string());
    return std::unique_ptr<RepublishFolder>(new RepublishFolder(path));
}

RepublishFolder::~RepublishFolder() {
    // remove_all takes links inside away without following them; a failure is left alone.
    std::error_code ignored;
    fs::remove_all(path_, ignored);
}

}  // namespace vt
