// SPDX-License-Identifier: GPL-3.0-or-later
#include "Browser/Sidebar/FavoriteSharing.h"

namespace vt {

FavoriteSharing& FavoriteSharing::shared() {
    static FavoriteSharing sharing;
    return sharing;
}

}  // namespace vt
