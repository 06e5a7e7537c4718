// SPDX-License-Identifier: GPL-3.0-or-later
#include "Cache/Store/HEICLevelWriter.h"

#include "Decoder/DiagnosticOutput.h"
#include "Platform/Files/FileUtil.h"
#include "Platform/Foundation/UUID.h"
#include "Platform/Image/ColorConversion.h"
#include "Platform/Image/ImageDestination.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

namespace vt {

namespace {

// Encodes a picture as the HEIC file of one cache level and publishes it by rename. prepareLevel
// writes under a temporary name beside the target, trying 10 bits first for medium and large
// levels and otherwise using the ordinary encode. Its caller then owns that file and must pass it
// to commitLevelFile, which renames it, or to discardPreparedLevel, which deletes it. writeLevel
// runs preparation and commit in one call.
constexpr double kLevelQuality = 0.85;

void removeIgnoringErrors(const std::filesystem::path& path) {
    // The error_code overload keeps a failed cleanup from throwing and hiding the error that led
    // to it.
    std::error_code ec;
    std::filesystem::remove(path, ec);
}

// Writes everything and makes it durable before the rename publishes it: a level whose
// bytes were lost after a crash would otherwise pass the validity test forever.
bool writeAndSync(int fd, const std::string& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        // write may accept only part of the data: if 60 of 100 bytes were taken, the next round
        // starts at byte 60 with 40 left.
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        // Zero counts as failure as well, since retrying without progress could loop forever.
        if (n <= 0) return false;
        done += std::size_t(n);
    }
    return ::fsync(fd) == 0;
}

}  // namespace

LevelWriteError LevelWriteError::cache(CacheError error) {
    return LevelWriteError{Domain::cache, static_cast<int>(error), cacheErrorDescription(error)};
}

std::optional<CacheError> LevelWriteError::cacheError() const {
    // In the posix domain the code is an errno value, which the cast below would misread as a
    // CacheError.
    if (domain != Domain::cache) return std::nullopt;
    return static_cast<CacheError>(code);
}

std::string cacheErrorDescription(CacheError error) {
    return "The operation couldn’t be completed. (MultiResolutionCache.CacheError error " +
           std::to_string(static_cast<int>(error)) + ".)";
}

// The name stays in the target's directory because rename cannot cross file systems, and the
// random part keeps concurrent writers of one level apart. For "a.heic" it could be
// ".a.heic.tmp-1b9d6bcd".
std::filesystem::path temporaryLevelURL(const std::filesystem::path& levelURL) {
    std::string name = ".";
    name += levelURL.filename().string();
    name += ".tmp-";
    name += UUID::random().string().substr(0, 8);
    return levelURL.parent_path() / name;
}

bool writeHEIF10(const platform::Picture& picture, const std::filesystem::path& temporaryURL, Resolution level) {
    // Returning false here is the normal route for other levels and for 8-bit pictures, so nothing
    // is logged.
    if ((level != Resolution::medium && level != Resolution::large) || picture.bitsPerComponent() <= 8) return false;
    const char* size = level == Resolution::medium ? "1024" : "2048";
    auto refuse = [&](const std::string& description) {
        printDiagnosticLine(std::string("⚠️ [Cache] 10-bit HEIF refused at ") + size + "px (" + description +
                            ") — writing 8-bit");
        return false;
    };
    // Converting at 16 bits leaves the reduction to 10 bits to the encoder, so precision is not
    // lost earlier.
    auto srgb = platform::convertToSRGB(picture, 16);
    if (!srgb) return refuse(srgb.error().message);
    platform::EncodeOptions options;
    options.quality = kLevelQuality;
    options.bitsPerComponent = 10;
    auto bytes = platform::ImageDestination::encode(*srgb, platform::ImageFormat::heic, options);
    if (!bytes) return refuse(bytes.error().message);
    if (auto written = platform::atomicWrite(temporaryURL, *bytes); !written) return refuse(written.error().message);
    return true;
}

LevelWriteStatus commitLevelFile(const std::filesystem::path& temporaryURL, const std::filesystem::path& levelURL) {
    if (std::rename(temporaryURL.c_str(), levelURL.c_str()) != 0) {
        // Saved before the cleanup, which may overwrite errno.
        const int error = errno;
        removeIgnoringErrors(temporaryURL);
        std::string message = "rename of ";
        message += levelURL.filename().string();
        message += " failed (errno ";
        message += std::to_string(error);
        message += ")";
        return LevelWriteError{LevelWriteError::Domain::posix, error, std::move(message)};
    }
    return {};
}

PreparedLevelResult prepareLevel(const platform::Picture& picture, const std::filesystem::path& levelURL,
                                 Resolution level, bool embedOrientation) {
    const std::filesystem::path temporary = temporaryLevelURL(levelURL);
    if (writeHEIF10(picture, temporary, level)) return PreparedLevel{temporary, levelURL};

    // Reuses the name of the 10-bit attempt; O_TRUNC drops anything that attempt may have left
    // there.
    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    // For a null picture the open has already created an empty file, so the descriptor is closed
    // and the file removed.
    if (fd < 0 || picture.isNull()) {
        if (fd >= 0) ::close(fd);
        removeIgnoringErrors(temporary);
        return LevelWriteError::cache(CacheError::failedToCreateDestination);
    }
    platform::EncodeOptions options;
    options.quality = kLevelQuality;
    if (embedOrientation) options.orientation = 1;
    auto bytes = platform::ImageDestination::encode(picture, platform::ImageFormat::heic, options);
    const bool finalized = bytes.ok() && writeAndSync(fd, *bytes);
    // close stands first in the condition so that the descriptor is released even when encoding or
    // writing failed. Its own result counts too, as a write error may surface only there.
    if (::close(fd) != 0 || !finalized) {
        removeIgnoringErrors(temporary);
        return LevelWriteError::cache(CacheError::failedToWriteCache);
    }
    return PreparedLevel{temporary, levelURL};
}

void discardPreparedLevel(const PreparedLevel& prepared) {
    removeIgnoringErrors(prepared.temporaryURL);
}

LevelWriteStatus writeLevel(const platform::Picture& picture, const std::filesystem::path& levelURL, Resolution level,
                            bool embedOrientation) {
    auto prepared = prepareLevel(picture, levelURL, level, embedOrientation);
    if (!prepared) return prepared.error();
    // No cleanup is needed here, because both steps delete the temporary file when they fail.
    return commitLevelFile(prepared->temporaryURL, prepared->levelURL);
}

}  // namespace vt
