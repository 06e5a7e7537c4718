// SPDX-License-Identifier: GPL-3.0-or-later
#include "Sync/Engine/SaveRetryBudget.h"

namespace vt {

// Counts put-backs per record from zero: five calls return true, the sixth false.
bool SaveRetryBudget::spend(const cloud::RecordID& id) {
    int& count = reAdds_[id];
    if (count >= maximumReAdds) return false;
    ++count;
    return true;
}

}  // namespace vt
