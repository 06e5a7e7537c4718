// SPDX-License-Identifier: GPL-3.0-or-later
#include "Metadata/OrientationService/XMPOrientationService.h"

#include "Metadata/OperationsLog/XMPOperationsLogger.h"
#include "Metadata/OrientationService/XMPOrientationArithmetic.h"
#include "Metadata/Sidecar/XMPWriteGuard.h"
#include "Metadata/Sidecar/XMPWriter.h"
#include "Metadata/Undo/SidecarUndoHook.h"
#include "Platform/Dispatch/NoDestructor.h"
#include "Platform/Image/ImageSource.h"
#include "Platform/Notifications/NotificationCenter.h"

#include <mutex>
#include <string>

namespace vt {
namespace {

// Combines the orientation in the image file with the override in its sidecar, and rewrites that
// override when a photo is turned or its file changes. A write passes the write guard, holds the
// sidecar lock, then drops cached sidecar data and posts a change notification. The process-wide
// mutex returned here covers the whole read, compute and write sequence of rotate and
// keepOverrideAcrossFileChange, so two turns cannot start from the same old value.
std::mutex& rotationLock() {
    static platform::detail::NoDestructor<std::mutex> lock;
    return *lock;
}

void postChanged(const std::filesystem::path& image, int orientation, std::int64_t quarterTurns) {
    platform::NotificationCenter::defaultCenter().post(
        std::string(XMPOrientationService::orientationChangedNotification), nullptr,
        {{"imageURL", Value(image)}, {"orientation", Value(orientation)}, {"quarterTurns", Value(quarterTurns)}});
}

}  // namespace

XMPOrientationService& XMPOrientationService::shared() {
    static platform::detail::NoDestructor<XMPOrientationService> instance;
    return *instance;
}

XMPOrientationService::XMPOrientationService() = default;

// An unreadable file and one without an orientation tag both count as the identity, so callers
// cannot tell them apart.
XMPOrientation XMPOrientationService::exifOrientation(const URL& image) {
    const auto source = platform::ImageSource::open(image);
    if (!source) return XMPOrientation::identity();
    const auto& properties = source->properties();
    if (!properties.hasOrientation) return XMPOrientation::identity();
    return XMPOrientation::fromEXIF(properties.orientation);
}

std::optional<XMPOrientation> XMPOrientationService::xmpOrientation(const URL& image) {
    // Without a sidecar the answer is absent at once, before any metadata is requested.
    if (!sidecarManager_.sidecarURL(image)) return std::nullopt;
    const auto xmp = sidecarManager_.metadata(image);
    if (!xmp || !xmp->tiffOrientation) return std::nullopt;
    return XMPOrientation::fromEXIF(*xmp->tiffOrientation);
}

XMPOrientation XMPOrientationService::effectiveOrientation(const URL& image, std::optional<XMPOrientation> fallback) {
    if (const auto sidecar = xmpOrientation(image)) return *sidecar;
    if (fallback) return *fallback;
    return exifOrientation(image);
}

XMPOrientation XMPOrientationService::relativeOrientation(const URL& image) {
    const auto sidecar = xmpOrientation(image);
    if (!sidecar) return XMPOrientation::identity();
    // With the file at code 6 (one turn) and the sidecar at code 3 (two turns), one clockwise turn
    // is left to apply.
    return relative(exifOrientation(image), *sidecar);
}

// Takes the base from the caller instead of reading the image file, for a renderer that started
// from another orientation.
XMPOrientation XMPOrientationService::relativeOrientationFromBase(const URL& image, const XMPOrientation& base) {
    const auto sidecar = xmpOrientation(image);
    if (!sidecar) return XMPOrientation::identity();
    return relative(base, *sidecar);
}

bool XMPOrientationService::hasOrientationOverride(const URL& image) {
    const auto sidecar = xmpOrientation(image);
    if (!sidecar) return false;
    const XMPOrientation file = exifOrientation(image);
    // Turns are compared modulo 4, so two spellings of the same turn do not count as an override.
    return sidecar->mirrored != file.mirrored ||
           quarterTurnsModulo4(sidecar->quarterTurnsCW) != quarterTurnsModulo4(file.quarterTurnsCW);
}

Result<XMPOrientation, XMPWriterError> XMPOrientationService::rotate(const URL& image, std::int64_t quarterTurns) {
    if (auto guard = XMPWriteGuard::check(image); !guard) return XMPWriterError(guard.error());

    // Held until the notification is out, so each rotation sees the previous one's result.
    const std::lock_guard lock(rotationLock());
    const XMPOrientation file = exifOrientation(image);
    const XMPOrientation current = xmpOrientation(image).value_or(file);
    // Reduced to 0 to 3, so -1 becomes 3. The notification below carries this reduced number too.
    const std::int64_t d = quarterTurnsModulo4(quarterTurns);
    if (d == 0) return current;
    const XMPOrientation next = rotated(current, d);

    // With the file at code 6 and no override, turning by -1 gives code 1, which is stored.
    // Turning by 1 then gives code 6 again, equal to the file, so the override is removed.
    const bool removes = next == file;
    {
        // Held from the announcement to the end of the write, so the undo reads the result.
        const auto editing = XMPWriter::lockSidecar(image);
        // Announced before the write, while the sidecar still has its earlier content. A failed
        // write returns before the log entry and the notification.
        SidecarUndoHook::willWriteSidecar(image);
        if (auto written = XMPWriter::writeOrientation(next.exifValue(), removes, image); !written)
            return written.error();
    }

    // Cached data must go before the rotation lock is released. The next rotation starts from
    // xmpOrientation(), and a stale answer there would lose this turn.
    XMPSidecarManager::invalidate(image);
    sidecarManager_.removeCachedSidecar(XMPWriter::sidecarURLForWriting(image));
    std::string details = "tiff:Orientation " + std::to_string(current.exifValue()) + " \u2192 " +
                          std::to_string(next.exifValue());
    if (removes) details += " (removed: the same as the file's EXIF)";
    XMPOperationsLogger::shared().log("SET_ORIENTATION", image.filename().string(), std::move(details));
    postChanged(image, next.exifValue(), d);
    return next;
}

Result<void, XMPWriterError> XMPOrientationService::keepOverrideAcrossFileChange(const URL& image,
                                                                              const XMPOrientation& previousFile) {
    if (auto guard = XMPWriteGuard::check(image); !guard) return XMPWriterError(guard.error());
    const std::lock_guard lock(rotationLock());
    const std::optional<XMPOrientation> override = xmpOrientation(image);
    if (!override) return {};
    const XMPOrientation file = exifOrientation(image);
    // With the old file at code 6 and the override at code 3, the override added one turn. If the
    // file is now at code 1, the new override is that one turn, code 6.
    const XMPOrientation next = combined(file, relative(previousFile, *override));
    // An override that already fits needs no write, log entry or notification.
    if (next == *override) return {};
    const bool removes = next == file;
    {
        // Part of the file's turn, which no undo takes back: an undo of this write alone
        // would turn the photo twice again.
        const auto editing = XMPWriter::lockSidecar(image);
        if (auto written = XMPWriter::writeOrientation(next.exifValue(), removes, image); !written)
            return written.error();
    }
    XMPSidecarManager::invalidate(image);
    sidecarManager_.removeCachedSidecar(XMPWriter::sidecarURLForWriting(image));
    std::string details = "tiff:Orientation " + std::to_string(override->exifValue()) + " \u2192 " +
                          std::to_string(next.exifValue());
    if (removes) details += " (removed: the same as the file's EXIF)";
    XMPOperationsLogger::shared().log("SET_ORIENTATION", image.filename().string(), std::move(details));
    // Zero quarter turns, because the user did not turn the photo here; the orientation value
    // still tells observers the current state.
    postChanged(image, next.exifValue(), 0);
    return {};
}

Result<void, XMPWriterError> XMPOrientationService::resetOrientation(const URL& image) {
    // Comes before the write guard, so resetting a photo without an override succeeds even where
    // writing is refused.
    if (!xmpOrientation(image)) return {};
    if (auto guard = XMPWriteGuard::check(image); !guard) return XMPWriterError(guard.error());
    {
        const auto editing = XMPWriter::lockSidecar(image);
        SidecarUndoHook::willWriteSidecar(image);
        // The second argument asks for removal, as in rotate, so 0 is not a code to be stored.
        if (auto written = XMPWriter::writeOrientation(0, true, image); !written) return written.error();
    }
    XMPSidecarManager::invalidate(image);
    sidecarManager_.removeCachedSidecar(XMPWriter::sidecarURLForWriting(image));
    // With the override gone the file's own orientation is the one in effect, so it is read again
    // and announced.
    postChanged(image, exifOrientation(image).exifValue(), 0);
    return {};
}

}  // namespace vt
