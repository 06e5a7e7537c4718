// SPDX-License-Identifier: GPL-3.0-or-later
#include "Metadata/Sidecar/XMPWriteError.h"

namespace vt {

std::string XMPWriteGuardError::description() const {
    const std::size_t at = englishFormat.find("%@");
    if (at == std::string_view::npos) return std::string(englishFormat);
    return std::string(englishFormat.substr(0, at)) + fileName + std::string(englishFormat.substr(at + 2));
}

std::string XMPWriteError::description() const {
    const std::string name = sidecarURL.filename().string();
    switch (kind) {
        case Case::sidecarNotReadable:
            return "Il sidecar " + name + " esiste ma non e' leggibile: " +
                   "non lo sostituisco, per non perdere quello che contiene.";
        case Case::sidecarNotMergeable:
            return "Il sidecar " + name + " ha una struttura che non so " + "modificare senza riscriverlo: lo lascio com'e'.";
        case Case::failedToWrite: return "Non e' stato possibile scrivere i metadati XMP.";
        case Case::invalidMetadata: return "I metadati XMP non sono validi.";
    }
    return {};
}

std::string XMPWriterError::description() const {
    if (const auto* guard = guardError()) return guard->description();
    if (const auto* write = writeError()) return write->description();
    return fileSystemError()->message;
}

}  // namespace vt
