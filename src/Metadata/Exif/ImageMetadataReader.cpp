// SPDX-License-Identifier: GPL-3.0-or-later
#include "Metadata/Exif/ImageMetadataReader.h"

#include "Metadata/Exif/CompactEXIFRecord.h"
#include "Metadata/Exif/RawFileProperties.h"
#include "Platform/Dispatch/NoDestructor.h"
#include "Platform/Image/Exif/ExifReader.h"
#include "Platform/Image/Exif/ImagePropertyKeys.h"

#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <atomic>
#include <ctime>
#include <fcntl.h>
#include <future>
#include <unordered_map>
#include <vector>

namespace vt {

namespace keys = platform::imageproperty;

namespace {

// What tells a file apart from its earlier self: a rewrite changes its modification time or
// its size.
struct FileIdentity {
    std::int64_t modificationNanoseconds = 0;
    std::int64_t size = 0;
    bool operator==(const FileIdentity&) const = default;
};

// One statx call fills all of this, so the identity and the two dates describe the same moment. A
// date stays empty when the file system did not supply it.
struct FileAttributes {
    FileIdentity identity;
    std::optional<Date> created;
    std::optional<Date> modified;
};

// Seconds and nanoseconds are added before the cast, so whatever is finer than Date's own tick is
// cut off. The cache compares FileIdentity's full nanoseconds instead of this value.
Date dateOf(const struct statx_timestamp& t) {
    return Date(std::chrono::duration_cast<Date::duration>(std::chrono::seconds(t.tv_sec) +
                                                           std::chrono::nanoseconds(t.tv_nsec)));
}

// The file the path names (a link is followed); nothing when it cannot be read.
std::optional<FileAttributes> fileAttributes(const std::filesystem::path& path) {
    struct statx st {};
    if (::statx(AT_FDCWD, path.c_str(), 0, STATX_MTIME | STATX_SIZE | STATX_BTIME, &st) != 0) return std::nullopt;
    FileAttributes attributes;
    attributes.identity.size = std::int64_t(st.stx_size);
    // One integer for both parts: 2 seconds and 5 nanoseconds give 2'000'000'005. Two saves within
    // the same second can therefore still be told apart.
    attributes.identity.modificationNanoseconds = std::int64_t(st.stx_mtime.tv_sec) * 1'000'000'000 + st.stx_mtime.tv_nsec;
    // The mask says which fields the kernel really filled in. Some file systems keep no birth
    // time, and without this test such a file would seem to be created in 1970.
    if (st.stx_mask & STATX_MTIME) attributes.modified = dateOf(st.stx_mtime);
    if (st.stx_mask & STATX_BTIME) attributes.created = dateOf(st.stx_btime);
    return attributes;
}

// The pointer looks into the map, so it is good only while the map lives and the entry stays in
// it. A missing key gives null, which the typed helpers below turn into an absent value.
const Value* member(const ValueMap& map, const char* key) {
    const auto it = map.find(key);
    return it == map.end() ? nullptr : &it->second;
}

// Values of the wrong type count as absent.
std::optional<std::int64_t> integerFor(const ValueMap& map, const char* key) {
    const Value* v = member(map, key);
    return v && v->isInteger() ? v->asInt() : std::nullopt;
}
std::optional<double> numberFor(const ValueMap& map, const char* key) {
    const Value* v = member(map, key);
    return v && v->isNumber() ? v->asDouble() : std::nullopt;
}
std::optional<std::string> textFor(const ValueMap& map, const char* key) {
    const Value* v = member(map, key);
    const std::string* s = v ? v->asString() : nullptr;
    return s ? std::optional<std::string>(*s) : std::nullopt;
}
const ValueMap* dictionaryFor(const ValueMap& map, const char* key) {
    const Value* v = member(map, key);
    return v ? v->asMap() : nullptr;
}

// "photo.jpg" gives "JPG". A name without an extension, or one such as ".hidden" whose only dot
// leads it, gives an empty text.
std::string upperExtension(const std::filesystem::path& path) {
    std::string ext = path.extension().string();
    if (!ext.empty() && ext.front() == '.') ext.erase(0, 1);
    // The parameter is unsigned char because toupper is undefined for negative values, which a
    // plain char holds for bytes above 127.
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return char(std::toupper(c)); });
    return ext;
}

