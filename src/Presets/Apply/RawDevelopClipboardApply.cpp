// SPDX-License-Identifier: GPL-3.0-or-later
#include "Presets/Apply/RawDevelopClipboardApply.h"

#include "Cache/OpenEditors/CacheInvalidationHook.h"
#include "Metadata/DevelopXMP/PayloadXMPConversion.h"
#include "Metadata/OperationsLog/XMPOperationsLogger.h"
#include "Metadata/Sidecar/XMPSidecarManager.h"
#include "Metadata/Sidecar/XMPWriteGuard.h"
#include "Metadata/Sidecar/XMPWriter.h"
#include "Metadata/Undo/SidecarUndoHook.h"
#include "Platform/Dispatch/Clock.h"
#include "Platform/Dispatch/DispatchQueue.h"
#include "Platform/Dispatch/MainQueue.h"
#include "Platform/System/PendingWrites.h"
#include "Utils/Logging/Log.h"

#include <memory>

namespace vt::RawDevelopClipboard {
namespace {

// Reads, changes and writes one image's sidecar under its edit lock. Returns the failure's
// description, or nothing when the sidecar was written.
std::optional<std::string> writeOne(XMPSidecarManager& reader, const Payload& payload, const URL& image) {
    // Refused before the undo report, so that no undo step records a file left untouched.
    if (auto guard = XMPWriteGuard::check(image); !guard) return XMPWriterError(guard.error()).description();

    // Held from the read through the write until return, so no other edit taking this lock can
    // slip in between and be lost.
    const auto lock = XMPWriter::lockSidecar(image);
    // An image without readable metadata starts from an empty record.
    XMPMetadata metadata = reader.metadata(image).value_or(XMPMetadata{});
    // The settings already stored are handed in as the base for the payload; an image without them
    // starts from defaults.
    metadata.cameraRawSettings =
        storePayloadInCameraRawSettings(payload, metadata.cameraRawSettings.value_or(CameraRawSettings{}));
    BasicXMPMetadata basic = metadata.basic.value_or(BasicXMPMetadata{});
    // One clock reading serves all three dates, so they agree exactly.
    const Date now = platform::Clock::current().now();
    basic.modifyDate = now;
    basic.metadataDate = now;
    metadata.basic = basic;
    metadata.metadataDate = now;

    // Reported while the file on disk still holds its old state and the lock is held. After the
    // write, the previous contents would be gone.
    SidecarUndoHook::willWriteSidecar(image);
    if (auto written = XMPWriter::writeSidecar(metadata, image); !written) return written.error().description();
    return std::nullopt;
}

}  // namespace

std::string undoActionName(std::string_view operationCode) {
    if (operationCode == "PASTE_DEVELOP") return "Paste RAW Settings";
    if (operationCode == "APPLY_PRESET") return "Apply Preset";
    return "Apply Develop Settings";
}

// With the detail "Punch", one file gives "Punch" and three give "Punch — selection of 3". Without
// a detail, three files give "selection of 3".
std::string operationDetails(const std::string& detail, std::size_t fileCount) {
    if (fileCount == 1) return detail;
    const std::string selection = "selection of " + std::to_string(fileCount);
    return detail.empty() ? selection : detail + " — " + selection;
}

void apply(const Payload& payload, const std::vector<URL>& images, const std::string& operationCode,
           const std::string& detail) {
    if (images.empty()) return;
    // Inside a running transaction the work joins it rather than opening a second undo step. The
    // lambda captures by reference, so it must finish before this call returns.
    if (const SidecarUndoHook::TransactionPtr running = SidecarUndoHook::current()) {
        SidecarUndoHook::withTransaction(running, [&] { applyToFiles(payload, images, operationCode, detail); });
        return;
    }
    // From now on, not only once a thread picks it up: a quit waits for the paste.
    auto pending = std::make_shared<platform::PendingWrites::Scope>("develop settings paste");
    // Everything is captured by value because the caller's arguments may be gone when the job
    // runs. The job also shares ownership of pending, which keeps the scope alive until the job is
    // done with it. Failures reach only the log, as the caller has already moved on.
    platform::DispatchQueue::global(platform::QoS::userInitiated)->async([payload, images, operationCode, detail, pending] {
        runInUndoTransaction(operationCode, [&] { applyToFiles(payload, images, operationCode, detail); });
    });
}

void applyToFiles(const Payload& payload, const std::vector<URL>& images, const std::string& operationCode,
                  const std::string& detail) {
    XMPSidecarManager reader;
    const std::string details = operationDetails(detail, images.size());
    // Each image is handled on its own: a failure skips the steps after the write for that image,
    // and the loop goes on with the next. Sidecars already written stay written.
    for (const URL& image : images) {
        const std::string name = image.filename().string();
        if (const std::optional<std::string> failure = writeOne(reader, payload, image)) {
            VT_BLOG("⚠️ RAW settings apply failed for " + name + ": " + *failure);
            continue;
        }
        // The manager's entry for this image is dropped before the main queue is asked to refresh
        // the other caches, so a reader woken by that refresh does not meet the entry from before
        // the write.
        XMPSidecarManager::invalidate(image);
        XMPOperationsLogger::shared().log(operationCode, name, details);
        // The image is captured by value, since the main queue may run this after the loop and its
        // list are gone.
        platform::onMain([image] { CacheInvalidationHook::invalidateCache(image, false, false); });
    }
    VT_BLOG("📋 RAW settings applied to " + std::to_string(images.size()) + " file(s)");
}

void runInUndoTransaction(std::string_view operationCode, const std::function<void()>& work) {
    // The operation code chooses the title of the undo step, and the work runs inside the
    // transaction that perform opens.
    SidecarUndoHook::perform(undoActionName(operationCode), work);
}

}  // namespace vt::RawDevelopClipboard
