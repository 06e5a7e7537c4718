// SPDX-License-Identifier: GPL-3.0-or-later
#include "Browser/Sort/GridSort.h"

#include "Browser/Neighbours/ImageFactsSource.h"

#include <algorithm>
#include <cstdint>
#include <numeric>

namespace vt {

namespace {

// What the comparison needs of one entry under one key, packed so that a comparison reads a
// few words and never collates: the key's value as a number (dates, size, rating, label
// rank) or a collation key (name, kind).
struct SortRecord {
    // Main key when sorting by name, and the tie-break under the other keys.
    std::string nameKey;
    // Borrowed, not owned. Set only under the fileType key and null otherwise; precedes
    // dereferences it only for that key.
    const std::string* typeKey = nullptr;
    std::int64_t value = 0;
    // Index in the input: the last tie-break, and the way back from a sorted record to its item.
    std::size_t position = 0;
    bool isFolder = false;
    bool missing = false;
};

// Reduces the facts to what one key needs. The record may only be compared under an order with
// that same key, since another would read an unset value or a null typeKey.
SortRecord makeRecord(GridSortFacts&& facts, std::size_t position, GridSortKey key) {
    SortRecord record;
    record.isFolder = facts.isFolder;
    record.missing = facts.isMissing(key);
    record.position = position;
    switch (key) {
        case GridSortKey::name: break;
        case GridSortKey::captureDate:
            if (facts.captureDate) record.value = facts.captureDate->time_since_epoch().count();
            break;
        case GridSortKey::dateModified:
            if (facts.dateModified) record.value = facts.dateModified->time_since_epoch().count();
            break;
        // An absent number becomes 0, but precedes does not read it when the record is flagged
        // missing.
        case GridSortKey::fileSize: record.value = facts.fileSize.value_or(0); break;
        case GridSortKey::rating: record.value = facts.rating.value_or(0); break;
        case GridSortKey::colorLabel: record.value = colorLabelRank(facts.label); break;
        case GridSortKey::fileType: record.typeKey = &detail::fileTypeCollationKey(facts.fileType); break;
    }
    // Moved out last, after isMissing and the switch have read the facts.
    record.nameKey = std::move(facts.nameSortKey);
    return record;
}

template <class T>
int threeWay(const T& a, const T& b) {
    // Compares instead of subtracting, as a difference of two 64-bit values could overflow.
    return a < b ? -1 : (b < a ? 1 : 0);
}

// The steps of gridSortPrecedes, on records.
bool precedes(const SortRecord& a, const SortRecord& b, const GridSortOrder& order) {
    // Tested before the direction is considered, so folders lead in descending order too.
    if (order.foldersFirst && a.isFolder != b.isFolder) return a.isFolder;
    // Entries without a value go last in both directions: ratings 5, none, 3 become 3, 5, none
    // ascending and 5, 3, none descending.
    if (a.missing != b.missing) return b.missing;
    if (!a.missing) {
        int byKey = 0;
        if (order.key == GridSortKey::name)
            byKey = a.nameKey.compare(b.nameKey);
        else if (order.key == GridSortKey::fileType)
            byKey = a.typeKey->compare(*b.typeKey);
        else
            byKey = threeWay(a.value, b.value);
        // Only this step follows the direction; ties below are broken by ascending name either
        // way.
        if (byKey != 0) return order.ascending ? byKey < 0 : byKey > 0;
    }
    const int byName = a.nameKey.compare(b.nameKey);
    if (byName != 0) return byName < 0;
    // Positions differ within one list, so no two entries compare equal and the result is fully
    // determined.
    return a.position < b.position;
}

}  // namespace

// Copies the facts because makeRecord consumes them. Both records are rebuilt on each call, which
// makes this dearer than sorting prepared records.
bool gridSortPrecedes(const GridSortEntry& a, const GridSortEntry& b, const GridSortOrder& order) {
    return precedes(makeRecord(GridSortFacts(a.facts), a.position, order.key),
                    makeRecord(GridSortFacts(b.facts), b.position, order.key), order);
}

// Builds one record per item, sorts the records and then moves the items into that order, so facts
// are gathered once per item rather than at each comparison.
std::vector<BrowserItem> sortBrowserItems(std::vector<BrowserItem> items, const GridSortOrder& order) {
    if (items.size() < 2) return items;
    const auto imageFacts = ImageFactsSource::current();
    std::vector<SortRecord> records;
    records.reserve(items.size());
    for (std::size_t i = 0; i < items.size(); ++i)
        records.push_back(makeRecord(sortFacts(items[i], *imageFacts), i, order.key));

    // The comparison is total, so the sorting method does not change the result.
    std::stable_sort(records.begin(), records.end(),
                     [&](const SortRecord& a, const SortRecord& b) { return precedes(a, b, order); });

    std::vector<BrowserItem> sorted;
    sorted.reserve(items.size());
    // Each position occurs in exactly one record, so no item is moved from twice.
    for (const auto& record : records) sorted.push_back(std::move(items[record.position]));
    return sorted;
}

// Wraps the images as browser items to share the same ordering, then unwraps them.
std::vector<ImageFile> sortImageFiles(std::vector<ImageFile> images, const GridSortOrder& order) {
    std::vector<BrowserItem> items;
    items.reserve(images.size());
    for (ImageFile& image : images) items.push_back(BrowserItem::image(std::move(image)));
    items = sortBrowserItems(std::move(items), order);
    images.clear();
    // The dereference relies on each item having been made from an image above.
    for (BrowserItem& item : items) images.push_back(std::move(*item.imageFile()));
    return images;
}

}  // namespace vt