// Reads exactly `count` digits, building the number from the left: "2024" goes 2, 20, 202, 2024.
// There is no bounds check, so the caller must know that the text reaches `at + count`. After a
// false return `out` may hold a partial number.
bool digitsAt(std::string_view text, std::size_t at, std::size_t count, int& out) {
    out = 0;
    for (std::size_t i = at; i < at + count; ++i) {
        if (text[i] < '0' || text[i] > '9') return false;
        out = out * 10 + (text[i] - '0');
    }
    return true;
}

// The month must already be within 1 to 12, as it indexes the table. 2024 and 2000 are leap years;
// 1900 is not, being divisible by 100 but not by 400.
int daysInMonth(int year, int month) {
    static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    return month == 2 && leap ? 29 : kDays[month - 1];
}

}  // namespace

// Owned by the reader through a shared pointer. Blocks queued asynchronously hold only weak
// pointers to it, so pending work does not keep it alive.
struct ImageMetadataReader::State {
    // Compact: the cache holds a record for every image of a large folder.
    struct Entry {
        CompactEXIFRecord record;
        FileIdentity identity;
        // The useClock stamp of the last hit or store; the smallest stamps are evicted first.
        // Being atomic, it makes Entry neither copyable nor movable, so entries are built in place
        // in the map.
        std::atomic<std::uint64_t> lastUse{0};
    };
    using Result = std::optional<ImageEXIFMetadata>;

    // A limit of 0 becomes 1, so the cache can always keep the record just stored.
    explicit State(std::size_t cacheLimit) : limit(std::max<std::size_t>(cacheLimit, 1)) {}

    const std::size_t limit;
    const platform::QueuePtr cacheQueue = platform::DispatchQueue::concurrent("metadata.cache.queue");
    const platform::QueuePtr processingQueue = platform::DispatchQueue::serial("metadata.processing.queue");

    // Guarded by cacheQueue: read in plain blocks, changed only in barrier blocks. Recency is
    // an atomic stamp so that concurrent reads may bump it.
    std::unordered_map<std::string, Entry> cache;
    std::atomic<std::uint64_t> useClock{0};

    // Guarded by processingQueue: the reads running now, with the result each will give.
    std::unordered_map<std::string, std::shared_future<Result>> processing;

    // Must run on cacheQueue. With an identity, an entry for a changed file counts as a miss but
    // stays in place, because a plain block may not alter the map; the store after the new read
    // overwrites it. With null, the entry is returned whatever the file looks like now.
    std::optional<ImageEXIFMetadata> lookup(const std::string& key, const FileIdentity* identity) {
        const auto it = cache.find(key);
        if (it == cache.end() || (identity && !(it->second.identity == *identity))) return std::nullopt;
        it->second.lastUse.store(++useClock, std::memory_order_relaxed);
        return it->second.record.expand();
    }

    // Must run in a barrier block, since it changes the map and may evict.
    void store(const std::string& key, const ImageEXIFMetadata& record, FileIdentity identity) {
        auto [it, added] = cache.try_emplace(key, CompactEXIFRecord(record));
        Entry& entry = it->second;
        // try_emplace leaves an existing entry untouched, so a record for a file that changed has
        // to be replaced by hand.
        if (!added) entry.record = CompactEXIFRecord(record);
        entry.identity = identity;
        entry.lastUse.store(++useClock, std::memory_order_relaxed);
        if (cache.size() > limit) evictLeastRecentlyUsed();
    }

    // Down to nine tenths of the limit at once, so that a full cache does not sort on every
    // insertion.
    void evictLeastRecentlyUsed() {
        // With a limit of 10000 this keeps 9000, so the store that brings the count to 10001 drops
        // 1001 entries and about a thousand more can follow before the next eviction. Below a
        // limit of 10 the division gives 0 and only the excess goes.
        const std::size_t keep = limit - limit / 10;
        if (cache.size() <= keep) return;
        std::vector<std::pair<std::uint64_t, const std::string*>> uses;
        uses.reserve(cache.size());
        for (const auto& [key, entry] : cache) uses.emplace_back(entry.lastUse.load(std::memory_order_relaxed), &key);
        const std::size_t drop = cache.size() - keep;
        // A partial sort is enough: it puts the `drop` smallest stamps in front, in no particular
        // order. The early return above ensures that `drop` is at least 1, so `drop - 1` cannot
        // wrap.
        std::nth_element(uses.begin(), uses.begin() + std::ptrdiff_t(drop - 1), uses.end());
        // The keys are copied out first, so that erase is never given a reference to a key inside
        // the node it is destroying.
        std::vector<std::string> victims;
        victims.reserve(drop);
        for (std::size_t i = 0; i < drop; ++i) victims.push_back(*uses[i].second);
        for (const std::string& key : victims) cache.erase(key);
    }
};

