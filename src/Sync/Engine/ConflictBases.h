// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Cloud/Values/Record.h"

#include <cstddef>
#include <optional>
#include <unordered_map>

namespace vt {

// Server copies of records whose save was refused as out of date; the next save of the
// same ID is written into its base so it carries the server's change tag. Not locked: the
// engine controller guards it with its own lock.
class ConflictBases {
public:
    // Past this many entries the table is emptied whole before the next one goes in: bases
    // are only a shortcut, a missing one costs one more conflict.
    static constexpr std::size_t capacity = 256;

    void store(const cloud::Record& serverRecord);
    std::optional<cloud::Record> base(const cloud::RecordID& id) const;
    void remove(const cloud::RecordID& id) { bases_.erase(id); }
    void clear() { bases_.clear(); }
    std::size_t size() const { return bases_.size(); }

private:
    std::unordered_map<cloud::RecordID, cloud::Record> bases_;
};

}  // namespace vt
