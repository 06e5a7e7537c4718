// SPDX-License-Identifier: GPL-3.0-or-later
#include "Publish/PublishExporter.h"

#include "Cache/MultiResolutionCache.h"
#include "Metadata/Exif/PixelSizeFromImageProperties.h"
#include "Platform/Dispatch/MainQueue.h"
#include "Platform/Files/FileUtil.h"
#include "Platform/Foundation/UUID.h"
#include "Platform/Image/ColorConversion.h"
#include "Platform/Image/Exif/ExifReader.h"
#include "Platform/Image/Exif/ImagePropertyKeys.h"
#include "Platform/Image/ImageDestination.h"
#include "Platform/Image/Resampler.h"
#include "Utils/Logging/BufferedLogger.h"

#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <sys/stat.h>

namespace vt {

namespace fs = std::filesystem;
namespace keys = platform::imageproperty;

namespace {

// Ends one photo's export with its result; caught in exportPhoto.
struct PhotoFailure {
    // Carries a whole Result, so exportPhoto can return it unchanged to its caller instead of
    // letting an exception reach the queue.
    PublishExporter::Result result;
};

// Works from any depth below exportDeveloped and exportOriginal, and only there: exportPhoto's
// catch is the one place that turns PhotoFailure back into a result. The source serves to name the
// photo in the message.
[[noreturn]] void fail(PublishExporter::ExportError::Kind kind, const fs::path& source, std::string reason = {}) {
    throw PhotoFailure{PublishExporter::ExportError{kind, source, std::move(reason)}};
}

// Returns only when the file was written; otherwise it ends the photo's export. What a failed
// write may have left is removed first, and the error_code keeps that removal from throwing an
// exception of its own in place of PhotoFailure.
void writeJPEG(const platform::Picture& image, const fs::path& file, double quality, const fs::path& source) {
    platform::EncodeOptions options;
    options.quality = quality;
    if (!platform::ImageDestination::write(image, file, platform::ImageFormat::jpeg, options).ok()) {
        std::error_code ignored;
        fs::remove(file, ignored);
        fail(PublishExporter::ExportError::Kind::cannotEncode, source);
    }
}

std::string stem(const fs::path& source) { return source.stem().string(); }

int longSide(const platform::Picture& image) { return std::max(image.width(), image.height()); }

// Takes the whole text or nothing: "05" and "-5" pass, "5h" stops strtol before the end and is
// refused. strtol would skip leading white space, so that is tested separately.
std::optional<int> decimalInteger(const std::string& text) {
    if (text.empty()) return std::nullopt;
    // strtol sets errno on overflow but doesn't clear it on success, so a value left by an earlier
    // call would look like a failure here.
    errno = 0;
    char* end = nullptr;
    long value = std::strtol(text.c_str(), &end, 10);
    if (errno != 0 || *end != '\0' || end == text.c_str() || std::isspace(static_cast<unsigned char>(text[0])))
        return std::nullopt;
    // Keeps the cast to int lossless and the hour count small enough that secondsFromGMT can
    // multiply it by 3600 in a 64-bit long.
    if (value > 1'000'000 || value < -1'000'000) return std::nullopt;
    return static_cast<int>(value);
}

}  // namespace

// MARK: - errors

std::string PublishExporter::ExportError::errorDescription() const {
    const std::string name = source.filename().string();
    switch (kind) {
        case Kind::cannotDecode: return "“" + name + "” couldn't be rendered.";
        case Kind::cannotEncode: return "“" + name + "” couldn't be saved as JPEG.";
        case Kind::cannotCopy: return "“" + name + "” couldn't be copied: " + reason;
    }
    return {};
}

// An Output holds no error and gives an empty text, so callers should test for Output first, as
// exportBatch does.
std::string PublishExporter::errorDescription(const Result& result) {
    if (const auto* e = std::get_if<ExportError>(&result)) return e->errorDescription();
    if (const auto* e = std::get_if<PublishError>(&result)) return e->errorDescription();
    return {};
}

// MARK: - life

PublishExporter::Renderer PublishExporter::Renderer::sharedCache() {
    Renderer renderer;
    renderer.cachedImage = [](const fs::path& image, Resolution level) {
        return MultiResolutionCache::shared().cachedDevelopedImage(image, level);
    };
    renderer.renderForExport = [](const fs::path& image, int longEdge) {
        return MultiResolutionCache::renderForExport(image, longEdge);
    };
    return renderer;
}

// A null logger sends the messages to the shared BufferedLogger, see log().
PublishExporter::PublishExporter()
    : PublishExporter(Renderer::sharedCache(), nullptr, fs::temp_directory_path()) {}

PublishExporter::PublishExporter(Renderer renderer, Logger logger, fs::path temporaryDirectory)
    : renderer_(std::move(renderer)),
      logger_(std::move(logger)),
      workDir_(temporaryDirectory / ("publish-" + UUID::random().string())),
      queue_(platform::DispatchQueue::serial("plumbrook.publish.exporter", platform::QoS::userInitiated)) {
    // Private to this user, and never an existing folder: nobody else can read the photos
    // or plant links in it. A failure shows later as per-photo write errors.
    if (::mkdir(workDir_.c_str(), 0700) != 0)
        log("PUBLISH EXPORT: cannot create " + workDir_.filename().string() + " — " + std::strerror(errno));
}

// Runs on whichever thread the work is on, usually the export queue, so a custom logger must not
// assume the main thread.
void PublishExporter::log(std::string message) const {
    if (logger_) logger_(std::move(message));
    else BufferedLogger::shared().log(std::move(message));
}

bool PublishExporter::isCancelled() {
    std::lock_guard lock(stateLock_);
    return cancelled_;
}

// The flag is never reset: once cancelled, each photo of a later batch is reported as cancelled
// too. exportPhoto itself doesn't look at it, so a direct call still runs.
void PublishExporter::cancel() {
    std::lock_guard lock(stateLock_);
    cancelled_ = true;
}

void PublishExporter::cleanup() {
    {
        std::lock_guard lock(stateLock_);
        // Separate from cancelled_, because a cancel() that came before must not keep the first
        // cleanup() from queuing the removal.
        bool already = cleanedUp_;
        cleanedUp_ = true;
        cancelled_ = true;
        if (already) return;
    }
    // Captures copies of the folder and the logger instead of `this`, so the removal may run after
    // the exporter is gone. The queue is serial, so batches queued earlier are done by then; one
    // queued later sees cancelled_ and doesn't touch the folder.
    queue_->async([dir = workDir_, logger = logger_] {
        std::error_code error;
        fs::remove_all(dir, error);
        if (!error) return;
        std::string message = "PUBLISH EXPORT: cleanup of " + dir.filename().string() + " — " + error.message();
        if (logger) logger(std::move(message));
        else BufferedLogger::shared().log(std::move(message));
    });
}

// MARK: - batch

void PublishExporter::exportBatch(std::vector<fs::path> urls, PublishSizeOption size,
                                  std::function<void(std::size_t, ItemProgress)> photoProgress,
                                  std::function<void(std::vector<Result>)> completion) {
    queue_->async([this, urls = std::move(urls), size, photoProgress = std::move(photoProgress),
                   completion = std::move(completion)] {
        std::vector<Result> results;
        results.reserve(urls.size());
        for (std::size_t i = 0; i < urls.size(); ++i) {
            // Asked once per photo, before it starts. A cancelled photo still gets a result, which
            // keeps results aligned with urls, but no progress calls: with three URLs and a cancel
            // during the second, the results are the first two photos' own and then cancelled.
            if (isCancelled()) {
                results.emplace_back(PublishError::cancelled());
                continue;
            }
            if (photoProgress) platform::onMain([photoProgress, i] { photoProgress(i, ItemProgress{}); });
            Result result = exportPhoto(urls[i], size);
            if (!std::holds_alternative<Output>(result))
                log("⚠️ PUBLISH EXPORT: " + urls[i].filename().string() + " failed — " + errorDescription(result));
            results.push_back(result);
            // The block runs later on the main thread, so it takes its own copies of the callback,
            // the index and the result, while this loop goes on to the next photo.
            if (photoProgress)
                platform::onMain([photoProgress, i, result] {
                    photoProgress(i, ItemProgress{ItemProgress::Kind::finished, result});
                });
        }
        // Handed over after the last progress call, and also for an empty batch, which completes
        // with an empty vector.
        if (completion) platform::onMain([completion, results = std::move(results)] { completion(results); });
    });
}

// MARK: - one photo

PublishExporter::Result PublishExporter::exportPhoto(const fs::path& source, PublishSizeOption size) {
    // No intermediate folders: the work folder is only ever the one made private above.
    const fs::path folder = workDir_ / UUID::random().string();
    // A folder per photo keeps two sources with the same file name from different directories
    // apart. This is also where a work folder that couldn't be created, or was already removed,
    // shows up as an error.
    if (::mkdir(folder.c_str(), 0700) != 0)
        return PublishError::underlying(std::string(std::strerror(errno)) + ": " + folder.string());

    const auto start = std::chrono::steady_clock::now();
    const ValueMap properties = imageProperties(source);
    const std::optional<Date> date = captureDate(properties);
    // Only for the log line. "512" stands for thumb.jpg, which both export paths write or else
    // fail; the other levels are added as they are written.
    std::vector<std::string> written{"512"};
    Output output;
    try {
        output = size == PublishSizeOption::original ? exportOriginal(source, properties, folder, written)
                                                     : exportDeveloped(source, size, folder, written);
    } catch (PhotoFailure& failure) {
        // Files the photo wrote before it failed stay in its folder until cleanup() removes the
        // whole work folder.
        return std::move(failure.result);
    }
    output.captureDate = date;
    // The error_code form is needed: the catch above handles PhotoFailure only, and an unreadable
    // size should give 0 rather than lose a finished export.
    std::error_code error;
    auto bytes = fs::file_size(output.fileURL, error);
    output.byteSize = error ? 0 : static_cast<std::int64_t>(bytes);

    std::string list;
    for (std::size_t i = 0; i < written.size(); ++i) list += (i ? ", " : "") + written[i];
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    char elapsed[32];
    std::snprintf(elapsed, sizeof elapsed, "%.2f", seconds);
    log("📤 PUBLISH EXPORT: " + source.filename().string() + " → " + rawValue(size) + " " +
        std::to_string(output.width) + "x" + std::to_string(output.height) + ", " +
        std::to_string(output.byteSize / 1024) + " KB + pyramid [" + list + "] in " + elapsed + "s");
    return output;
}

// Gets one developed picture, writes it as the main file and derives the smaller files from the
// cache or from that same picture, so the photo is rendered at most once. A missing smaller level
// is left out; a failed write of any file fails the photo.
PublishExporter::Output PublishExporter::exportDeveloped(const fs::path& source, PublishSizeOption size,
                                                         const fs::path& folder, std::vector<std::string>& written) {
    const bool full = size == PublishSizeOption::fullRes;
    const int maxLongSide = full ? 100000 : 2048;
    std::optional<platform::Picture> main;
    // fullRes skips the cache for its main picture, since the 2048px level would cut its
    // resolution; the other developed sizes render only when that level is missing.
    if (!full && renderer_.cachedImage) {
        main = renderer_.cachedImage(source, Resolution::large);
        if (main) log("📤 PUBLISH EXPORT: " + source.filename().string() + " from the 2048px pyramid level");
    }
    if (!main && renderer_.renderForExport) main = renderer_.renderForExport(source, maxLongSide);
    if (!main) fail(ExportError::Kind::cannotDecode, source);

    Output output;
    output.filename = stem(source) + ".jpg";
    output.fileURL = folder / output.filename;
    writeJPEG(*main, output.fileURL, full ? 0.95 : 0.85, source);

    // A cached picture shorter than the level's nominal size is refused, so a file named for a
    // size doesn't hold a smaller picture.
    auto level = [&](Resolution resolution) -> std::optional<platform::Picture> {
        if (!renderer_.cachedImage) return std::nullopt;
        auto image = renderer_.cachedImage(source, resolution);
        if (image && longSide(*image) >= pixelSize(resolution)) return image;
        return std::nullopt;
    };
    // Gives nothing when the cache has no full-size level and the main picture isn't larger than
    // the level either; the optional path in the output then stays empty.
    auto levelOrReduced = [&](Resolution resolution) {
        auto image = level(resolution);
        return image ? image : reduced(*main, pixelSize(resolution));
    };

    output.thumbURL = folder / "thumb.jpg";
    // A main picture of 512 or less on its long side can't be reduced, so it is written as the
    // thumbnail at its own size: 400x300 stays 400x300.
    auto thumb = reduced(*main, 512);
    writeJPEG(thumb ? *thumb : *main, output.thumbURL, 0.7, source);
    if (auto image = levelOrReduced(Resolution::tiny)) {
        output.thumb256URL = folder / "thumb256.jpg";
        writeJPEG(*image, *output.thumb256URL, 0.7, source);
        written.push_back("256");
    }
    if (auto image = levelOrReduced(Resolution::medium)) {
        output.image1024URL = folder / "image1024.jpg";
        writeJPEG(*image, *output.image1024URL, full ? 0.95 : 0.85, source);
        written.push_back("1024");
    }
    // For the other sizes the main file is itself the 2048 version, so a separate one would repeat
    // it.
    if (full) {
        if (auto image = levelOrReduced(Resolution::large)) {
            output.image2048URL = folder / "image2048.jpg";
            writeJPEG(*image, *output.image2048URL, 0.95, source);
            written.push_back("2048");
        }
    }
    // The size of the developed picture that was written, not of the source file.
    output.width = main->width();
    output.height = main->height();
    return output;
}

// Copies the source byte for byte and makes only the previews from pictures. No full-size picture
// is decoded here, so the larger levels come from the cache or are left out.
PublishExporter::Output PublishExporter::exportOriginal(const fs::path& source, const ValueMap& properties,
                                                        const fs::path& folder, std::vector<std::string>& written) {
    Output output;
    output.filename = source.filename().string();
    output.fileURL = folder / output.filename;
    std::error_code error;
    // With copy_options::none an existing target is an error, not overwritten. "not copied" covers
    // a false return that comes without an error code.
    if (!fs::copy_file(source, output.fileURL, fs::copy_options::none, error) || error)
        fail(ExportError::Kind::cannotCopy, source, error ? error.message() : "not copied");

    auto level = [&](Resolution resolution) -> std::optional<platform::Picture> {
        if (!renderer_.cachedImage) return std::nullopt;
        auto image = renderer_.cachedImage(source, resolution);
        if (image && longSide(*image) >= pixelSize(resolution)) return image;
        return std::nullopt;
    };

    // Taken at whatever size the cache has, without the size test of level(), since a thumbnail is
    // required. Only when there is none is the photo rendered, at 512, and without either the
    // photo fails.
    std::optional<platform::Picture> thumb = renderer_.cachedImage ? renderer_.cachedImage(source, Resolution::small)
                                                                   : std::nullopt;
    if (!thumb && renderer_.renderForExport) thumb = renderer_.renderForExport(source, 512);
    if (!thumb) fail(ExportError::Kind::cannotDecode, source);

    output.thumbURL = folder / "thumb.jpg";
    writeJPEG(*thumb, output.thumbURL, 0.7, source);
    auto small = level(Resolution::tiny);
    // A thumbnail of 256 or less gives nothing here, and thumb256.jpg is then left out.
    if (!small) small = reduced(*thumb, 256);
    if (small) {
        output.thumb256URL = folder / "thumb256.jpg";
        writeJPEG(*small, *output.thumb256URL, 0.7, source);
        written.push_back("256");
    }
    if (auto image = level(Resolution::medium)) {
        output.image1024URL = folder / "image1024.jpg";
        writeJPEG(*image, *output.image1024URL, 0.85, source);
        written.push_back("1024");
    }
    if (auto image = level(Resolution::large)) {
        output.image2048URL = folder / "image2048.jpg";
        writeJPEG(*image, *output.image2048URL, 0.85, source);
        written.push_back("2048");
    }
    // Read from the source's properties, because the only picture certain to be at hand is the
    // thumbnail.
    auto [width, height] = pixelSizeFromImageProperties(properties, source);
    output.width = width;
    output.height = height;
    return output;
}

// MARK: - reduction

std::optional<platform::Picture> PublishExporter::reduced(const platform::Picture& image, int side) {
    const int l = longSide(image);
    // Never enlarges, and an exact match counts as no reduction; callers decide what to use
    // instead. The second test keeps an empty picture from dividing by zero.
    if (side >= l || l < 1) return std::nullopt;
    const double scale = double(side) / double(l);
    // Both sides use one scale: 6000x4000 to 2048 gives 2048x1365. The minimum of 1 matters for
    // extreme strips: 10000x10 to 256 would round its height, 0.256, to 0.
    const int width = std::max(1, int(std::lround(scale * image.width())));
    const int height = std::max(1, int(std::lround(scale * image.height())));
    auto resized = platform::resizePicture(image, width, height, 8);
    if (!resized) return std::nullopt;
    // Converted after resizing, so only the reduced pixels go through the colour conversion.
    auto srgb = platform::convertToSRGB(*resized, 8);
    if (!srgb) return std::nullopt;
    return std::move(*srgb);
}

// MARK: - properties and dates

ValueMap PublishExporter::imageProperties(const fs::path& file) {
    auto properties = platform::ExifReader::imageProperties(file);
    return properties ? std::move(*properties) : ValueMap{};
}

std::optional<int> PublishExporter::secondsFromGMT(const std::string& offset) {
    std::vector<std::string> pieces;
    std::size_t start = 0;
    while (start <= offset.size()) {
        auto colon = offset.find(':', start);
        std::string piece = offset.substr(start, colon == std::string::npos ? std::string::npos : colon - start);
        if (!piece.empty()) pieces.push_back(piece);
        if (colon == std::string::npos) break;
        start = colon + 1;
    }
    // Empty pieces were dropped above, so exactly two non-empty parts must remain; "Z" or "+0530"
    // gives no offset.
    if (pieces.size() != 2) return std::nullopt;
    auto hours = decimalInteger(pieces[0]);
    auto minutes = decimalInteger(pieces[1]);
    if (!hours || !minutes) return std::nullopt;
    // The sign comes from the text, since "-00:30" parses its hours as 0 and would lose it.
    // "-05:30" gives -(5 * 3600 + 30 * 60) = -19800.
    const int sign = offset.starts_with("-") ? -1 : 1;
    const long seconds = sign * (long(std::abs(*hours)) * 3600 + long(*minutes) * 60);
    // The range a time zone can have.
    if (seconds < -18 * 3600 || seconds > 18 * 3600) return std::nullopt;
    return static_cast<int>(seconds);
}

std::optional<Date> PublishExporter::captureDate(const ValueMap& properties) {
    // Points into `properties`, so no copy is made and the map must stay alive while it is used.
    const std::string* text = nullptr;
    const Value* exif = nullptr;
    if (auto it = properties.find(keys::kExifDictionary); it != properties.end() && it->second.isMap()) {
        exif = &it->second;
        if (const Value* v = exif->find(keys::kExifDateTimeOriginal)) text = v->asString();
    }
    // Also reached when the Exif value is there but isn't text.
    if (!text) {
        if (auto it = properties.find(keys::kTIFFDictionary); it != properties.end())
            if (const Value* v = it->second.find(keys::kTIFFDateTime)) text = v->asString();
    }
    if (!text) return std::nullopt;

    std::tm tm{};
    int year, month, day, hour, minute, second;
    char tail;
    // The extra %c catches leftovers: a clean text fills exactly six fields, while one with a
    // character after the seconds fills seven and is refused. The six ints are read only after
    // this test has shown them all set.
    if (text->size() != 19 || std::sscanf(text->c_str(), "%4d:%2d:%2d %2d:%2d:%2d%c", &year, &month, &day, &hour,
                                          &minute, &second, &tail) != 6)
        return std::nullopt;
    // %2d also accepts a single digit, so the length and the field count alone would let shifted
    // separators through.
    if ((*text)[4] != ':' || (*text)[7] != ':' || (*text)[10] != ' ' || (*text)[13] != ':' || (*text)[16] != ':')
        return std::nullopt;
    // Second 60 allows for a leap second; the conversion below carries it into the next minute.
    if (month < 1 || month > 12 || day < 1 || day > 31 || hour > 23 || minute > 59 || second > 60) return std::nullopt;
    tm.tm_year = year - 1900;
    tm.tm_mon = month - 1;
    tm.tm_mday = day;
    tm.tm_hour = hour;
    tm.tm_min = minute;
    tm.tm_sec = second;

    std::optional<int> offset;
    // Looked up in Exif whichever dictionary gave the text.
    if (exif)
        if (const Value* v = exif->find(keys::kExifOffsetTimeOriginal))
            if (const std::string* o = v->asString()) offset = secondsFromGMT(*o);
    std::time_t seconds;
    if (offset) {
        // timegm reads the fields as GMT, so the offset is taken off: 12:00 at +02:00 is 12:00 -
        // 7200 s = 10:00 GMT.
        seconds = ::timegm(&tm) - *offset;
    } else {
        // Lets mktime work out whether daylight saving time applied on that date; the 0 from the
        // initialiser would claim standard time and shift summer photos.
        tm.tm_isdst = -1;
        seconds = std::mktime(&tm);
    }
    return std::chrono::system_clock::from_time_t(seconds);
}

}  // namespace vt
