// SPDX-License-Identifier: GPL-3.0-or-later
#include "Metadata/Sidecar/XMPWriteError.h"

namespace vt {

// Turns write failures into English text. The outermost error hands over to whichever of its
// alternatives it holds, and the guard's text comes from a template whose first "%@" gives way to
// the file name; a template without one is returned unchanged.
std::string XMPWriteGuardError::description() const {
    const std::size_t at = englishFormat.find("%@");
    if (at == std::string_view::npos) return std::string(englishFormat);
    return std::string(englishFormat.substr(0, at)) + fileName + std::string(englishFormat.substr(at + 2));
}

std::string XMPWriteError::description() const {
    const std::string name = sidecarURL.filename().string();
    switch (kind) {
        case Case::sidecarNotReadable:
            return "The sidecar " + name + " exists but cannot be read: " +
                   "it is not replaced, so that nothing it holds is lost.";
        case Case::sidecarNotMergeable:
            return "The sidecar " + name + " has a structure that cannot be " + "changed without rewriting it: it is left as it is.";
        case Case::failedToWrite: return "The XMP metadata could not be written.";
        case Case::invalidMetadata: return "The XMP metadata is not valid.";
    }
    return {};
}

std::string XMPWriterError::description() const {
    if (const auto* guard = guardError()) return guard->description();
    if (const auto* write = writeError()) return write->description();
    // With the other two alternatives ruled out, the file system's error is the one left, so its
    // pointer is used without a null test.
    return fileSystemError()->message;
}

}  // namespace vt
