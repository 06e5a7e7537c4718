// SPDX-License-Identifier: GPL-3.0-or-later
#include "Cache/ImageRotation/ImageRotationService.h"

#include "Cache/MultiResolutionCache.h"
#include "Metadata/OrientationService/ApplyOrientationToImage.h"
#include "Metadata/OrientationService/XMPOrientationService.h"
#include "Platform/Dispatch/MainQueue.h"
#include "Platform/Files/FileUtil.h"
#include "Platform/Foundation/UUID.h"
#include "Platform/Image/ImageDestination.h"
#include "Platform/Image/ImageSource.h"
#include "Platform/Image/ImageTurn.h"
#include "Platform/Notifications/NotificationCenter.h"
#include "Utils/FileMonitor/FileMonitor.h"
#include "Utils/Logging/Log.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <set>
#include <string>
#include <system_error>
#include <vector>

namespace vt {

namespace fs = std::filesystem;

namespace {

// Used only when a JPEG's partial edge blocks rule out the lossless transform.
constexpr double kReencodeQuality = 0.95;

// Holds a file for one rotation: a second rotation of the same file waits, since both would
// use the same staging file and the second must turn the first's result.
class FileRotationClaim {
public:
    // Waits until no other claim holds the key, then enters it in the shared set. Looking and
    // entering happen under one lock, so two threads can't both find the key free.
    explicit FileRotationClaim(std::string key) : key_(std::move(key)) {
        std::unique_lock guard(lock());
        changed().wait(guard, [&] { return !busy().contains(key_); });
        busy().insert(key_);
    }
    ~FileRotationClaim() {
        {
            std::lock_guard guard(lock());
            busy().erase(key_);
        }
        // Waiters for different files share this one condition variable, so all are woken: a
        // single wake-up could go to a thread whose own file is still held, and the right one
        // would sleep on.
        changed().notify_all();
    }
    FileRotationClaim(const FileRotationClaim&) = delete;
    FileRotationClaim& operator=(const FileRotationClaim&) = delete;

private:
    // The mutex, the condition variable and the set are function-local statics: one of each serves
    // all claims in the process.
    static std::mutex& lock() {
        static std::mutex m;
        return m;
    }
    static std::condition_variable& changed() {
        static std::condition_variable c;
        return c;
    }
    static std::set<std::string>& busy() {
        static std::set<std::string> s;
        return s;
    }
    std::string key_;
};

struct Failure {
    ImageRotationService::RotationError error;
    std::string logText;  // after "❌ [" + id
};

// The file's user attributes (an alias copy's origin mark among them) go to the new file.
void copyUserAttributes(const fs::path& from, int toFD) {
    // A call without a buffer only asks for the size needed. Zero (no attributes) or an error ends
    // the copy quietly; the rotation goes on without them.
    const ssize_t size = ::listxattr(from.c_str(), nullptr, 0);
    if (size <= 0) return;
    std::vector<char> names(static_cast<std::size_t>(size));
    const ssize_t got = ::listxattr(from.c_str(), names.data(), names.size());
    if (got <= 0) return;
    // The names lie one after another, each ended by a NUL. For "user.a" and "user.bc" the list is
    // 15 bytes long: i goes from 0 to 7 to 15 and the loop ends.
    for (std::size_t i = 0; i < std::size_t(got);) {
        const std::string name(names.data() + i);
        i += name.size() + 1;
        if (name.rfind("user.", 0) != 0) continue;
        const ssize_t length = ::getxattr(from.c_str(), name.c_str(), nullptr, 0);
        if (length < 0) continue;
        std::string value(static_cast<std::size_t>(length), '\0');
        // The value may have changed since its length was asked. A longer one fails the call and a
        // shorter one returns another length; either way this attribute is skipped rather than
        // copied cut or padded.
        if (::getxattr(from.c_str(), name.c_str(), value.data(), value.size()) != length) continue;
        (void)::fsetxattr(toFD, name.c_str(), value.data(), value.size(), 0);
    }
}

// Writes the staging file, which must not exist yet; a link planted at its name is refused.
std::optional<Failure> writeStaging(const fs::path& staging, const fs::path& original, const std::string& bytes) {
    struct stat info {};
    // The permission bits, with setuid, setgid and sticky, come from the original. The umask can
    // take bits away when the file is opened, so the mode is set once more after the bytes are
    // written.
    const mode_t mode = ::stat(original.c_str(), &info) == 0 ? (info.st_mode & 07777) : 0644;
    const int fd = ::open(staging.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
    if (fd < 0) return Failure{ImageRotationService::RotationError::cannotWriteImage,
                               "] ROTATION FAILED: Cannot create destination"};
    bool written = true;
    // One write may take only part of the bytes: if 4 of 10 are taken, the next call starts at
    // offset 4 with 6 left. An interrupted call is repeated, and a result of 0 counts as failure
    // so that the loop can't spin forever.
    for (std::size_t offset = 0; written && offset < bytes.size();) {
        const ssize_t n = ::write(fd, bytes.data() + offset, bytes.size() - offset);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) written = false;
        else offset += std::size_t(n);
    }
    if (written) {
        (void)::fchmod(fd, mode);
        copyUserAttributes(original, fd);
        // The contents must reach the disk before the rename does, or a crash could leave the
        // image's name on an incomplete file.
        written = ::fsync(fd) == 0;
    }
    // The close stands first in the condition so that the descriptor is released even after a
    // failed write; its own error also counts as a failure.
    written = (::close(fd) == 0) && written;
    if (!written) {
        (void)::unlink(staging.c_str());
        return Failure{ImageRotationService::RotationError::cannotWriteImage, "] ROTATION FAILED: Cannot write temp file"};
    }
    return std::nullopt;
}

// Syncing the folder makes the rename itself last through a crash. Errors are ignored, as the
// image has already been replaced by then.
void syncFolder(const fs::path& folder) {
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    (void)::fsync(fd);
    ::close(fd);
}

// The rotated file's bytes, or why there are none; fileOrientation gets the orientation the file had.
Result<std::string, Failure> rotatedFile(const fs::path& file, std::int64_t quarter, const std::string& id,
                                         int& fileOrientation) {
    using RotationError = ImageRotationService::RotationError;
    const Failure cannotRead{RotationError::cannotReadImage, "] ROTATION FAILED: Cannot read image"};
    const Failure unsupported{RotationError::unsupportedFormat, "] ROTATION FAILED: Unsupported format"};
    const Failure cannotCreate{RotationError::cannotCreateImage, "] ROTATION FAILED: Cannot create rotated image"};
    const Failure cannotEncode{RotationError::cannotWriteImage, "] ROTATION FAILED: Cannot create destination"};

    auto source = platform::ImageSource::open(file);
    if (!source) return cannotRead;
    const platform::ImageProperties& properties = source->properties();
    const platform::ImageFormat format = source->format();
    if (format == platform::ImageFormat::unknown) return unsupported;
    fileOrientation = properties.orientation;
    // The orientation is folded into the pixels, so the file shows the upright picture turned.
    const platform::Dihedral applied = platform::Dihedral::forOrientation(properties.orientation).thenTurned(quarter);

    if (format == platform::ImageFormat::jpeg) {
        auto bytes = platform::readFile(file);
        if (!bytes) return cannotRead;
        auto turned = platform::transformJpegLossless(bytes.value(), applied, true);
        if (turned) {
            // The new size is that of the stored pixels, with the sides exchanged for an odd
            // number of quarter turns: 6000 x 4000 becomes 4000 x 6000.
            const int width = applied.swapsSides() ? properties.pixelHeight : properties.pixelWidth;
            const int height = applied.swapsSides() ? properties.pixelWidth : properties.pixelHeight;
            auto updated = platform::updateMetadataForTurn(std::move(turned.value()), applied, width, height, std::nullopt);
            if (!updated) return cannotEncode;
            return std::move(updated.value());
        }
        // EDOM is the one error that leads on to decoding and encoding again; after another error
        // the rotation fails and the file stays as it is.
        if (turned.error().code != EDOM) return cannotRead;
        VT_BLOG("🔄 [" + id + "] " + file.filename().string() +
                ": partial edge blocks, encoded again at quality 95");
    } else if (format != platform::ImageFormat::png && format != platform::ImageFormat::tiff) {
        // No writer here keeps these formats' metadata (or their frames).
        return unsupported;
    }
    // Every image and the colour data must survive: a decode would keep only the first image
    // and turn CMYK into RGB.
    if (properties.imageCount > 1 || properties.colorModel == platform::ColorModel::cmyk) return unsupported;

    // `applied` already contains the file's stored orientation, so the turn has to start from the
    // pixels as stored; an upright picture would be turned by the orientation twice.
    auto picture = source->decode(false);
    if (!picture) return cannotRead;
    auto turned = applyOrientationToImage(picture.value(), applied.mirrored, applied.quarterTurns);
    if (!turned) return cannotCreate;
    platform::EncodeOptions options;
    // JPEG is written with 8 bits per component, while PNG and TIFF keep the depth of the turned
    // picture.
    options.bitsPerComponent = format == platform::ImageFormat::jpeg ? 8 : turned->bitsPerComponent();
    options.quality = kReencodeQuality;
    auto encoded = platform::ImageDestination::encode(*turned, format, options);
    if (!encoded) return cannotEncode;
    auto updated =
        platform::updateMetadataForTurn(std::move(encoded.value()), applied, turned->width(), turned->height(), file);
    if (!updated) return cannotEncode;
    return std::move(updated.value());
}

}  // namespace

ImageRotationService::Services ImageRotationService::Services::standard() {
    return {[](const URL& url) { FileMonitor::shared().suspend(url); },
            [](const URL& url) { FileMonitor::shared().resume(url); },
            [](const URL& url) { MultiResolutionCache::shared().invalidateCache(url, false, false); }};
}

ImageRotationService::ImageRotationService() : services_(Services::standard()) {}

ImageRotationService::ImageRotationService(Services services) : services_(std::move(services)) {}

// Builds the new bytes in memory, writes them to the staging file and renames that over the image.
// The original is not touched before the rename, so until then a failure only has to undo the
// announcement and the muted watch, which `fail` does.
Result<void, ImageRotationService::RotationError> ImageRotationService::rotate(const URL& image,
                                                                                Direction direction) const {
    const std::string id = UUID::random().string().substr(0, 8);
    const std::int64_t quarter = direction == Direction::clockwise ? 1 : -1;
    const std::string name = image.filename().string();
    VT_BLOG("🔄 [" + id + "] ROTATION START: " + name + " (" + (quarter > 0 ? "CW" : "CCW") + ")");
    // Announced before the claim is taken, so observers hear of a turn even while it waits for an
    // earlier one of the same file.
    requestRotation(image, quarter);

    // An alias link stays a link: the file it points at is the one turned.
    std::error_code ec;
    fs::path file = image;
    // The path must be resolved here, because rename would replace the link itself and not the
    // file it points at. If resolving fails, `file` stays the path that was passed in.
    if (fs::is_symlink(image, ec)) {
        const fs::path target = fs::canonical(image, ec);
        if (!ec) file = target;
    }
    // The key is the resolved path, so a rotation through a link and one of its target wait for
    // each other. The claim lasts until the function returns. The watch is muted only after it is
    // held, which keeps the suspend and resume pairs of two such rotations from interleaving.
    FileRotationClaim claim(platform::standardizedPath(file).string());
    if (services_.suspendWatch) services_.suspendWatch(image);

    // From here on each failing return must go through this lambda. It takes back the announced
    // turn (+1 is answered with -1) and resumes the watch, which would otherwise stay muted.
    auto fail = [&](const Failure& failure) -> Result<void, RotationError> {
        VT_BLOG("❌ [" + id + failure.logText);
        requestRotation(image, -quarter);
        if (services_.resumeWatch) services_.resumeWatch(image);
        return failure.error;
    };

    int fileOrientation = 1;
    auto bytes = rotatedFile(file, quarter, id, fileOrientation);
    if (!bytes) return fail(bytes.error());
    const std::optional<URL> staging = stagingURL(file);
    if (!staging) return fail({RotationError::cannotWriteImage, "] ROTATION FAILED: no writable staging location"});
    // A failed write has already removed its own staging file, so nothing is left to clean up
    // here.
    if (auto failure = writeStaging(*staging, file, bytes.value())) return fail(*failure);

    // The staging file lies in the same folder, hence normally on the same file system, where
    // rename swaps the file in one step: a reader opens either the old contents or the new.
    if (::rename(staging->c_str(), file.c_str()) != 0) {
        // The reason is read before the unlink, which may overwrite errno.
        const std::string reason = std::strerror(errno);
        (void)::unlink(staging->c_str());
        return fail({RotationError::cannotReplaceOriginal, "] ROTATION ABANDONED (original intact): " + reason});
    }
    syncFolder(file.parent_path());
    // The file now stands upright turned; a sidecar orientation written over its old
    // orientation would turn it once more.
    if (auto kept = XMPOrientationService::shared().keepOverrideAcrossFileChange(
            image, XMPOrientation::fromEXIF(fileOrientation));
        !kept)
        VT_BLOG("⚠️ [" + id + "] " + name + ": sidecar orientation not updated");

    // The old levels are dropped only after the new file and its sidecar orientation are in place,
    // and before observers are told, so a render started by the notification reads the turned
    // file.
    if (services_.invalidateCache) services_.invalidateCache(image);
    platform::NotificationCenter::defaultCenter().post("ImageRotationChanged", nullptr, {{"imageURL", Value(image)}});
    VT_BLOG("✅ [" + id + "] ROTATION COMPLETED: " + name + " (cache: regenerated)");
    if (services_.resumeWatch) services_.resumeWatch(image);
    return {};
}

std::optional<platform::Picture> ImageRotationService::rotatedImage(const platform::Picture& picture,
                                                                    std::int64_t quarterTurns) {
    // Keeps the turn within 0 to 3 for negative values too: -1 gives 3, -2 gives 2, 5 gives 1 and
    // 4 gives 0.
    return applyOrientationToImage(picture, false, quarterTurns & 3);
}

// Call this with the file's claim held, as `rotate` does: it deletes whatever stands at the
// staging name, which could be another rotation's unfinished file.
std::optional<ImageRotationService::URL> ImageRotationService::stagingURL(const URL& image) {
    const URL sibling = image.parent_path() / (std::string(stagingPrefix) + image.filename().string());
    // A leftover of an interrupted run; unlink never follows a link planted there.
    (void)::unlink(sibling.c_str());
    // A trial run: creating the file shows that the folder can be written. It is removed again
    // because `writeStaging` opens the name with O_EXCL and fails if it exists.
    const int fd = ::open(sibling.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return std::nullopt;
    ::close(fd);
    (void)::unlink(sibling.c_str());
    return sibling;
}

void ImageRotationService::requestRotation(const URL& image, std::int64_t quarterTurns) {
    // The path and the turn are captured by value, since the caller may have returned before the
    // main queue gets to the post.
    platform::onMain([image, quarterTurns] {
        platform::NotificationCenter::defaultCenter().post(
            "ImageRotationRequested", nullptr, {{"imageURL", Value(image)}, {"quarterTurns", Value(quarterTurns)}});
    });
}

}  // namespace vt
