// SPDX-License-Identifier: GPL-3.0-or-later
#include "Presets/PresetsStore/RawDevelopPresets.h"

#include "Platform/Files/FileUtil.h"
#include "Platform/Files/Paths.h"
#include "Platform/Foundation/JSON.h"
#include "Platform/Image/ImageDestination.h"
#include "Platform/Text/CaseInsensitiveEquality.h"
#include "Platform/Text/WhitespaceTrimming.h"
#include "Utils/Logging/Log.h"

#include <algorithm>
#include <chrono>
#include <system_error>

namespace vt::RawDevelopPresets {
namespace fs = std::filesystem;

namespace {

// Keeps presets as JSON files in one folder, each with an optional PNG of the same base name
// beside it. The folder itself is the only index: list reads every candidate file afresh, and save
// uses that list to decide between replacing a preset and creating a new file. The preset file is
// always written or removed before its thumbnail, and a thumbnail problem does not make either
// operation fail. Names are shown as stored in the JSON, while file names are a cleaned form of
// them.
std::string asciiLowercased(std::string text) {
    // Only A to Z change, whatever the locale; the unsigned parameter keeps bytes above 127 from
    // being negative in the comparison.
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) {
        return static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    });
    return text;
}

// The error can be ignored because a missing folder shows up later: list comes back empty and the
// write in save reports its own failure.
void createFolder() {
    std::error_code ignored;
    fs::create_directories(folder(), ignored);
}

// The error_code form does not throw; a path that cannot be checked counts as absent.
bool fileExists(const fs::path& path) {
    std::error_code ec;
    return fs::exists(path, ec);
}

// Only the last extension is replaced: "Soft.v2.json" gives "Soft.v2.png".
fs::path thumbnailURLFor(const fs::path& presetURL) {
    fs::path png = presetURL;
    png.replace_extension(".png");
    return png;
}

// A null picture and a failed encoding give the same empty result, which save takes as having no
// thumbnail.
std::optional<std::string> pngData(const platform::Picture& image) {
    if (image.isNull()) return std::nullopt;
    Result<std::string> encoded = platform::ImageDestination::encode(image, platform::ImageFormat::png);
    if (!encoded) return std::nullopt;
    return std::move(*encoded);
}

std::optional<StoredPreset> readPreset(const fs::path& url) {
    Result<std::string> text = platform::readFile(url);
    if (!text) return std::nullopt;
    Result<Value> json = platform::parseJSON(*text);
    if (!json) return std::nullopt;
    Result<StoredPreset> preset = StoredPreset::fromJSONValue(*json);
    if (!preset) return std::nullopt;
    return std::move(*preset);
}

}  // namespace

// Gives nothing when the payload has no JSON form, so that save can stop before it touches the
// file.
std::optional<Value> StoredPreset::jsonValue() const {
    std::optional<Value> payloadJSON = payload.jsonValue();
    if (!payloadJSON) return std::nullopt;
    return Value(Value::Map{{"name", Value(name)}, {"payload", std::move(*payloadJSON)}});
}

// The name must be a text but may be empty here; list is what leaves out presets with an empty
// name. An error from the payload is passed on unchanged.
Result<StoredPreset> StoredPreset::fromJSONValue(const Value& json) {
    const Value* name = json.find("name");
    if (!name || !name->isString()) return Error{EINVAL, "The preset has no name."};
    const Value* payloadJSON = json.find("payload");
    if (!payloadJSON) return Error{EINVAL, "The preset has no settings."};
    Result<RawDevelopClipboard::Payload> payload = RawDevelopClipboard::Payload::fromJSONValue(*payloadJSON);
    if (!payload) return payload.error();
    return StoredPreset{*name->asString(), std::move(*payload)};
}

URL folder() { return platform::Paths::appSupportFolder() / "Presets"; }

// Separators become dashes first, so the name stays a single path component, then outer whitespace
// and leading dots go. "../Warm:1" becomes "..-Warm-1" and ends as "-Warm-1.json"; a name of dots
// alone ends as "Preset.json".
std::string fileName(const std::string& name) {
    std::string joined = name;
    std::replace_if(joined.begin(), joined.end(), [](char c) { return c == '/' || c == '\\' || c == ':'; }, '-');
    std::string result = platform::trimmingWhitespaceAndNewlines(joined);
    while (!result.empty() && result.front() == '.') result.erase(0, 1);
    if (result.empty()) result = "Preset";
    return result + ".json";
}

