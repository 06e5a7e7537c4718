// SPDX-License-Identifier: GPL-3.0-or-later
#include "Sync/Downstream/ResetTombstones.h"

#include "Platform/Defaults/UserDefaults.h"
#include "Platform/Dispatch/Clock.h"
#include "Platform/Dispatch/NoDestructor.h"
#include "Platform/Files/FileUtil.h"

#include <map>
#include <mutex>
#include <string>

namespace vt {
namespace {

// Remembers when each photo was last reset, for a limited lifetime, in a map that is mirrored to
// the user defaults. Every public method takes the lock, loads the stored entries on first use and
// then works on the map. A change writes the whole map back, while a lookup that finds a fresh
// entry or none writes nothing.
struct Table {
    std::mutex lock;
    bool loaded = false;
    std::map<std::string, Date> entries;
};

Table& table() {
    static platform::detail::NoDestructor<Table> instance;
    return *instance;
}

// Keyed like every other per-photo table: the standardized path, symbolic links kept.
std::string keyOf(const std::filesystem::path& image) { return platform::standardizedPath(image).string(); }

// Lock held. Values that are not dates are dropped.
void loadIfNeeded(Table& t) {
    if (t.loaded) return;
    // Set before reading, so that having nothing stored also counts as loaded and is not looked up
    // again on each call.
    t.loaded = true;
    t.entries.clear();
    const auto stored = platform::UserDefaults::standard().dictionary(ResetTombstones::defaultsKey);
    if (!stored) return;
    for (const auto& [path, value] : *stored)
        if (auto date = value.asDate()) t.entries.emplace(path, *date);
}

// Lock held.
void save(const Table& t) {
    ValueMap stored;
    for (const auto& [path, date] : t.entries) stored.emplace(path, Value(date));
    platform::UserDefaults::standard().set(ResetTombstones::defaultsKey, Value(std::move(stored)));
}

}  // namespace

std::optional<Date> ResetTombstones::date(const std::filesystem::path& image) {
    Table& t = table();
    std::lock_guard guard(t.lock);
    loadIfNeeded(t);
    const auto found = t.entries.find(keyOf(image));
    if (found == t.entries.end()) return std::nullopt;
    // A date in the future (a clock set back since) counts as fresh.
    if (platform::Clock::current().now() - found->second < lifetime) return found->second;
    // An expired entry is removed by the lookup that finds it, and the removal is saved at once.
    t.entries.erase(found);
    save(t);
    return std::nullopt;
}

void ResetTombstones::record(const std::filesystem::path& image) {
    Table& t = table();
    std::lock_guard guard(t.lock);
    loadIfNeeded(t);
    const Date now = platform::Clock::current().now();
    // A second reset of the same photo replaces the date, so its lifetime starts again.
    t.entries.insert_or_assign(keyOf(image), now);
    // Also drops the expired entries of other photos, so the table does not keep growing. An entry
    // exactly one lifetime old goes, in line with the strict comparison in date.
    std::erase_if(t.entries, [&](const auto& entry) { return !(entry.second > now - lifetime); });
    save(t);
}

void ResetTombstones::clear(const std::filesystem::path& image) {
    Table& t = table();
    std::lock_guard guard(t.lock);
    loadIfNeeded(t);
    if (t.entries.erase(keyOf(image)) > 0) save(t);
}

void ResetTombstones::forgetLoadedTableForTesting() {
    Table& t = table();
    std::lock_guard guard(t.lock);
    // The stored defaults stay as they are, so the next call loads them afresh.
    t.loaded = false;
    t.entries.clear();
}

}  // namespace vt