ImageMetadataReader& ImageMetadataReader::shared() {
    // A function-local static is initialised once even when several threads arrive together. It
    // takes the default cache limit.
    static platform::detail::NoDestructor<ImageMetadataReader> instance;
    return *instance;
}

ImageMetadataReader::ImageMetadataReader(std::size_t cacheLimit) : state_(std::make_shared<State>(cacheLimit)) {}

ImageMetadataReader::~ImageMetadataReader() = default;

const platform::QueuePtr& ImageMetadataReader::cacheQueue() const {
    return state_->cacheQueue;
}

const platform::QueuePtr& ImageMetadataReader::processingQueue() const {
    return state_->processingQueue;
}

std::size_t ImageMetadataReader::cachedCount() const {
    std::size_t count = 0;
    // Goes through the queue because the map's size may not be read while a barrier block changes
    // it. There is no isCurrent branch as in cachedMetadata, so call this from outside cacheQueue.
    state_->cacheQueue->sync([&] { count = state_->cache.size(); });
    return count;
}

std::optional<ImageEXIFMetadata> ImageMetadataReader::cachedMetadata(const std::filesystem::path& url) const {
    std::optional<ImageEXIFMetadata> record;
    const auto lookup = [&] { record = state_->lookup(url.string(), nullptr); };
    // A caller already running on cacheQueue looks up directly instead of waiting synchronously on
    // the queue it occupies.
    if (state_->cacheQueue->isCurrent()) lookup();
    else state_->cacheQueue->sync(lookup);
    return record;
}

// Works in three steps: try the cache with the file's present identity, then join or register a
// read on processingQueue, then read on the calling thread and publish the result. No queue is
// held during the file read itself, so different files can be read in parallel.
std::optional<ImageEXIFMetadata> ImageMetadataReader::readMetadata(const std::filesystem::path& url) {
    const std::string key = url.string();
    const auto attributes = fileAttributes(url);
    if (!attributes) return std::nullopt;
    const FileIdentity identity = attributes->identity;

    std::optional<ImageEXIFMetadata> hit;
    state_->cacheQueue->sync([&] { hit = state_->lookup(key, &identity); });
    if (hit) return hit;

    // Join a read of the same file that is already running, or become its reader.
    std::shared_ptr<std::promise<State::Result>> promise;
    std::shared_future<State::Result> running;
    // Looking for a running read and registering a new one happen in a single block on a serial
    // queue, so two callers cannot both find the key missing and both become its reader.
    state_->processingQueue->sync([&] {
        const auto it = state_->processing.find(key);
        if (it != state_->processing.end()) {
            running = it->second;
            return;
        }
        promise = std::make_shared<std::promise<State::Result>>();
        running = promise->get_future().share();
        state_->processing.emplace(key, running);
    });
    // Only the reader has a promise. The others wait here, outside the queue block; waiting inside
    // it would block the serial queue for every other file.
    if (!promise) return running.get();

    State::Result record;
    // An exception must not escape: it would skip the erase below, leaving the key registered for
    // good, and joined callers would get a broken promise. It becomes an empty result instead.
    try {
        record = readImageProperties(url);
    } catch (...) {
        record.reset();
    }
    const std::weak_ptr<State> weak = state_;
    // Failures are not cached, so a file that could not be read is tried again on the next
    // request.
    if (record) {
        // The identity taken before the read: a change during the read makes the next
        // request read again rather than trust this record.
        state_->cacheQueue->asyncBarrier([weak, key, stored = *record, identity] {
            if (const auto state = weak.lock()) state->store(key, stored, identity);
        });
    }
    // The result is set before the entry's removal is queued, so a caller that still finds the
    // entry gets a finished future. Callers that joined earlier hold their own copy of the future
    // and do not need the map.
    promise->set_value(record);
    state_->processingQueue->async([weak, key] {
        if (const auto state = weak.lock()) state->processing.erase(key);
    });
    return record;
}

