// SPDX-License-Identifier: GPL-3.0-or-later
#include "Sync/Engine/FetchTally.h"

#include "Cloud/Backend/RequestLimits.h"

#include <type_traits>
#include <variant>

namespace vt {

namespace {

// Counts the lengths of the two names only: record "A1" in zone "Main" gives 2 + 4 = 6.
std::uint64_t bytesOf(const cloud::RecordID& id) { return id.recordName.size() + id.zoneID.zoneName.size(); }

// Sized by the type held: text and byte fields by length, a reference by the ID it points to, a
// string list by the sum of its texts. A type without a branch of its own counts as 8 bytes.
std::uint64_t bytesOf(const cloud::FieldValue& value) {
    return std::visit(
        [](const auto& v) -> std::uint64_t {
            using T = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<T, std::string> || std::is_same_v<T, Bytes>) return v.size();
            else if constexpr (std::is_same_v<T, cloud::Asset>) return cloud::RequestLimits::assetBytes(v);
            else if constexpr (std::is_same_v<T, cloud::Reference>) return bytesOf(v.recordID);
            else if constexpr (std::is_same_v<T, cloud::StringList>) {
                std::uint64_t total = 0;
                for (const std::string& text : v) total += text.size();
                return total;
            } else return sizeof(std::int64_t);
        },
        value);
}

}  // namespace

std::uint64_t FetchTally::bytesOf(const cloud::Record& record) {
    // The vt:: prefix is needed: inside the class the member bytesOf hides the namespace's
    // overloads.
    std::uint64_t total = vt::bytesOf(record.recordID()) + record.recordType().size();
    for (const auto& [key, value] : record.fields()) total += key.size() + vt::bytesOf(value);
    return total;
}

// Sums the batch locally, then updates two separate atomics, so a concurrent reader may see the
// new record count with the old byte count.
void FetchTally::add(const std::vector<cloud::Record>& records) {
    std::uint64_t total = 0;
    for (const cloud::Record& record : records) total += bytesOf(record);
    records_ += records.size();
    bytes_ += total;
}

}  // namespace vt