URL newFileURL(const std::string& name) {
    const std::string file = fileName(name);
    const std::string base = file.substr(0, file.size() - std::string_view(".json").size());
    URL candidate = folder() / file;
    // Counting starts at 2: if "Soft.json" and "Soft-2.json" exist, the result is "Soft-3.json".
    // Two different names that clean to the same file name are kept apart this way.
    for (int count = 2; fileExists(candidate); ++count) candidate = folder() / (base + "-" + std::to_string(count) + ".json");
    return candidate;
}

std::vector<Entry> list() {
    createFolder();
    struct Dated {
        Entry entry;
        Date sortDate;
    };
    std::vector<Dated> found;
    std::error_code ec;
    fs::directory_iterator it(folder(), ec);
    if (ec) return {};
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        if (ec) return {};
        const fs::path url = it->path();
        // Skips the thumbnails and other files, while still accepting an extension such as
        // ".JSON".
        if (asciiLowercased(url.extension().string()) != ".json") continue;
        // A file that cannot be read or decoded, or has no name, is no preset to offer.
        const std::optional<StoredPreset> preset = readPreset(url);
        if (!preset || preset->name.empty()) continue;
        const fs::path thumbnail = thumbnailURLFor(url);
        found.push_back({Entry{preset->name, url, fileExists(thumbnail) ? std::optional<URL>(thumbnail) : std::nullopt},
                         platform::modificationDate(url).value_or(Date::min())});
    }
    // Newest first; presets with equal dates keep the order in which the folder gave them.
    std::stable_sort(found.begin(), found.end(), [](const Dated& a, const Dated& b) { return a.sortDate > b.sortDate; });
    std::vector<Entry> entries;
    entries.reserve(found.size());
    for (Dated& dated : found) entries.push_back(std::move(dated.entry));
    return entries;
}

// Returns true once the preset file is written, even if the thumbnail could not be. A name of
// whitespace alone is refused before anything is touched.
bool save(const std::string& name, const RawDevelopClipboard::Payload& payload, const platform::Picture& image) {
    const std::string trimmedName = platform::trimmingWhitespaceAndNewlines(name);
    if (trimmedName.empty()) return false;
    createFolder();

    // Only listed presets are replaced: an unreadable file is never overwritten, as its
    // content may still be worth rescuing (the new file takes a name not yet taken).
    const std::vector<Entry> existing = list();
    const auto same = std::find_if(existing.begin(), existing.end(), [&](const Entry& entry) {
        return platform::equalIgnoringCase(entry.name, trimmedName);
    });
    // A name that differs only in case replaces the listed preset in its existing file: saving
    // "soft" over "Soft" keeps "Soft.json" but stores the new spelling inside. When several
    // presets match, the most recently modified one is replaced, as the list is sorted that way.
    const URL target = same != existing.end() ? same->url : newFileURL(trimmedName);

    const std::optional<Value> json = StoredPreset{trimmedName, payload}.jsonValue();
    if (!json) {
        VT_BLOG("⚠️ preset save failed for “" + name + "”: the settings cannot be written as JSON");
        return false;
    }
    // On failure the function ends here, so the former thumbnail stays with the former preset.
    if (Status written = platform::atomicWrite(target, platform::toJSON(*json)); !written) {
        VT_BLOG("⚠️ preset save failed for “" + name + "”: " + written.error().message);
        return false;
    }

    const URL thumbnail = thumbnailURLFor(target);
    if (const std::optional<std::string> png = pngData(image)) {
        if (Status written = platform::atomicWrite(thumbnail, *png); !written)
            VT_BLOG("⚠️ preset thumbnail write failed for “" + name + "”: " + written.error().message);
    } else {
        // Without a new picture the old one must go, or a replaced preset would keep showing the
        // look of its former settings.
        std::error_code ignored;
        fs::remove(thumbnail, ignored);
    }
    VT_BLOG("🎛️ preset saved: “" + name + "” → " + target.filename().string() +
            (image.isNull() ? "" : " (+ thumbnail)"));
    return true;
}

void deletePreset(const URL& url) {
    // Only direct children of the presets folder are deleted; both paths are standardized first,
    // so different spellings of the same folder still match.
    if (platform::standardizedPath(url.parent_path()) != platform::standardizedPath(folder())) return;
    const std::string file = url.filename().string();
    std::error_code ec;
    if (!fs::remove(url, ec) || ec) {
        // Removing a file that does not exist returns false without setting an error, so one is
        // filled in to give the log a reason.
        if (!ec) ec = std::make_error_code(std::errc::no_such_file_or_directory);
        VT_BLOG("⚠️ preset delete failed for " + file + ": " + ec.message());
        return;
    }
    std::error_code ignored;
    // The preset may have no thumbnail, so the outcome is ignored.
    fs::remove(thumbnailURLFor(url), ignored);
    VT_BLOG("🎛️ preset deleted: " + file);
}

}  // namespace vt::RawDevelopPresets
