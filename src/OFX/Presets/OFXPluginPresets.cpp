// SPDX-License-Identifier: GPL-3.0-or-later
#include "OFX/Presets/OFXPluginPresets.h"

#include "Platform/Files/FileUtil.h"
#include "Platform/Files/Paths.h"
#include "Platform/Foundation/JSON.h"
#include "Platform/Image/ImageDestination.h"
#include "Platform/Image/ImageSource.h"
#include "Platform/Text/LocalizedStandardCompare.h"
#include "Utils/Logging/Log.h"

#include <algorithm>
#include <cmath>
#include <system_error>

namespace vt::OFXPluginPresets {

namespace fs = std::filesystem;

namespace {

// Stores parameter overrides as JSON files, in one folder per plug-in identifier, with an optional
// PNG of the same base name beside each. save looks for a preset of the same name through list and
// asks newPresetURL for a file when there is none. list and load both read through decode, which
// rejects a file as a whole if a part it needs is malformed. The name shown comes from the JSON,
// not from the file name.
bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

std::string trimmed(std::string_view text) {
    while (!text.empty() && isSpace(text.front())) text.remove_prefix(1);
    while (!text.empty() && isSpace(text.back())) text.remove_suffix(1);
    return std::string(text);
}

// Lowers A to Z only, so letters such as É and é still count as different when save compares
// names.
std::string lowercased(std::string_view text) {
    std::string lower(text);
    for (char& c : lower)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return lower;
}

// Only the last extension changes: "v1.2.json" becomes "v1.2.png". The path is taken by value, so
// the caller's stays as it was.
fs::path withExtension(fs::path path, const char* extension) { return path.replace_extension(extension); }

// One element of an "overrides" array: texts stay texts, booleans and integral numbers
// become integers, other numbers reals; anything else makes the file unreadable.
std::optional<Value> storedValue(const Value& element) {
    if (element.isString()) return element;
    if (const auto b = element.asBool()) return Value(std::int64_t{*b ? 1 : 0});
    if (element.isInteger()) return element;
    if (element.isDouble()) {
        const double x = *element.asDouble();
        // A real 2.0 becomes the integer 2, while 0.5 stays real. The bound lies below 2^63, about
        // 9.223e18, because converting a double beyond the 64-bit range is undefined.
        if (std::isfinite(x) && x == std::trunc(x) && std::fabs(x) < 9.2e18) return Value(static_cast<std::int64_t>(x));
        return element;
    }
    return std::nullopt;
}

struct StoredPreset {
    std::string name;
    ValueMap overrides;
};

Result<StoredPreset> decode(const fs::path& url) {
    auto bytes = platform::readFile(url);
    if (!bytes) return bytes.error();
    auto json = platform::parseJSON(*bytes);
    if (!json) return json.error();
    const Value* name = json->find("name");
    const Value* overrides = json->find("overrides");
    const Value* identifier = json->find("pluginIdentifier");
    // All three keys are required with the right type, although the identifier's value is not kept
    // in the result.
    if (!name || !name->isString() || !overrides || !overrides->isMap() || !identifier || !identifier->isString())
        return Error{EINVAL, "missing key"};
    StoredPreset preset{*name->asString(), {}};
    for (const auto& [parameter, values] : *overrides->asMap()) {
        const ValueArray* array = values.asArray();
        if (!array) return Error{EINVAL, "not an array"};
        ValueArray converted;
        for (const Value& element : *array) {
            auto value = storedValue(element);
            // One bad element rejects the whole file, so a preset is never returned in part.
            if (!value) return Error{EINVAL, "not an OFX parameter value"};
            converted.push_back(std::move(*value));
        }
        preset.overrides.emplace(parameter, std::move(converted));
    }
    return preset;
}

// A caller's value as stored: texts, reals and integers as such, anything else as its
// JSON text.
Value overrideOf(const Value& value) {
    if (value.isString() || value.isDouble() || value.isInteger()) return value;
    if (const auto b = value.asBool()) return Value(std::int64_t{*b ? 1 : 0});
    // A map or an array is saved as its JSON text and therefore comes back from load as a text.
    return Value(platform::toJSON(value, {.pretty = false}));
}

}  // namespace

fs::path presetsRoot() { return platform::Paths::appSupportFolder() / "OFXPresets"; }

fs::path pluginFolder(std::string_view identifier) { return presetsRoot() / fileNameComponent(identifier, "Plugin"); }

// The steps run in this order: separators become "-", outer whitespace goes, then leading dots. "
// ../a:b" turns into "-a-b", and ".." becomes empty and gives the fallback, so the result cannot
// name a parent folder.
std::string fileNameComponent(std::string_view text, std::string_view fallback) {
    std::string component(text);
    std::replace_if(component.begin(), component.end(), [](char c) { return c == '/' || c == '\\' || c == ':'; }, '-');
    component = trimmed(component);
    const auto firstNonDot = component.find_first_not_of('.');
    component.erase(0, firstNonDot == std::string::npos ? component.size() : firstNonDot);
    return component.empty() ? std::string(fallback) : component;
}

fs::path newPresetURL(std::string_view name, std::string_view identifier) {
    const std::string base = fileNameComponent(name, "Preset");
    const fs::path folder = pluginFolder(identifier);
    std::error_code error;
    fs::path candidate = folder / (base + ".json");
    // With look.json and look-2.json present the result is look-3.json. The file is only named
    // here, not created.
    for (int n = 2; fs::exists(candidate, error); ++n) candidate = folder / (base + "-" + std::to_string(n) + ".json");
    return candidate;
}

std::vector<ListRecord> list(std::string_view identifier) {
    std::vector<ListRecord> records;
    std::error_code error;
    fs::directory_iterator entries(pluginFolder(identifier), error);
    // A plug-in without a preset folder, as before its first save, simply has an empty list.
    if (error) return records;
    for (const fs::directory_entry& entry : entries) {
        const fs::path url = entry.path();
        if (platform::lowercaseExtension(url) != "json") continue;
        auto preset = decode(url);
        // Unreadable and unnamed files are left out without a log line.
        if (!preset || preset->name.empty()) continue;
        const fs::path thumbnail = withExtension(url, ".png");
        records.push_back({preset->name, url, fs::exists(thumbnail, error) ? std::optional(thumbnail) : std::nullopt});
    }
    // The sort key is computed once per record rather than at each comparison, and the stable sort
    // leaves records with equal keys in directory order.
    std::vector<std::pair<std::string, ListRecord>> keyed;
    for (ListRecord& record : records) keyed.emplace_back(platform::localizedStandardSortKey(record.name), std::move(record));
    std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    records.clear();
    for (auto& [key, record] : keyed) records.push_back(std::move(record));
    return records;
}

bool save(std::string_view identifier, std::string_view name, const ValueMap& values, const platform::Picture* thumbnail) {
    const std::string presetName = trimmed(name);
    if (presetName.empty()) return false;
    const fs::path folder = pluginFolder(identifier);
    std::error_code ignored;
    fs::create_directories(folder, ignored);

    fs::path url;
    const std::string lowerName = lowercased(presetName);
    // The comparison uses the name inside each file and ignores ASCII case: saving "Look" when
    // "look" exists overwrites that file, which then holds the new spelling. If several match, the
    // first in list order is taken.
    for (const ListRecord& record : list(identifier))
        if (lowercased(record.name) == lowerName) {
            url = record.url;
            break;
        }
    if (url.empty()) url = newPresetURL(presetName, identifier);

    ValueMap overrides;
    for (const auto& [parameter, value] : values) {
        ValueArray converted;
        // A value that is not an array is stored as an empty list, because decode accepts nothing
        // but arrays here.
        if (const ValueArray* array = value.asArray())
            for (const Value& element : *array) converted.push_back(overrideOf(element));
        overrides.emplace(parameter, std::move(converted));
    }
    // Counted now for the final log line, as overrides is moved from just below.
    const std::size_t count = overrides.size();
    const Value document(ValueMap{{"name", presetName},
                                  {"overrides", std::move(overrides)},
                                  {"pluginIdentifier", std::string(identifier)}});
    // The preset goes first: if this write fails, the old thumbnail is still untouched. A
    // thumbnail that cannot be written is only logged, and save still returns true.
    if (const Status written = platform::atomicWrite(url, platform::toJSON(document)); !written) {
        VT_BLOG("⚠️ OFX preset save failed for “" + presetName + "”: " + written.error().message);
        return false;
    }

    const fs::path thumbnailURL = withExtension(url, ".png");
    // No picture and a failed encoding end alike, with png empty.
    const std::optional<std::string> png = thumbnail ? pngData(*thumbnail) : std::nullopt;
    if (png) {
        if (const Status written = platform::atomicWrite(thumbnailURL, *png); !written)
            VT_BLOG("⚠️ OFX preset thumbnail write failed for “" + presetName + "”: " + written.error().message);
    } else {
        fs::remove(thumbnailURL, ignored);  // an overwritten preset loses its old thumbnail
    }
    VT_BLOG("🎛️ OFX preset saved: “" + presetName + "” (" + std::to_string(count) + " params) → " +
            platform::lastPathComponent(folder) + "/" + platform::lastPathComponent(url) +
            (thumbnail ? " (+ thumbnail)" : ""));
    return true;
}

std::optional<ValueMap> load(const fs::path& url) {
    auto preset = decode(url);
    if (!preset) {
        VT_BLOG("⚠️ OFX preset unreadable: " + platform::lastPathComponent(url));
        return std::nullopt;
    }
    return std::move(preset->overrides);
}

void remove(const fs::path& url) {
    // The file must sit exactly one plug-in folder below the root, as in
    // OFXPresets/<plug-in>/look.json; any other path is ignored without a log line.
    if (platform::standardizedPath(url.parent_path().parent_path()) != platform::standardizedPath(presetsRoot())) return;
    if (platform::lowercaseExtension(url) != "json") return;
    std::error_code error;
    if (!fs::remove(url, error)) {
        // fs::remove returns false with no error when the file did not exist, so one is set to
        // give the log a message.
        if (!error) error = std::make_error_code(std::errc::no_such_file_or_directory);
        VT_BLOG("⚠️ OFX preset delete failed for " + platform::lastPathComponent(url) + ": " +
                error.message());
        return;
    }
    // The result is ignored, since a preset may have no thumbnail.
    fs::remove(withExtension(url, ".png"), error);
    VT_BLOG("🎛️ OFX preset deleted: " + platform::lastPathComponent(url));
}

std::optional<std::string> pngData(const platform::Picture& picture) {
    auto bytes = platform::ImageDestination::encode(picture, platform::ImageFormat::png);
    if (!bytes) return std::nullopt;
    return std::move(*bytes);
}

std::optional<MenuThumbnail> menuThumbnailImage(const fs::path& url, int height) {
    auto source = platform::ImageSource::open(url);
    if (!source) return std::nullopt;
    auto picture = source->decode(true);
    if (!picture || picture->width() < 1 || picture->height() < 1) return std::nullopt;
    // The width keeps the picture's proportions: 1920 by 1080 at height 64 gives 113.8, rounded to
    // 114. The picture itself is not resized here, and a very narrow one still gets a width of at
    // least 1.
    const double width = std::round(static_cast<double>(height) * picture->width() / picture->height());
    MenuThumbnail thumbnail{std::move(*picture), std::max(1, static_cast<int>(width)), height};
    return thumbnail;
}

}  // namespace vt::OFXPluginPresets
