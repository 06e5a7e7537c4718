// SPDX-License-Identifier: GPL-3.0-or-later
// A sidecar dropped onto a photo of the grid: its develop settings are applied to the photo.
#include "SkiaGrid/Host/SkiaGridCoordinator.h"

#include "Metadata/DevelopXMP/PayloadXMPConversion.h"
#include "Metadata/Parsing/XMPParser.h"
#include "Platform/Dispatch/MainQueue.h"
#include "Platform/Files/FileUtil.h"
#include "Presets/Apply/RawDevelopClipboardApply.h"
#include "Utils/Logging/Log.h"

namespace vt {

namespace fs = std::filesystem;

void SkiaGridCoordinator::gridViewDropXMPFileOnItem(GridViewCore&, const fs::path& dropped, const GridItemRef& item) {
    dropXMPFile(dropped, item);
}

void SkiaGridCoordinator::dropXMPFile(const fs::path& dropped, const GridItemRef& item) {
    if (!item || item->isFolder) return;
    const fs::path url = item->url();
    if (blockedByReadOnlyShare({url}, "develop")) return;

    std::optional<XMPMetadata> parsed;
    if (const auto text = platform::readFile(dropped)) parsed = XMPParser().parse(text.value());
    if (!parsed || !parsed->cameraRawSettings) {
        beep();
        VT_LOG("\u26A0\uFE0F dropped XMP has no develop settings: " + dropped.filename().string());
        return;
    }
    const RawDevelopClipboard::Payload payload = RawDevelopClipboard::payloadFromXMP(*parsed);
    const auto refresh = [weak = weak_from_this()] {
        if (auto self = weak.lock()) self->refreshCurrentDirectory();
    };
    if (services_.commands.applyDevelop) {
        services_.commands.applyDevelop(payload, {url}, "APPLY_DEVELOP", "");
        platform::onMain(refresh);
    } else {
        // As the settings clipboard's apply would, but the folder is refreshed once the write
        // has landed rather than after a guessed delay.
        fileQueue()->async([payload, url, refresh] {
            RawDevelopClipboard::runInUndoTransaction("APPLY_DEVELOP", [&] {
                RawDevelopClipboard::applyToFiles(payload, {url}, "APPLY_DEVELOP", "");
            });
            platform::onMain(refresh);
        });
    }
    VT_LOG("\U0001F39B\uFE0F dropped XMP " + dropped.filename().string() + " applied to " + url.filename().string());
}

}  // namespace vt
