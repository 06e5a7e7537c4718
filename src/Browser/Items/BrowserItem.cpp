// SPDX-License-Identifier: GPL-3.0-or-later
#include "Browser/Items/BrowserItem.h"

#include "Browser/Items/PathText.h"

namespace vt {

std::string BrowserItem::id() const {
    if (const auto* url = folderURL()) return "folder-" + urlPath(*url);
    return "image-" + imageFile()->id().string();
}

}  // namespace vt
