// SPDX-License-Identifier: GPL-3.0-or-later
#include "Browser/Window/ItemCountTooltip.h"

namespace vt {

// Joins the image count with a part for each kind of other content present, then a fixed second
// line about the sidebar's number. Counts below 1 drop their part: folders 2, sidecars 0, others 3
// and images 30 mention no sidecars.
std::string itemCountTooltip(int folderCount, int sidecarCount, int otherFileCount, int shownImageCount) {
    std::string text = std::to_string(shownImageCount) + " images shown";
    if (folderCount >= 1) text += " · " + std::to_string(folderCount) + " folders (not counted)";
    if (sidecarCount >= 1) text += " · " + std::to_string(sidecarCount) + " XMP/ACR sidecars";
    if (otherFileCount >= 1) text += " · " + std::to_string(otherFileCount) + " files that are not images";
    text += "\nThe sidebar counts PHOTOS instead — page documents (PDF, SVG, AI, EPS)";
    text += " excluded, subfolders included — so its number is a different number on purpose.";
    return text;
}

}  // namespace vt
