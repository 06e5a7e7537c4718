// SPDX-License-Identifier: GPL-3.0-or-later
#include "GalleryServer/GalleryPage.h"

#include "Cloud/Values/Asset.h"
#include "GalleryServer/HTMLEscape.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <optional>

namespace vt::gallery::GalleryPage {

using cloud::Record;

namespace {

// Builds the gallery's HTML page, the message for a gallery that is gone, and the stylesheet that
// both link to. The page works without scripts: a thumbnail links to "#p-" plus the record name,
// the :target rule shows the section with that id, and the close link goes to "#", which hides it
// again. render() keeps the photos in the order it gets them, so sortBySortOrder() has to run
// before it. The small helpers treat a field that get() does not find as absent.
std::string text(const Record& record, const char* key) {
    const std::string* value = record.get<std::string>(key);
    return value ? *value : std::string();
}

bool hasAsset(const Record& record, const char* key) { return record.get<cloud::Asset>(key) != nullptr; }

// Optional, so that a missing number stays different from a stored 0.
std::optional<std::int64_t> integer(const Record& record, const char* key) {
    const std::int64_t* value = record.get<std::int64_t>(key);
    return value ? std::optional<std::int64_t>(*value) : std::nullopt;
}

// "2024-05-01 14:03 UTC": the page does not know the viewer's time zone.
std::string captureText(const Date& date) {
    const std::time_t seconds = std::chrono::system_clock::to_time_t(date);
    std::tm parts{};
    // gmtime_r fills the caller's own struct, so threads do not share a buffer. It gives null when
    // the year does not fit, and the text is then empty.
    if (!::gmtime_r(&seconds, &parts)) return {};
    char buffer[80];
    // tm_year counts from 1900 and tm_mon from 0, so 124 and 4 print as 2024-05.
    std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02d %02d:%02d UTC", parts.tm_year + 1900, parts.tm_mon + 1, parts.tm_mday,
                  parts.tm_hour, parts.tm_min);
    return buffer;
}

}  // namespace

// Sorts by ascending sortOrder, with photos that have none at the end and ties in their old order.
// The keys 3, none, 1, 1 at indexes 0 to 3 give the index order 2, 3, 0, 1.
void sortBySortOrder(std::vector<Record>& photos) {
    // Keys are sorted, and each record moved once: records are heavy to shuffle.
    std::vector<std::pair<std::optional<std::int64_t>, std::size_t>> keys;
    keys.reserve(photos.size());
    for (std::size_t i = 0; i < photos.size(); ++i) keys.emplace_back(integer(photos[i], "sortOrder"), i);
    std::stable_sort(keys.begin(), keys.end(), [](const auto& a, const auto& b) {
        // With a key missing, a comes first only if it is b that lacks one. Two missing keys are
        // equal, which the strict ordering that stable_sort needs requires.
        if (!a.first || !b.first) return a.first.has_value() && !b.first.has_value();
        return *a.first < *b.first;
    });
    std::vector<Record> sorted;
    sorted.reserve(photos.size());
    // Each index occurs once in keys, so no record is moved from twice.
    for (const auto& key : keys) sorted.push_back(std::move(photos[key.second]));
    photos = std::move(sorted);
}

