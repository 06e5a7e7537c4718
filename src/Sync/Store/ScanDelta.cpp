// SPDX-License-Identifier: GPL-3.0-or-later
#include "Sync/Store/ScanDelta.h"

#include <algorithm>

namespace vt {

namespace {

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
    if (rootUnavailable) return "radice non disponibile — nessuna modifica, nessuna cancellazione";
    std::string text = "+" + std::to_string(count(entries, ScanChange::newAsset)) + " nuove, ~" +
                       std::to_string(count(entries, ScanChange::content)) + " contenuto, →" +
                       std::to_string(count(entries, ScanChange::moved)) + " spostate, xmp" +
                       std::to_string(count(entries, ScanChange::xmp)) + ", -" + std::to_string(deleted.size()) +
                       " sparite";
    if (const auto tiers = count(entries, ScanChange::tiers); tiers > 0)
        text += ", " + std::to_string(tiers) + " con livelli nuovi";
    if (const auto realigned = count(entries, 0); realigned > 0) text += ", " + std::to_string(realigned) + " riallineate";
    if (deletionsSkippedReason) text += " (cancellazioni saltate: " + *deletionsSkippedReason + ")";
    return text;
}

std::vector<ScanEntry> ScanDelta::newEntries() const { return carrying(entries, ScanChange::newAsset); }
std::vector<ScanEntry> ScanDelta::contentEntries() const { return carrying(entries, ScanChange::content); }
std::vector<ScanEntry> ScanDelta::movedEntries() const { return carrying(entries, ScanChange::moved); }
std::vector<ScanEntry> ScanDelta::xmpEntries() const { return carrying(entries, ScanChange::xmp); }
std::vector<ScanEntry> ScanDelta::tierEntries() const { return carrying(entries, ScanChange::tiers); }
std::vector<ScanEntry> ScanDelta::realignedEntries() const { return carrying(entries, 0); }

}  // namespace vt
