// SPDX-License-Identifier: GPL-3.0-or-later
// Opening grid items: folders, RAW files in the editor, vector documents in their companion
// applications, and photos handed to external editors.
#include "SkiaGrid/Host/SkiaGridCoordinator.h"

#include "Metadata/Model/RawFileExtensions.h"
#include "Platform/Files/FileUtil.h"
#include "Platform/Workspace/DesktopApplication.h"
#include "Platform/Workspace/Workspace.h"
#include "SkiaGrid/Host/ExternalApplications.h"
#include "Utils/Logging/Log.h"

namespace vt {

namespace fs = std::filesystem;
using platform::DesktopApplication;

namespace {

// The list's order is the preference: the first identifier that resolves wins and later ones are
// not looked up. An empty list gives none.
std::optional<DesktopApplication> firstInstalled(const std::vector<std::string>& identifiers) {
    for (const auto& identifier : identifiers)
        if (auto application = DesktopApplication::find(identifier)) return application;
    return std::nullopt;
}

}  // namespace

// Tries the kinds in a fixed order: folder, vector document, RAW file, then any other image. An ID
// without an item is ignored.
void SkiaGridCoordinator::openItem(const std::string& itemID, std::uint64_t modifiers) {
    const BrowserItem* item = browserItem(itemID);
    if (!item) return;
    if (const fs::path* folder = item->folderURL()) {
        if (parent_.onFolderClick) parent_.onFolderClick(*folder);
        return;
    }
    // Dereferenced unchecked, so an item without a folder URL must have an image file.
    const ImageFile& image = *item->imageFile();
    // True means the document was dealt with here, even if launching failed, so nothing else tries
    // to open it.
    if (openVectorDocumentExternally(image.url())) return;
    // RAW files end here: they never reach onDoubleClick, and the modifiers are dropped.
    if (isRawFileExtension(platform::lowercaseExtension(image.url()))) {
        openInEditor(image.url(), false);
        return;
    }
    if (parent_.onDoubleClick) parent_.onDoubleClick(image, modifiers);
}

// The result tells whether the file's type belongs to companion applications, not whether it
// opened; failures only reach the log.
bool SkiaGridCoordinator::openVectorDocumentExternally(const fs::path& url) {
    const auto* identifiers = ExternalApplications::companionApplications(url);
    // Null leaves the file to the caller. An empty list would instead go on to the system default
    // below.
    if (!identifiers) return false;
    const fs::path file = platform::standardizedPath(url);
    const std::string name = file.filename().string();
    if (const auto application = firstInstalled(*identifiers)) {
        // If an installed application fails to open the file, the system default is not tried;
        // that is only for when none is installed.
        if (auto status = platform::Workspace::openFiles({file}, *application); !status)
            VT_LOG("\u274C Error opening " + name + " in " + application->id + ": " + status.error().message);
        return true;
    }
    VT_LOG("\u2139\uFE0F No companion app installed for " + name + " \u2014 using the system default");
    if (auto status = platform::Workspace::openFile(file); !status)
        VT_LOG("\u274C Error opening " + name + ": " + status.error().message);
    return true;
}

void SkiaGridCoordinator::openInEditor(const fs::path& url, bool appleEngine) {
    // The edit command is optional; without one the user hears a beep instead of nothing
    // happening.
    if (services_.commands.editImage) services_.commands.editImage(url, appleEngine);
    else beep();
}

void SkiaGridCoordinator::openInRetouchAtelier(const fs::path& url) {
    const fs::path file = platform::standardizedPath(url);
    if (const auto application = DesktopApplication::find(ExternalApplications::kRetouchAtelier)) {
        if (auto status = platform::Workspace::openFiles({file}, *application); !status)
            VT_LOG("\u274C Error opening in Retouch Atelier: " + status.error().message);
        // Returns after a failed launch too, so the alert below appears only when the application
        // was not found.
        return;
    }
    VT_LOG(std::string("\u274C Retouch Atelier (") + ExternalApplications::kRetouchAtelier + ") not found");
    // Answer 0 opens the download page, 1 opens the file in the editor instead, and any other
    // answer leaves everything as it was.
    switch (runAlert(ExternalApplications::retouchAtelierMissingAlert(file.filename().string()))) {
        case 0: {
            const std::string address = ExternalApplications::retouchAtelierDownloadURL();
            VT_LOG("\U0001F310 Retouch Atelier: opening the download page " + address);
            if (auto status = platform::Workspace::openURL(address); !status)
                VT_LOG("\u274C Error opening " + address + ": " + status.error().message);
            break;
        }
        case 1: openInEditor(file, false); break;
        default: break;
    }
}

void SkiaGridCoordinator::openInPhotoshop(const fs::path& url) {
    const fs::path file = platform::standardizedPath(url);
    if (const auto application = firstInstalled(ExternalApplications::photoshopIdentifiers())) {
        if (auto status = platform::Workspace::openFiles({file}, *application); !status)
            VT_LOG("Error opening in Photoshop: " + status.error().message);
        return;
    }
    VT_LOG("Adobe Photoshop not found");
    // Only answer 0 falls back to the editor; any other drops the request.
    if (runAlert(ExternalApplications::photoshopMissingAlert(file.filename().string())) == 0) openInEditor(file, false);
}

}  // namespace vt
