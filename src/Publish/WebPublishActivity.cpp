// SPDX-License-Identifier: GPL-3.0-or-later
#include "Publish/WebPublishActivity.h"

#include "Platform/Files/FileUtil.h"

#include <algorithm>

namespace vt {

// Keeps two published values in step while photos upload: the set of paths in flight and the list
// of rows with each photo's phase. A batch goes through begin, then update for each phase, then
// end or endFailed, which share close. Every step matches photos by the text pathOf returns.
// Finished rows stay listed until begin finds nothing in flight. The one instance is never
// deleted, so it outlives every static object that uses it at exit.
WebPublishActivity& WebPublishActivity::shared() {
    static auto* activity = new WebPublishActivity();
    return *activity;
}

std::string WebPublishActivity::pathOf(const std::filesystem::path& url) {
    return platform::standardizedPath(url).string();
}

void WebPublishActivity::begin(const std::vector<std::filesystem::path>& urls) {
    // While a path is still uploading the list is kept, so a second batch adds its rows to the
    // first.
    if (uploadingPaths->empty() && !rows->empty()) rows.set({});
    for (const auto& url : urls) {
        std::string path = pathOf(url);
        if (!uploadingPaths->contains(path)) uploadingPaths.modify([&](auto& paths) { paths.insert(path); });
        bool hasRow = std::any_of(rows->begin(), rows->end(), [&](const Row& row) { return row.path == path; });
        // The rows are searched again for each url, so a photo given twice gets one row.
        if (!hasRow) rows.modify([&](auto& list) { list.push_back(Row{path, url, PublishPhase::waiting()}); });
    }
}

void WebPublishActivity::update(const std::filesystem::path& url, const PublishPhase& phase) {
    std::string path = pathOf(url);
    auto it = std::find_if(rows->begin(), rows->end(), [&](const Row& row) { return row.path == path; });
    if (it == rows->end()) return;
    // The iterator belongs to the read-only view; the index carries the position into the mutable
    // list.
    auto index = static_cast<std::size_t>(it - rows->begin());
    rows.modify([&](auto& list) { list[index].phase = phase; });
}

void WebPublishActivity::end(const std::vector<std::filesystem::path>& urls) { close(urls, PublishPhase::done()); }

void WebPublishActivity::endFailed(const std::vector<std::filesystem::path>& urls, const std::string& message) {
    close(urls, PublishPhase::failed(message));
}

void WebPublishActivity::close(const std::vector<std::filesystem::path>& urls, const PublishPhase& outcome) {
    for (const auto& url : urls) {
        std::string path = pathOf(url);
        if (uploadingPaths->contains(path)) uploadingPaths.modify([&](auto& paths) { paths.erase(path); });
        auto it = std::find_if(rows->begin(), rows->end(), [&](const Row& row) { return row.path == path; });
        if (it == rows->end()) continue;
        auto kind = it->phase.kind;
        // A failed row keeps its own message. With endFailed, a waiting or done row takes the
        // run's message.
        if (kind == PublishPhase::Kind::failed || kind == outcome.kind) continue;
        auto index = static_cast<std::size_t>(it - rows->begin());
        rows.modify([&](auto& list) { list[index].phase = outcome; });
    }
}

}  // namespace vt
