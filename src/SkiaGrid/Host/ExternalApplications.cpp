// SPDX-License-Identifier: GPL-3.0-or-later
#include "SkiaGrid/Host/ExternalApplications.h"

#include "Platform/Defaults/UserDefaults.h"
#include "Platform/Files/FileUtil.h"
#include "Platform/Workspace/Workspace.h"

#include <map>

namespace vt::ExternalApplications {

// Chooses the applications a photo can be handed to and words the alerts for when one is absent.
// The identifier lists are function-local statics, built on first use and kept until the program
// ends, so callers may hold the returned pointer or reference but never free it. The alert
// builders only fill in data; showing the alert and acting on the chosen button index is left to
// the caller.
const std::vector<std::string>* companionApplications(const std::filesystem::path& document) {
    // Each pair names two builds of one companion application.
    static const std::map<std::string, std::vector<std::string>> table = [] {
        const std::vector<std::string> drawing{"com.int.Tessaline", "com.int.Tessaline.direct"};
        const std::vector<std::string> pages{"com.int.Folivant", "com.int.Folivant.direct"};
        return std::map<std::string, std::vector<std::string>>{
            {"svg", drawing}, {"ai", drawing}, {"eps", drawing}, {"pdf", pages}};
    }();
    const auto found = table.find(platform::lowercaseExtension(document));
    return found == table.end() ? nullptr : &found->second;
}

const std::vector<std::string>& photoshopIdentifiers() {
    static const std::vector<std::string> identifiers{"com.adobe.Photoshop", "com.adobe.Photoshop-2023",
                                                      "com.adobe.Photoshop-2024", "com.adobe.Photoshop-2025"};
    return identifiers;
}

std::string retouchAtelierDownloadURL() {
    // The default is read on each call, so a changed setting takes effect at once. A stored text
    // that is not a web address is passed over silently.
    const auto stored = platform::UserDefaults::standard().string(kDownloadURLKey);
    return stored && platform::Workspace::isWebURL(*stored) ? *stored : std::string(kBuiltInDownloadURL);
}

GridAlert retouchAtelierMissingAlert(const std::string& fileName) {
    GridAlert alert;
    alert.message = "Retouch Atelier is not installed";
    alert.informative = "To open \u201C" + fileName + "\u201D in Retouch Atelier you need the application " +
                        "(bundle com.int.Retouch-Atelier.qzm), which is not on this computer." + "\n\n" +
                        "You can download it from our website, or work on the photo here in the Vantrel editor.";
    // Callers get back an index into this list, so reordering it changes what each choice does.
    // Cancel has to stay last, because Esc chooses the last button; Return takes index 0, the
    // untouched default.
    alert.buttons = {"Download from Website", "Open in Vantrel Editor", "Cancel"};
    return alert;
}

GridAlert photoshopMissingAlert(const std::string& fileName) {
    GridAlert alert;
    alert.message = "Adobe Photoshop is not installed";
    alert.informative = "There is no version of Photoshop on this computer that can open \u201C" + fileName +
                        "\u201D. You can work on the photo in the Vantrel editor.";
    // One button fewer than the alert above: here index 1 is Cancel, not the editor.
    alert.buttons = {"Open in Vantrel Editor", "Cancel"};
    return alert;
}

}  // namespace vt::ExternalApplications
