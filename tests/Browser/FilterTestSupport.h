// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Browser/Filters/FilterSelection.h"
#include "Browser/Filters/FilterState.h"
#include "Browser/Neighbours/ImageFactsSource.h"
#include "Metadata/Exif/ImageMetadataReader.h"
#include "Metadata/Model/XMPMetadata.h"
#include "Platform/Defaults/UserDefaults.h"
#include "support/TestEnvironment.h"
#include "support/TimeZoneScope.h"

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace vt::test {

// The EXIF facts of real files, read by the EXIF reader, plus the sidecar orientations a test
// gives and a hook that runs on the reading thread before each read.
class FixtureImageFacts final : public ImageFactsSource {
public:
    using Path = std::filesystem::path;

    std::optional<ImageSortMetadata> cachedMetadata(const Path&) const override { return std::nullopt; }
    void readMetadata(const Path&) override {}
    std::optional<PixelSize> pixelSize(const Path&) const override { return std::nullopt; }

    std::optional<ImageEXIFMetadata> exifMetadata(const Path& url) override {
        std::function<void(const Path&)> hook;
        {
            std::lock_guard guard(mutex_);
            hook = onRead_;
        }
        if (hook) hook(url);
        return ImageMetadataReader::readImageProperties(url);
    }
    std::optional<XMPOrientation> sidecarOrientation(const Path& url) override {
        std::lock_guard guard(mutex_);
        const auto found = sidecarOrientations_.find(url);
        if (found == sidecarOrientations_.end()) return std::nullopt;
        return found->second;
    }

    void setSidecarOrientation(const Path& url, XMPOrientation orientation) {
        std::lock_guard guard(mutex_);
        sidecarOrientations_[url] = orientation;
    }
    void setOnRead(std::function<void(const Path&)> hook) {
        std::lock_guard guard(mutex_);
        onRead_ = std::move(hook);
    }

private:
    std::mutex mutex_;
    std::map<Path, XMPOrientation> sidecarOrientations_;
    std::function<void(const Path&)> onRead_;
};

// Installs the fixture reader for the life of the object.
class FixtureFactsScope {
public:
    FixtureFactsScope() : facts_(std::make_shared<FixtureImageFacts>()) { ImageFactsSource::install(facts_); }
    ~FixtureFactsScope() { ImageFactsSource::install(nullptr); }
    FixtureImageFacts* operator->() { return facts_.get(); }

private:
    std::shared_ptr<FixtureImageFacts> facts_;
};

// Copies a fixture (path below the fixtures folder) to `to`, creating folders.
inline std::filesystem::path copyFixture(const std::string& fixture, const std::filesystem::path& to) {
    std::filesystem::create_directories(to.parent_path());
    std::filesystem::copy_file(fixturesDir() / fixture, to, std::filesystem::copy_options::overwrite_existing);
    return to;
}

// XMP whose basic section holds the rating and label given; no basic section at all when
// `withBasic` is false.
inline XMPMetadata xmp(std::optional<std::int64_t> rating, std::optional<std::string> label = std::nullopt,
                       bool withBasic = true) {
    XMPMetadata metadata;
    if (withBasic) {
        metadata.basic = BasicXMPMetadata{};
        metadata.basic->rating = rating;
        metadata.basic->label = std::move(label);
    }
    return metadata;
}

// An instant given as wall-clock time in the current time zone.
inline Date localTime(int year, int month, int day, int hour, int minute) {
    std::tm tm{};
    tm.tm_year = year - 1900;
    tm.tm_mon = month - 1;
    tm.tm_mday = day;
    tm.tm_hour = hour;
    tm.tm_min = minute;
    tm.tm_isdst = -1;
    return Date(std::chrono::seconds(std::mktime(&tm)));
}

// Rows selected by name in a filter state of its own, read back as the matcher sees them.
struct SelectedRows {
    std::vector<std::string> fileTypes{};
    std::vector<std::string> datesCreated{};
    std::vector<std::string> datesModified{};
    std::vector<std::string> orientations{};
    std::vector<std::string> aspectRatios{};
    std::vector<std::string> colorModes{};
    std::vector<std::string> colorProfiles{};
    std::vector<std::string> colorLabels{};
    std::vector<std::int64_t> ratings{};

    FilterSelection selection() const {
        platform::UserDefaults defaults("filters.rows", scratchRoot());
        auto state = FilterState::make(defaults);
        auto named = [](const std::vector<std::string>& names, auto& list) {
            using Row = typename std::decay_t<decltype(list.get())>::value_type;
            std::vector<Row> rows;
            for (const auto& name : names) {
                Row row{};
                row.id = UUID::random();
                row.name = name;
                row.count = 1;
                row.isSelected = true;
                rows.push_back(row);
            }
            list.set(std::move(rows));
        };
        named(fileTypes, state->fileTypes());
        named(datesCreated, state->dateCreatedFilters());
        named(datesModified, state->dateModifiedFilters());
        named(orientations, state->orientationFilters());
        named(aspectRatios, state->aspectRatioFilters());
        named(colorModes, state->colorModeFilters());
        named(colorProfiles, state->colorProfileFilters());
        named(colorLabels, state->colorLabelFilters());
        std::vector<RatingFilter> ratingRows;
        for (const auto rating : ratings) ratingRows.push_back({UUID::random(), rating, 1, true});
        state->ratingFilters().set(std::move(ratingRows));
        return FilterSelection::of(*state);
    }
};

}  // namespace vt::test
