// SPDX-License-Identifier: GPL-3.0-or-later
#include "Browser/Model/Listing/FolderScanResult.h"

#include <cerrno>
#include <cstring>

namespace vt {

// Words the outcome of a folder scan in Italian: the counts of a tally, or a failure whose errno
// value is reduced to one of three reasons, with the system's message kept beside it.
std::string FolderScanTally::summaryText() const {
    return std::to_string(images) + " immagini, " + std::to_string(folders) + " cartelle, " +
           std::to_string(sidecars) + " sidecar, " + std::to_string(others) + " altri file";
}

FolderScanFailure FolderScanFailure::fromErrno(std::filesystem::path folder, int error) {
    FolderScanFailure failure;
    failure.folder = std::move(folder);
    switch (error) {
    case EACCES:
    case EPERM:
        failure.reason = Reason::permissionDenied;
        break;
    case ENOENT:
    case ENOTDIR:
        failure.reason = Reason::notFound;
        break;
    // Other codes, such as EIO or EMFILE, land here, so a reason is set whatever the value.
    default:
        failure.reason = Reason::readError;
        break;
    }
    // Copied at once, since a later strerror call may overwrite its buffer.
    failure.message = std::strerror(error);
    return failure;
}

std::string FolderScanFailure::summaryText() const {
    std::string text;
    switch (reason) {
    case Reason::permissionDenied:
        text = "permesso negato";
        break;
    case Reason::notFound:
        text = "cartella inesistente";
        break;
    case Reason::readError:
        text = "errore di lettura";
        break;
    }
    // ENOENT in the C locale gives "cartella inesistente (No such file or directory)"; without a
    // message the brackets are dropped.
    return message.empty() ? text : text + " (" + message + ")";
}

}  // namespace vt
