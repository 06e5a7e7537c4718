// SPDX-License-Identifier: GPL-3.0-or-later
#include "SharedFolders/Incoming/MirrorSidecarWriter.h"

#include "Metadata/Sidecar/XMPSidecarManager.h"
#include "Metadata/Sidecar/XMPSidecarRedirect.h"
#include "Metadata/Sidecar/XMPWriter.h"
#include "Platform/Files/FileUtil.h"

#include <cerrno>

namespace vt {

namespace fs = std::filesystem;

// Settles and checks the sidecar's path before anything is touched, so a refused name returns
// EPERM with no lock taken and no hook run; the replacement and the memo drop then share one lock,
// so no other holder of it comes between them.
Status MirrorSidecarWriter::write(std::string_view text, const fs::path& preview, const fs::path& directory) {
    const fs::path sidecar = XMPWriter::sidecarURLForWriting(preview);
    // A redirect hook or a strange preview name must not lead the write elsewhere.
    if (platform::standardizedPath(sidecar).parent_path() != platform::standardizedPath(directory))
        return Error{EPERM, "the sidecar " + sidecar.string() + " would be outside the local copy"};
    Status written;
    {
        XMPWriter::SidecarEditLock lock(sidecar);
        written = platform::atomicWrite(sidecar, text);
        XMPSidecarManager::invalidate(preview);
    }
    // The inner block has ended, so the hook runs without the edit lock held.
    XMPSidecarRedirect::notifySidecarWritten(preview);
    return written;
}

}  // namespace vt
