// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Platform/Foundation/Value.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vt {

// A report read back from its outbox file.
struct FeedbackOutboxReport {
    double id = 0;
    std::string body;  // the payload alone, as compact JSON
};

// The report files of the outbox folder: one compact JSON object per report, named so that
// plain text order is submission order. Only the user may read them (folder 0700, files
// 0600): reports carry logs and photos. Plain file work, meant for the outbox's io queue.
class FeedbackOutboxStore {
public:
    // Gives the folder above "feedback-outbox", or nothing when there is none; by default
    // Application Support/Plumbrook, resolved at each use.
    using BaseFolder = std::function<std::optional<std::filesystem::path>()>;

    explicit FeedbackOutboxStore(BaseFolder baseFolder = {});

    // The outbox folder, created (0700) when missing; a failure to create is not reported
    // here, writes into it fail instead.
    std::optional<std::filesystem::path> folder() const;

    // Writes {"attempts":0,"enqueuedAt":…,"id":…,"payload":…} atomically; false on failure.
    bool write(const ValueMap& payload, double id, std::int64_t enqueuedAtMs) const;
    // The files whose extension is exactly "json", by name; empty on any failure.
    std::vector<std::filesystem::path> list() const;
    // Nothing when the file cannot be read, is not JSON, not an object, or has no object
    // "payload". A missing or non-numeric "id" reads as 0.
    std::optional<FeedbackOutboxReport> read(const std::filesystem::path& file) const;
    // Failures are ignored: a file that stays is simply tried again.
    void remove(const std::filesystem::path& file) const;

    // "%015" PRId64 "-%.0f-" + random + ".json", in the C locale.
    static std::string fileName(std::int64_t enqueuedAtMs, double id, std::string_view random8);

private:
    BaseFolder baseFolder_;
};

}  // namespace vt
