// SPDX-License-Identifier: GPL-3.0-or-later
#include "Sync/Engine/ConflictBases.h"

namespace vt {

// At capacity even a replacement for an ID already held empties the table first, so only this
// record remains; below it, the newer copy wins.
void ConflictBases::store(const cloud::Record& serverRecord) {
    if (bases_.size() >= capacity) bases_.clear();
    bases_.insert_or_assign(serverRecord.recordID(), serverRecord);
}

std::optional<cloud::Record> ConflictBases::base(const cloud::RecordID& id) const {
    auto it = bases_.find(id);
    if (it == bases_.end()) return std::nullopt;
    return it->second;
}

}  // namespace vt
