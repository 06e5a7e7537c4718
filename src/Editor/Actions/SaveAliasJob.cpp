// SPDX-License-Identifier: GPL-3.0-or-later
#include "Editor/Actions/SaveAliasJob.h"

#include "Platform/Dispatch/MainQueue.h"
#include "Platform/Files/FileUtil.h"
#include "Presets/Aliases/AliasCopies.h"
#include "Presets/Apply/RawDevelopClipboardApply.h"
#include "Utils/Logging/Log.h"

namespace vt {

std::optional<std::filesystem::path> saveAliasInBackground(const std::filesystem::path& image,
                                                           const RawDevelopClipboard::Payload& settings,
                                                           std::function<void()> failed) {
    const std::string imageName = platform::lastPathComponent(image);
    const Result<AliasCopy> alias = createAliasCopy(image);
    if (!alias) {
        VT_BLOG("⚠️ Save Alias failed for " + imageName + ": " + alias.error().message);
        if (failed) platform::onMain(std::move(failed));
        return std::nullopt;
    }
    // Written here and now, so that the log line below follows the write. The undo
    // transaction hands its gesture to the main queue when it finishes: the browser's undo
    // manager is never touched from this thread.
    RawDevelopClipboard::runInUndoTransaction("APPLY_DEVELOP", [&] {
        RawDevelopClipboard::applyToFiles(settings, {alias->url}, "APPLY_DEVELOP", "");
    });
    VT_BLOG("🔗 Save Alias: " + imageName + " → " + platform::lastPathComponent(alias->url));
    return alias->url;
}

}  // namespace vt
