// SPDX-License-Identifier: GPL-3.0-or-later
#include "SkiaGrid/Host/ExternalApplications.h"

#include "Platform/Defaults/UserDefaults.h"
#include "Platform/Files/FileUtil.h"
#include "Platform/Workspace/Workspace.h"

#include <map>

namespace vt::ExternalApplications {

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
    const auto stored = platform::UserDefaults::standard().string(kDownloadURLKey);
    return stored && platform::Workspace::isWebURL(*stored) ? *stored : std::string(kBuiltInDownloadURL);
}

GridAlert retouchAtelierMissingAlert(const std::string& fileName) {
    GridAlert alert;
    alert.message = "Retouch Atelier non è installato";
    alert.informative = "Per aprire \u201C" + fileName + "\u201D in Retouch Atelier serve l'applicazione " +
                        "(bundle com.int.Retouch-Atelier.qzm), che su questo computer non c'è." + "\n\n" +
                        "Puoi scaricarla dal nostro sito, oppure lavorare la foto qui nell'editor di Vantrel.";
    alert.buttons = {"Scarica dal sito", "Apri nell'editor di Vantrel", "Annulla"};
    return alert;
}

GridAlert photoshopMissingAlert(const std::string& fileName) {
    GridAlert alert;
    alert.message = "Adobe Photoshop non è installato";
    alert.informative = "Su questo computer non c'è nessuna versione di Photoshop che possa aprire \u201C" + fileName +
                        "\u201D. Puoi lavorare la foto nell'editor di Vantrel.";
    alert.buttons = {"Apri nell'editor di Vantrel", "Annulla"};
    return alert;
}

}  // namespace vt::ExternalApplications
