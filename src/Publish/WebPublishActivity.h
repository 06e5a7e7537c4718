// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Platform/Observable/Published.h"
#include "Publish/PublishValues.h"

#include <filesystem>
#include <set>
#include <string>
#include <vector>

namespace vt {

// Uploads to the public web as they happen: which photos are uploading now (the grid makes
// their cells blink) and one row per photo of the current batch (the publish tab lists them).
// Main thread only.
class WebPublishActivity {
public:
    struct Row {
        std::string path;  // standardized; at most one row per path
        std::filesystem::path url;  // as the writer gave it
        PublishPhase phase;
        bool operator==(const Row&) const = default;
    };

    static WebPublishActivity& shared();

    platform::Published<std::set<std::string>> uploadingPaths;
    platform::Published<std::vector<Row>> rows;

    // Opens a batch; a batch begun after every earlier upload ended starts a clean list.
    void begin(const std::vector<std::filesystem::path>& urls);
    void update(const std::filesystem::path& url, const PublishPhase& phase);
    // The photos stop uploading; their rows become done unless they failed.
    void end(const std::vector<std::filesystem::path>& urls);
    // The photos stop uploading because their publication failed as a whole. A failed run is
    // rolled back, so a photo whose upload had finished is not online either: every row that
    // has not failed on its own shows the run's failure.
    void endFailed(const std::vector<std::filesystem::path>& urls, const std::string& message);

    static std::string pathOf(const std::filesystem::path& url);

private:
    void close(const std::vector<std::filesystem::path>& urls, const PublishPhase& outcome);
};

}  // namespace vt
