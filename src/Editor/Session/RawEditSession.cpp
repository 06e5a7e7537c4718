// SPDX-License-Identifier: GPL-3.0-or-later
#include "Editor/Session/RawEditSession.h"

#include "Develop/LUTLibrary/LUTLibrary.h"
#include "Editor/Persist/SettingsSignature.h"
#include "Editor/Sidecar/DevelopSidecarWrite.h"
#include "Metadata/DevelopXMP/PayloadXMPConversion.h"
#include "Metadata/Sidecar/XMPSidecarManager.h"
#include "Platform/Dispatch/Clock.h"
#include "Platform/Dispatch/MainQueue.h"
#include "Platform/Files/FileUtil.h"
#include "Presets/EditHistory/RawEditHistory.h"
#include "Utils/Logging/Log.h"

namespace vt {

using RawDevelopClipboard::Payload;

std::shared_ptr<RawEditSession> RawEditSession::make(RawEngine engine, URL fileURL, RawEditSettingsView& view) {
    return std::shared_ptr<RawEditSession>(new RawEditSession(engine, std::move(fileURL), view));
}

RawEditSession::RawEditSession(RawEngine engine, URL fileURL, RawEditSettingsView& view)
    : engine_(engine), fileURL_(std::move(fileURL)), view_(view) {
    applyContext.resolveLUT = [](const std::optional<std::string>& name, const std::optional<std::string>& path) {
        return LUTLibrary::shared().resolveLUTURL(name, path);
    };
}

void RawEditSession::loadSidecarSettings() {
    XMPSidecarManager manager;
    const std::optional<XMPMetadata> xmp = manager.metadata(fileURL_);
    const Payload read = RawDevelopClipboard::payloadFromXMP(xmp ? xmp->cameraRawSettings : std::nullopt);
    // What the sidecar holds, not what the view makes of it.
    persistedSignature_ = settingsSignature(read);
    applyPayload(read);
    view_.setAppliedPresetName(std::nullopt);
    historyOpeningPayload_ = currentPayload();
}

Payload RawEditSession::currentPayload() const { return vt::currentPayload(view_); }

void RawEditSession::applyPayload(const Payload& payload) { vt::applyPayload(view_, payload, applyContext); }

void RawEditSession::persist() {
    Payload settings = currentPayload();
    std::string signature = settingsSignature(settings);
    if (signature == persistedSignature_) {
        VT_BLOG("💾 persist: skipped (signature unchanged)");
        return;
    }
    std::string previous = std::exchange(persistedSignature_, signature);
    VT_BLOG("💾 persist: writing sidecar for " + platform::lastPathComponent(fileURL_));
    rawEditXMPQueue(engine_)->async([weak = weak_from_this(), image = fileURL_, settings = std::move(settings),
                                     signature = std::move(signature), previous = std::move(previous)] {
        const DevelopSidecarWriteOutcome outcome = writeDevelopSidecar(image, settings);
        if (outcome.kind != DevelopSidecarWriteOutcome::Kind::failed) return;
        platform::onMain([weak, image, error = outcome.error, signature, previous] {
            const auto self = weak.lock();
            if (!self) return;
            // Forget the failed settings so the next commit tries again, unless a later
            // commit has already taken their place.
            if (self->persistedSignature_ == signature) self->persistedSignature_ = previous;
            if (self->onSidecarWriteFailed) self->onSidecarWriteFailed(sidecarWriteFailedMessage(image, error));
        });
    });
}

void RawEditSession::recordHistoryIfChanged(const URL& image) {
    if (!historyOpeningPayload_) return;
    const Payload opening = std::move(*historyOpeningPayload_);
    historyOpeningPayload_.reset();
    Payload current = currentPayload();
    const auto before = opening.sortedJSONData();
    const auto after = current.sortedJSONData();
    if (before && after && *before == *after) {
        VT_BLOG("🕘 history: " + platform::lastPathComponent(image) + " left unchanged — no version");
        return;
    }
    view_.developedSnapshot(kHistorySnapshotLongEdge,
                            [settings = std::move(current), image](platform::Picture snapshot) mutable {
                                recordHistoryVersion(std::move(snapshot), std::move(settings), image);
                            });
}

void RawEditSession::recordHistoryVersion(platform::Picture snapshot, Payload settings, URL image) {
    const Date savedAt = platform::Clock::current().now();
    RawEditHistory::queue()->async(
        [snapshot = std::move(snapshot), settings = std::move(settings), image = std::move(image), savedAt] {
            RawEditHistory::record(image, savedAt, settings, std::nullopt, snapshot);
        });
}

std::string sidecarWriteFailedMessage(const std::filesystem::path& image, const std::string& error) {
    return "The develop settings of “" + platform::lastPathComponent(image) +
           "” could not be saved to its sidecar: " + error;
}

}  // namespace vt
