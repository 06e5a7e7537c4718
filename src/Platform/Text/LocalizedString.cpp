// SPDX-License-Identifier: GPL-3.0-or-later
#include "Platform/Text/LocalizedString.h"

#include <mutex>

namespace vt::platform {

namespace {

// One process-wide table behind a mutex serves every text: installTable replaces its contents,
// lookup reads it and falls back to the English default, and format passes the result of lookup to
// substitute.
struct Table {
    std::mutex mutex;
    // The transparent comparator lets find take a string_view without building a string.
    std::map<std::string, std::string, std::less<>> texts;
};

Table& table() {
    static auto* instance = new Table();  // read by log lines written during exit
    return *instance;
}

}  // namespace

std::string LocalizedString::lookup(std::string_view key, std::string_view englishDefault, std::string_view) {
    Table& t = table();
    std::lock_guard lock(t.mutex);
    // An empty translation counts as missing. The text is returned as a copy, since installTable
    // may clear the map once the lock is released.
    if (auto it = t.texts.find(key); it != t.texts.end() && !it->second.empty()) return it->second;
    return std::string(englishDefault);
}

std::string LocalizedString::substitute(std::string_view format, std::string_view argument) {
    std::string text(format);
    // A format without "%@" comes back unchanged.
    if (auto at = text.find("%@"); at != std::string::npos) text.replace(at, 2, argument);
    return text;
}

std::string LocalizedString::format(std::string_view key, std::string_view englishDefault, std::string_view comment,
                                    std::string_view argument) {
    return substitute(lookup(key, englishDefault, comment), argument);
}

void LocalizedString::installTable(std::map<std::string, std::string> texts) {
    Table& t = table();
    std::lock_guard lock(t.mutex);
    t.texts.clear();
    for (auto& [key, text] : texts) t.texts.emplace(key, std::move(text));
}

}  // namespace vt::platform
