// SPDX-License-Identifier: GPL-3.0-or-later
#include "Sync/Store/ScanDelta.h"

#include <algorithm>

namespace vt {

namespace {

// Sorts a scan's entries by the change bits they carry and condenses them into one line of text.
// carrying() copies the matching entries in their order, and count() applies the same test without
// copying. For both, bits of 0 asks for entries with no change at all, which needs its own branch
// because ScanChange::contains(0) is false.
std::vector<ScanEntry> carrying(const std::vector<ScanEntry>& entries, std::int64_t bits) {
    std::vector<ScanEntry> out;
    for (const auto& e : entries)
        if (bits == 0 ? e.changes.isEmpty() : e.changes.contains(bits)) out.push_back(e);
    return out;
}

std::size_t count(const std::vector<ScanEntry>& entries, std::int64_t bits) {
    return static_cast<std::size_t>(std::count_if(entries.begin(), entries.end(), [&](const ScanEntry& e) {
        return bits == 0 ? e.changes.isEmpty() : e.changes.contains(bits);
    }));
}

}  // namespace

std::string ScanDelta::summary() const {
    // Returned before any counting, so entries or deletions held by such a delta are not
    // mentioned.
    if (rootUnavailable) return "root not available — no change, no deletion";
    // An entry with rawValue 5 (1 + 4) adds one to new and one to moved, so the figures can add up
    // to more than entries.size().
    std::string text = "+" + std::to_string(count(entries, ScanChange::newAsset)) + " new, ~" +
                       std::to_string(count(entries, ScanChange::content)) + " content, →" +
                       std::to_string(count(entries, ScanChange::moved)) + " moved, xmp" +
                       std::to_string(count(entries, ScanChange::xmp)) + ", -" + std::to_string(deleted.size()) +
                       " gone";
    // Levels and realigned rows appear only when there are some; the five figures before them are
    // printed even at zero.
    if (const auto tiers = count(entries, ScanChange::tiers); tiers > 0)
        text += ", " + std::to_string(tiers) + " with new levels";
    if (const auto realigned = count(entries, 0); realigned > 0) text += ", " + std::to_string(realigned) + " brought in line";
    if (deletionsSkippedReason) text += " (deletions skipped: " + *deletionsSkippedReason + ")";
    return text;
}

std::vector<ScanEntry> ScanDelta::newEntries() const { return carrying(entries, ScanChange::newAsset); }
std::vector<ScanEntry> ScanDelta::contentEntries() const { return carrying(entries, ScanChange::content); }
std::vector<ScanEntry> ScanDelta::movedEntries() const { return carrying(entries, ScanChange::moved); }
std::vector<ScanEntry> ScanDelta::xmpEntries() const { return carrying(entries, ScanChange::xmp); }
std::vector<ScanEntry> ScanDelta::tierEntries() const { return carrying(entries, ScanChange::tiers); }
std::vector<ScanEntry> ScanDelta::realignedEntries() const { return carrying(entries, 0); }

}  // namespace vt
