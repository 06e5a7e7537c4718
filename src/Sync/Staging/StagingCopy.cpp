// SPDX-License-Identifier: GPL-3.0-or-later
#include "Sync/Staging/StagingCopy.h"

#include "Utils/Logging/Log.h"

#include <system_error>

namespace vt {

namespace fs = std::filesystem;

// Clears the destination, then copies the source there. The removal must come first, because
// copy_options::none makes an existing destination an error. Both steps share one error code, so a
// failed removal skips the copy.
std::optional<fs::path> copyIntoStaging(const fs::path& source, const fs::path& destination) {
    std::error_code error;
    fs::remove(destination, error);  // nothing there is no error
    if (!error) fs::copy_file(source, destination, fs::copy_options::none, error);
    if (error) {
        VT_BLOG("☁️ Render: copy to staging failed (" + destination.filename().string() + ") — " + error.message());
        return std::nullopt;
    }
    return destination;
}

}  // namespace vt
