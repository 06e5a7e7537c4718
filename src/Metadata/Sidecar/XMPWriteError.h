// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Metadata/Sidecar/XMPWriteGuardError.h"
#include "Platform/Foundation/Result.h"

#include <filesystem>
#include <string>
#include <variant>

namespace vt {

// Why the writer left a sidecar or image file alone.
struct XMPWriteError {
    enum class Case { sidecarNotReadable, sidecarNotMergeable, failedToWrite, invalidMetadata };

    Case kind = Case::failedToWrite;
    std::filesystem::path sidecarURL;  // sidecarNotReadable and sidecarNotMergeable only

    static XMPWriteError sidecarNotReadable(std::filesystem::path sidecar) {
        return {Case::sidecarNotReadable, std::move(sidecar)};
    }
    static XMPWriteError sidecarNotMergeable(std::filesystem::path sidecar) {
        return {Case::sidecarNotMergeable, std::move(sidecar)};
    }
    static XMPWriteError failedToWrite() { return {Case::failedToWrite, {}}; }
    static XMPWriteError invalidMetadata() { return {Case::invalidMetadata, {}}; }

    std::string description() const;

    bool operator==(const XMPWriteError&) const = default;
};

// What a write of the writer can fail with: the guard's refusal, the writer's own error, or
// the file system's error passed on.
struct XMPWriterError {
    std::variant<XMPWriteGuardError, XMPWriteError, Error> failure;

    XMPWriterError(XMPWriteGuardError e) : failure(std::move(e)) {}
    XMPWriterError(XMPWriteError e) : failure(std::move(e)) {}
    XMPWriterError(Error e) : failure(std::move(e)) {}

    const XMPWriteGuardError* guardError() const { return std::get_if<XMPWriteGuardError>(&failure); }
    const XMPWriteError* writeError() const { return std::get_if<XMPWriteError>(&failure); }
    const Error* fileSystemError() const { return std::get_if<Error>(&failure); }

    std::string description() const;
};

using XMPWriteStatus = Result<void, XMPWriterError>;

}  // namespace vt
