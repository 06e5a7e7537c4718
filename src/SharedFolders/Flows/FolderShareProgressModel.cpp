// SPDX-License-Identifier: GPL-3.0-or-later
#include "SharedFolders/Flows/FolderShareProgressModel.h"

#include "Platform/Text/LocalizedString.h"

namespace vt {

// Chooses the sheet's subtitle from the two counts: while total is below 1 it is the preparing
// text, afterwards 3 of 10 reads "3 / 10".
std::string FolderShareProgressModel::subtitle() const {
    if (!determinate())
        return platform::LocalizedString::lookup("share.progress.preparing", "Preparing\u2026",
                                                 "Progress sheet subtitle before the record count is known");
    return std::to_string(done.get()) + " / " + std::to_string(total.get());
}

}  // namespace vt