std::optional<ImageEXIFMetadata> ImageMetadataReader::readImageProperties(const std::filesystem::path& url) {
    std::optional<ValueMap> properties;
    // The general reader goes first; rawFileProperties is tried only when it gives nothing, and
    // itself accepts only raw file extensions.
    if (auto read = platform::ExifReader::imageProperties(url)) properties = std::move(*read);
    else properties = rawFileProperties(url);
    if (!properties) return std::nullopt;
    const std::optional<FileAttributes> attributes = fileAttributes(url);

    ImageEXIFMetadata record;
    record.width = integerFor(*properties, keys::kPixelWidth).value_or(0);
    record.height = integerFor(*properties, keys::kPixelHeight).value_or(0);
    // A picture without a usable size is treated as unreadable, whatever else its headers say.
    if (record.width < 1 || record.height < 1) return std::nullopt;

    record.colorSpace = textFor(*properties, keys::kColorModel);
    const std::optional<std::string> profileName = textFor(*properties, keys::kProfileName);
    record.orientation = integerFor(*properties, keys::kOrientation).value_or(1);
    record.fileType = upperExtension(url);
    // The record stands even if the file's attributes can no longer be read; its size is then 0
    // and its dates are empty.
    if (attributes) {
        record.fileSize = attributes->identity.size;
        record.dateCreated = attributes->created;
        record.dateModified = attributes->modified;
    }

    if (const ValueMap* exif = dictionaryFor(*properties, keys::kExifDictionary)) {
        // The ISO value is stored as an array, of which the first element counts. An empty array,
        // or a first element that is not an integer, leaves iso absent.
        if (const Value* ratings = member(*exif, keys::kExifISOSpeedRatings)) {
            const ValueArray* list = ratings->asArray();
            if (list && !list->empty() && list->front().isInteger()) record.iso = list->front().asInt();
        }
        record.aperture = numberFor(*exif, keys::kExifFNumber);
        record.focalLength = numberFor(*exif, keys::kExifFocalLength);
        record.lens = textFor(*exif, keys::kExifLensModel);
        // An exposure of 0.004 seconds becomes "1/250"; one of 0 leaves the field empty.
        if (const auto exposure = numberFor(*exif, keys::kExifExposureTime)) record.shutterSpeed = shutterSpeedText(*exposure);
        record.captureDate = parseEXIFDate(textFor(*exif, keys::kExifDateTimeOriginal));
        // The fallback depends on the parsed result, so a text that is present but malformed also
        // passes on to the next source.
        if (!record.captureDate) record.captureDate = parseEXIFDate(textFor(*exif, keys::kExifDateTimeDigitized));
    }
    if (const ValueMap* tiff = dictionaryFor(*properties, keys::kTIFFDictionary)) {
        record.cameraMake = textFor(*tiff, keys::kTIFFMake);
        record.cameraModel = textFor(*tiff, keys::kTIFFModel);
        if (!record.captureDate) record.captureDate = parseEXIFDate(textFor(*tiff, keys::kTIFFDateTime));
    }
    record.colorProfile = profileName ? *profileName : std::string("sRGB");
    return record;
}

std::optional<Date> ImageMetadataReader::parseEXIFDate(const std::optional<std::string>& text) {
    // "2024:05:17 14:30:05" has 19 characters. The fixed length makes every index and digitsAt
    // range below valid.
    if (!text || text->size() != 19) return std::nullopt;
    const std::string_view s = *text;
    if (s[4] != ':' || s[7] != ':' || s[10] != ' ' || s[13] != ':' || s[16] != ':') return std::nullopt;
    int year, month, day, hour, minute, second;
    if (!digitsAt(s, 0, 4, year) || !digitsAt(s, 5, 2, month) || !digitsAt(s, 8, 2, day) ||
        !digitsAt(s, 11, 2, hour) || !digitsAt(s, 14, 2, minute) || !digitsAt(s, 17, 2, second)) {
        return std::nullopt;
    }
    // mktime would quietly carry excess values over, turning 30 February into a day in March, so
    // ranges are checked first. The month is tested before daysInMonth uses it. The placeholder
    // "0000:00:00 00:00:00" fails on the year.
    if (year < 1 || month < 1 || month > 12 || day < 1 || day > daysInMonth(year, month) || hour > 23 ||
        minute > 59 || second > 59) {
        return std::nullopt;
    }
    std::tm fields{};
    // tm counts years from 1900 and months from 0, so May 2024 is stored as 124 and 4.
    fields.tm_year = year - 1900;
    fields.tm_mon = month - 1;
    fields.tm_mday = day;
    fields.tm_hour = hour;
    fields.tm_min = minute;
    fields.tm_sec = second;
    fields.tm_isdst = -1;  // the zone's rule for that day decides
    const std::time_t seconds = std::mktime(&fields);
    if (seconds == std::time_t(-1) && !(year == 1969 && month == 12 && day == 31)) return std::nullopt;
    return std::chrono::system_clock::from_time_t(seconds);
}

}  // namespace vt
