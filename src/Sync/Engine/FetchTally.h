// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Cloud/Values/Record.h"

#include <atomic>
#include <cstdint>
#include <vector>

namespace vt {

// How much the engines fetched in this process: records and the bytes a server sends for
// them (field values and asset files, whatever the back end does to hand them over).
class FetchTally {
public:
    void add(const std::vector<cloud::Record>& records);
    std::uint64_t records() const { return records_.load(); }
    std::uint64_t bytes() const { return bytes_.load(); }

    static std::uint64_t bytesOf(const cloud::Record& record);

private:
    std::atomic<std::uint64_t> records_ = 0;
    std::atomic<std::uint64_t> bytes_ = 0;
};

}  // namespace vt