// Goes through the photos twice, first for the grid and then for the full-size sections. Titles
// and file names are escaped as they are read from the record, so the variables that hold them are
// put into text and attributes as they are; escaping them again would show entities to the viewer.
std::string render(const std::string& galleryName, const Record& gallery, const std::vector<Record>& photos,
                   cloud::Environment environment, const std::string& baseAddress) {
    // Record names are checked UUIDs, but everything that reaches the page is escaped alike.
    const std::string envQuery = environment == cloud::Environment::development ? "?env=development" : "";
    // The address is relative and resolves below /gallery/, where the page is served. Thumb of
    // record R in development becomes asset/R/thumb?env=development.
    auto assetURL = [&](const std::string& record, const char* field) {
        return htmlEscaped("asset/" + record + "/" + field + envQuery);
    };
    const std::string title = htmlEscaped(text(gallery, "title"));
    const std::size_t count = photos.size();
    std::string html;
    // Only an estimate that saves reallocations; the string still grows when names are long.
    html.reserve(1024 + photos.size() * 900);
    html += "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
            "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n";
    html += "<title>" + title + "</title>\n";
    html += "<meta property=\"og:title\" content=\"" + title + "\">\n<meta property=\"og:type\" content=\"website\">\n";
    // Link previews are fetched by other sites, so this address has to be absolute, unlike those
    // in the page. baseAddress must not end in a slash, since the path added to it starts with
    // one.
    if (hasAsset(gallery, "coverThumb"))
        html += "<meta property=\"og:image\" content=\"" +
                htmlEscaped(baseAddress + "/gallery/asset/" + galleryName + "/coverThumb" + envQuery) + "\">\n";
    html += "<link rel=\"stylesheet\" href=\"gallery.css\">\n</head>\n<body>\n<header>\n";
    html += "<h1>" + title + "</h1>\n";
    html += "<p class=\"count\">" + std::to_string(count) + (count == 1 ? " photo" : " photos") + "</p>\n</header>\n";
    html += "<main class=\"grid\">\n";
    for (const Record& photo : photos) {
        const std::string& name = photo.recordID().recordName;
        const std::string file = htmlEscaped(text(photo, "filename"));
        html += "<a class=\"cell\" href=\"#p-" + htmlEscaped(name) + "\"><img src=\"" + assetURL(name, "thumb") + "\"";
        // A cell is 256 CSS pixels wide, so an ordinary screen can take thumb256 and a
        // double-density screen the 512-wide thumb. Without thumb256 the src alone is used.
        if (hasAsset(photo, "thumb256"))
            html += " srcset=\"" + assetURL(name, "thumb256") + " 256w, " + assetURL(name, "thumb") + " 512w\" sizes=\"256px\"";
        html += " alt=\"" + file + "\" loading=\"lazy\"></a>\n";
    }
    html += "</main>\n";
    for (const Record& photo : photos) {
        const std::string& name = photo.recordID().recordName;
        // Takes the largest preview the photo has: image2048, then image1024. "image" is the last
        // choice and is named without checking that the field exists.
        const char* full = hasAsset(photo, "image2048") ? "image2048" : hasAsset(photo, "image1024") ? "image1024" : "image";
        const std::string file = htmlEscaped(text(photo, "filename"));
        // The id must match the href written in the grid, or a click on the thumbnail opens
        // nothing.
        html += "<section class=\"full\" id=\"p-" + htmlEscaped(name) + "\">\n<a class=\"close\" href=\"#\">&times;</a>\n";
        html += "<img src=\"" + assetURL(name, full) + "\" alt=\"" + file + "\" loading=\"lazy\">\n";
        html += "<p class=\"caption\"><span class=\"file\">" + file + "</span>";
        // Photos without a capture date get a caption with the file name only.
        if (const Date* date = photo.get<Date>("captureDate")) html += " <time>" + htmlEscaped(captureText(*date)) + "</time>";
        html += "</p>\n</section>\n";
    }
    html += "</body>\n</html>\n";
    return html;
}

// Fixed text, so there is nothing to escape. The relative stylesheet link needs this page to be
// served below /gallery/ as well.
std::string goneMessage() {
    return "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n<title>This gallery no longer exists</title>\n"
           "<link rel=\"stylesheet\" href=\"gallery.css\">\n</head>\n<body>\n<p class=\"gone\">This gallery no longer exists</p>\n"
           "</body>\n</html>\n";
}

// The policy that toHTTP() sends, default-src 'self', blocks inline styles, so these rules have to
// come from an address of their own.
const std::string& stylesheet() {
    // A local static is built once, even when threads race for it, and the returned reference
    // stays valid until the program ends.
    static const std::string css = R"CSS(body { margin: 0; font-family: system-ui, sans-serif; background: #111; color: #eee; }
header { padding: 24px 24px 8px; }
h1 { margin: 0 0 4px; font-weight: 600; font-size: 28px; }
.count, .gone { color: #aaa; margin: 0; }
.gone { padding: 48px 24px; font-size: 20px; }
.grid { display: flex; flex-wrap: wrap; gap: 8px; padding: 16px 24px 24px; }
.cell { display: block; width: 256px; height: 256px; background: #222; }
.cell img { width: 256px; height: 256px; object-fit: cover; display: block; }
.full { display: none; }
.full:target { display: flex; flex-direction: column; align-items: center; justify-content: center;
  position: fixed; inset: 0; background: rgba(0, 0, 0, 0.94); }
.full img { max-width: 96vw; max-height: 86vh; }
.caption { color: #ccc; }
.caption time { margin-left: 12px; color: #999; }
.close { position: absolute; top: 12px; right: 20px; color: #eee; font-size: 32px; text-decoration: none; }
)CSS";
    return css;
}

}  // namespace vt::gallery::GalleryPage
