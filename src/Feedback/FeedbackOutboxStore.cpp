// SPDX-License-Identifier: GPL-3.0-or-later
#include "Feedback/FeedbackOutboxStore.h"

#include "Platform/Files/AtomicWriteWithMode.h"
#include "Platform/Files/FileUtil.h"
#include "Platform/Files/Paths.h"
#include "Platform/Foundation/JSON.h"
#include "Platform/Foundation/UUID.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <system_error>

#include <sys/stat.h>

namespace vt {

namespace fs = std::filesystem;

namespace {

// Keeps reports that wait to be sent as one JSON file each. write() wraps a payload in a record
// and stores it under a name from fileName(); list() gives the paths in sending order, read()
// turns one back into an id and a body, and remove() deletes it. Both write() and list() go
// through folder(), which resolves the base and creates what is missing at each call, so the
// store's only state is the function that gives the base.
constexpr const char* outboxFolderName = "feedback-outbox";

}  // namespace

FeedbackOutboxStore::FeedbackOutboxStore(BaseFolder baseFolder) : baseFolder_(std::move(baseFolder)) {
    // folder() calls this function without testing it, and calling an empty std::function throws,
    // so an omitted argument is replaced here.
    if (!baseFolder_) baseFolder_ = [] { return std::optional<fs::path>(platform::Paths::appSupportFolder()); };
}

std::optional<fs::path> FeedbackOutboxStore::folder() const {
    const auto base = baseFolder_();
    if (!base || base->empty()) return std::nullopt;
    const fs::path folder = *base / outboxFolderName;
    std::error_code ec;
    // mkdir makes only the last level, so the base has to exist first. The outbox folder itself is
    // left to mkdir, which gives it mode 0700 from its creation on.
    fs::create_directories(*base, ec);
    if (::mkdir(folder.c_str(), 0700) != 0 && errno == EEXIST) {
        // Made by an older build or by hand: tighten it to the user's eyes only.
        struct stat info {};
        // lstat does not follow links, so a symbolic link at this path fails the directory test
        // and its target keeps its mode. The mask 077 picks the group and other bits: 0755 leaves
        // 055 and is tightened, 0700 leaves 0 and is not touched.
        if (::lstat(folder.c_str(), &info) == 0 && S_ISDIR(info.st_mode) && (info.st_mode & 077) != 0)
            (void)::chmod(folder.c_str(), 0700);
    }
    return folder;
}

std::string FeedbackOutboxStore::fileName(std::int64_t enqueuedAtMs, double id, std::string_view random8) {
    // As printf's "%015" PRId64 pads: zeros after the sign, fifteen characters in all.
    const bool negative = enqueuedAtMs < 0;
    // Subtracting as unsigned is defined even for the smallest 64-bit value, whose magnitude of
    // 2^63 does not fit the signed type.
    const std::uint64_t magnitude =
        negative ? 0 - static_cast<std::uint64_t>(enqueuedAtMs) : static_cast<std::uint64_t>(enqueuedAtMs);
    char digits[24];
    std::string timeText(digits, std::to_chars(digits, digits + sizeof digits, magnitude).ptr);
    // The minus sign takes one of the fifteen places: 1700000000000 becomes 001700000000000 and -5
    // becomes -00000000000005. Without the zeros a shorter number could sort after a longer one in
    // list().
    const std::size_t width = negative ? 14 : 15;
    if (timeText.size() < width) timeText.insert(0, width - timeText.size(), '0');
    if (negative) timeText.insert(0, 1, '-');

    char idText[400];  // "%.0f" of the largest double has 309 digits
    auto idEnd = std::to_chars(idText, idText + sizeof idText, id, std::chars_format::fixed, 0);
    const std::string idString = idEnd.ec == std::errc() ? std::string(idText, idEnd.ptr) : std::string("0");
    return timeText + "-" + idString + "-" + std::string(random8) + ".json";
}

bool FeedbackOutboxStore::write(const ValueMap& payload, double id, std::int64_t enqueuedAtMs) const {
    const auto dir = folder();
    if (!dir) return false;
    const ValueMap record = {
        {"id", Value(id)}, {"enqueuedAt", Value(enqueuedAtMs)}, {"attempts", Value(0)}, {"payload", Value(payload)}};
    const std::string text = platform::toJSON(Value(record), {.pretty = false, .sortedKeys = false});
    // The random characters keep two reports with the same time and id from sharing a file name.
    const std::string name = fileName(enqueuedAtMs, id, UUID::random().string().substr(0, 8));
    return bool(platform::atomicWriteWithMode(*dir / name, text, 0600));
}

std::vector<fs::path> FeedbackOutboxStore::list() const {
    std::vector<fs::path> files;
    const auto dir = folder();
    if (!dir) return files;
    std::error_code ec;
    fs::directory_iterator it(*dir, ec);
    if (ec) return {};
    for (const fs::directory_entry& entry : it) {
        if (entry.path().extension() != ".json") continue;
        // An entry whose type cannot be read counts as not regular and is passed over, without
        // ending the listing.
        if (!entry.is_regular_file(ec)) continue;
        files.push_back(entry.path());
    }
    std::sort(files.begin(), files.end(),
              [](const fs::path& a, const fs::path& b) { return a.filename().string() < b.filename().string(); });
    return files;
}

std::optional<FeedbackOutboxReport> FeedbackOutboxStore::read(const fs::path& file) const {
    auto text = platform::readFile(file);
    if (!text) return std::nullopt;
    auto parsed = platform::parseJSON(*text);
    if (!parsed || !parsed->isMap()) return std::nullopt;
    const Value* payload = parsed->find("payload");
    if (!payload || !payload->isMap()) return std::nullopt;
    FeedbackOutboxReport report;
    if (const Value* id = parsed->find("id"); id && id->isNumber()) report.id = id->asDouble().value_or(0);
    report.body = platform::toJSON(*payload, {.pretty = false, .sortedKeys = false});
    return report;
}

void FeedbackOutboxStore::remove(const fs::path& file) const {
    // With an error code given, a failed removal is reported there and not thrown; a file that is
    // already gone is no error.
    std::error_code ec;
    fs::remove(file, ec);
}

}  // namespace vt
