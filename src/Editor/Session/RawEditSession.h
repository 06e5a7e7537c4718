// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Editor/Session/RawEngine.h"
#include "Editor/Settings/EditorPayloadBridge.h"
#include "Editor/Settings/RawEditSettingsView.h"
#include "Metadata/DevelopXMP/RawDevelopClipboardPayload.h"
#include "Metadata/RenderInputs/RawColorProfiles.h"
#include "Platform/System/PendingWrites.h"

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vt {

// The develop bookkeeping of one editor window, apart from its widgets: the sidecar's
// settings applied at opening, every committed change persisted to the sidecar when its
// signature changed, and a history version when the window leaves an image whose settings
// differ from those it opened with. Both engines' windows own one. Main thread only; the
// sidecar reads and writes run on the engine's queue and history recordings on the history
// queue.
class RawEditSession : public std::enable_shared_from_this<RawEditSession> {
public:
    using URL = std::filesystem::path;

    static std::shared_ptr<RawEditSession> make(RawEngine engine, URL fileURL, RawEditSettingsView& view);

    RawEngine engine() const { return engine_; }
    const URL& fileURL() const { return fileURL_; }
    void setFileURL(URL url) { fileURL_ = std::move(url); }

    // The signature of the settings last written, or read at opening.
    const std::string& persistedSignature() const { return persistedSignature_; }
    // The settings as the view held them right after the sidecar was applied; taken by the
    // history check.
    const std::optional<RawDevelopClipboard::Payload>& historyOpeningPayload() const {
        return historyOpeningPayload_;
    }
    void setHistoryOpeningPayload(std::optional<RawDevelopClipboard::Payload> payload) {
        historyOpeningPayload_ = std::move(payload);
    }

    // What applying a record involves besides the view (palettes, parameter panel, curve).
    PayloadApplyContext applyContext;
    // A sidecar write failed (main queue): the text to tell the user.
    std::function<void(const std::string& message)> onSidecarWriteFailed;

    using ProfileInstaller = std::function<void(const std::vector<RawColorProfiles::Entry>&)>;

    // Reads the image's sidecar on the engine's queue (after the writes already queued there)
    // and applies its develop settings to the view on the main queue. With `installProfiles`
    // the installed output profiles are listed on a background queue too and handed to it
    // just before the settings, whose profile name is looked up in that list. A load started
    // while another runs replaces it.
    void loadSidecarSettings(ProfileInstaller installProfiles = {});
    // A load has started and its settings are not in the view yet. Commits made meanwhile are
    // held: writing then would put the view's defaults over the sidecar's settings.
    bool isLoading() const { return pending_ != nullptr; }
    RawDevelopClipboard::Payload currentPayload() const;
    void applyPayload(const RawDevelopClipboard::Payload& payload);
    // Queues a sidecar write when the view's settings signature changed since the last one.
    // While a load runs nothing is written: when it ends, the changes made in the view since
    // it started are laid over the settings read, and written then.
    void persist();
    // Once per opening: when the current settings differ from the opening ones, renders a
    // 320-pixel snapshot and records a history version of `image`. A load still running is
    // waited for and finished first.
    void recordHistoryIfChanged(const URL& image);
    // Stores one version dated `savedAt` on the edit-history queue; `pending` (the quit's
    // wait for it) ends once it is stored.
    static void recordHistoryVersion(platform::Picture snapshot, RawDevelopClipboard::Payload settings, URL image,
                                     Date savedAt, std::shared_ptr<platform::PendingWrites::Scope> pending);

    static constexpr int kHistorySnapshotLongEdge = 320;

    // Tests: runs on the reading thread before each read of a load ("profiles", "sidecar"),
    // so a test can see where the reads run and hold them there.
    static std::function<void(std::string_view what)>& readHookForTesting();

private:
    struct PendingLoad;

    RawEditSession(RawEngine engine, URL fileURL, RawEditSettingsView& view);
    void finishLoadingNow();
    void finishLoad();

    RawEngine engine_;
    URL fileURL_;
    RawEditSettingsView& view_;
    std::string persistedSignature_;
    std::optional<RawDevelopClipboard::Payload> historyOpeningPayload_;
    std::shared_ptr<PendingLoad> pending_;
    // The view's settings when the running load started.
    RawDevelopClipboard::Payload settingsBeforeLoad_;
    // A commit came while the load ran.
    bool persistHeld_ = false;
};

// The user-facing text of a failed sidecar write.
std::string sidecarWriteFailedMessage(const std::filesystem::path& image, const std::string& error);

}  // namespace vt
