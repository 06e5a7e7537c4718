// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Cloud/Values/Record.h"

#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace vt::cloud {

// The stored form of a record's fields: compact JSON, each field tagged with its type.
// Assets are stored by content hash only; owner names pass through `mapOwner` both ways
// so that the stored form never holds the "current user" placeholder.
struct FieldCodec {
    using OwnerMap = std::function<std::string(const std::string&)>;

    // Dates are stored as seconds since 1970, in fields and in the store's own columns.
    static double secondsOf(Date date);
    static Date dateOf(double seconds);

    static std::string encode(const Record::Fields& fields, const OwnerMap& mapOwner);
    // Nothing when the text is not a stored field map.
    static std::optional<Record::Fields> decode(const std::string& text, const OwnerMap& mapOwner,
                                                const std::optional<std::vector<std::string>>& desiredKeys);
    // Whether the stored field `key` of `text` holds `wanted`, compared by meaning: a reference
    // by record ID (`wanted` carries the stored owner name), an asset by content hash, any
    // other value by equality. False when the field is missing or the text unreadable.
    static bool storedFieldEquals(const std::string& text, const std::string& key, const FieldValue& wanted);

    // The reference fields that the query by reference finds through an index: (field, target
    // record name) of each reference into the record's own zone (`zoneName` of `storedOwner`).
    static std::vector<std::pair<std::string, std::string>> indexedReferences(const Record::Fields& fields,
                                                                              const std::string& zoneName,
                                                                              const std::string& storedOwner);

    // A stored field as a sort key: numbers and dates by value, texts by their bytes, in that
    // order of kinds.
    struct SortKey {
        int kind = 0;
        double number = 0;
        std::string text;
        auto operator<=>(const SortKey&) const = default;
    };
    // Nothing when the field is missing or of a kind that does not sort.
    static std::optional<SortKey> storedSortKey(const std::string& text, const std::string& key);
    // Ascending, records without the field last.
    static bool sortsBefore(const std::optional<SortKey>& a, const std::optional<SortKey>& b) {
        if (!a || !b) return a && !b;
        return *a < *b;
    }
};

}  // namespace vt::cloud
