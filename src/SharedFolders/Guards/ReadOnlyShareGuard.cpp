// SPDX-License-Identifier: GPL-3.0-or-later
#include "SharedFolders/Guards/ReadOnlyShareGuard.h"

#include "Metadata/Sidecar/XMPWriteGuard.h"
#include "Platform/Files/FileUtil.h"
#include "Platform/Text/LocalizedString.h"
#include "SharedFolders/Catalog/SharedFolderRoots.h"
#include "SharedFolders/Flows/ShareAlertPresenter.h"

#include <optional>

namespace vt {

using platform::LocalizedString;

namespace {

// Fills the format's two "%@" in order; a "%@" inside the first argument stays as written.
std::string fillTwo(const std::string& format, const std::string& first, const std::string& second) {
    // Only the text after the first placeholder goes through substitute. With "%@ (%@)", a folder
    // named "A%@" and the action "Rename", the result is "A%@ (Rename)"; filling the whole string
    // twice would put the action into the folder's name. A format without a placeholder comes back
    // unchanged.
    const auto one = format.find("%@");
    if (one == std::string::npos) return format;
    const std::string rest = format.substr(one + 2);
    return format.substr(0, one) + first + LocalizedString::substitute(rest, second);
}

}  // namespace

bool blockedByReadOnlyShare(const std::vector<std::filesystem::path>& urls, const std::string& action) {
    return blockedByReadOnlyShare(urls, action, XMPWriteGuard::readOnlyRoots());
}

bool blockedByReadOnlyShare(const std::vector<std::filesystem::path>& urls, const std::string& action,
                            const std::vector<std::string>& readOnlyRoots) {
    if (readOnlyRoots.empty()) return false;
    std::optional<std::filesystem::path> firstBlocked;
    for (const auto& url : urls) {
        // The roots are standardized paths and the comparison is on text, so the photo's path has
        // to be brought to the same form first.
        const std::string path = platform::standardizedPath(url).string();
        for (const auto& root : readOnlyRoots)
            if (!root.empty() && SharedFolderRoots::textIsWithin(path, root)) {
                // The order of the urls decides which photo the alert is about; the order of the
                // roots does not matter, since one match is enough.
                firstBlocked = url;
                break;
            }
        if (firstBlocked) break;
    }
    if (!firstBlocked) return false;

    // The name comes from the photo's immediate parent, not from the matching root: for
    // /S/Trip/Day1/a.jpg under the root /S/Trip the alert says "Day1".
    const std::string folderName = platform::lastPathComponent(platform::standardizedPath(*firstBlocked).parent_path());
    ShareAlert alert;
    alert.style = ShareAlert::Style::informational;
    alert.title = LocalizedString::lookup("share.readOnly.title", "This folder is shared with you as read-only",
                                          "Alert title: the user tried to edit a read-only shared folder");
    const std::string body =
        LocalizedString::lookup("share.readOnly.body",
                                "\u201c%@\u201d can't be changed here (%@). Ask the person who shared the folder for "
                                "editing access.",
                                "Alert body: name of the folder and the attempted action");
    alert.message = fillTwo(body, folderName, action);
    alert.buttons = {LocalizedString::lookup("OK", "OK", "Alert button")};
    // The call returns once the alert is answered, so the caller learns of the block only
    // afterwards. With a single button, the returned index carries no information.
    runShareAlertOnMain(alert);
    return true;
}

}  // namespace vt
