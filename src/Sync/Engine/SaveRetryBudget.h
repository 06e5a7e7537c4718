// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Cloud/Values/RecordID.h"

#include <unordered_map>

namespace vt {

// How often each record's save was put back after a refusal in this engine run. A save
// refused for a full quota or a missing zone would otherwise go round for ever; once its
// budget is spent the refusal counts as final and the photo's pending bits bring it back
// at a later start. Not locked: the engine controller guards it.
class SaveRetryBudget {
public:
    static constexpr int maximumReAdds = 5;

    // True (and counted) while the record may be put back once more.
    bool spend(const cloud::RecordID& id);
    void forget(const cloud::RecordID& id) { reAdds_.erase(id); }
    void clear() { reAdds_.clear(); }

private:
    std::unordered_map<cloud::RecordID, int> reAdds_;
};

}  // namespace vt
