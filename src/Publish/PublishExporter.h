// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Cache/Keys/Resolution.h"
#include "Platform/Dispatch/DispatchQueue.h"
#include "Platform/Foundation/Value.h"
#include "Platform/Image/Picture.h"
#include "Publish/PublishExportOutput.h"
#include "Publish/PublishValues.h"

#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace vt {

// Turns the photos of one publish run into the files that are uploaded: per photo a main
// file and up to four smaller JPEG renditions, in a private work folder, one photo at a time
// on its own serial queue, reusing the thumbnail cache's levels where they are valid.
class PublishExporter {
public:
    using Output = PublishExportOutput;

    struct ExportError {
        enum class Kind { cannotDecode, cannotEncode, cannotCopy };
        Kind kind = Kind::cannotDecode;
        std::filesystem::path source;
        std::string reason;  // cannotCopy: the copy's own error text
        std::string errorDescription() const;
        bool operator==(const ExportError&) const = default;
    };
    // A photo's result: its files, an export error, or a publish error (cancelled, or the
    // file-system failure of making its folder).
    using Result = std::variant<Output, ExportError, PublishError>;
    static std::string errorDescription(const Result& result);

    struct ItemProgress {
        enum class Kind { started, finished };
        Kind kind = Kind::started;
        std::optional<Result> result;  // finished only
    };

    // Where levels and renders come from; the default is the shared thumbnail cache. A level
    // is taken only where it shows the photo as developed.
    struct Renderer {
        std::function<std::optional<platform::Picture>(const std::filesystem::path&, Resolution)> cachedImage;
        std::function<std::optional<platform::Picture>(const std::filesystem::path&, int longEdge)> renderForExport;
        static Renderer sharedCache();
    };
    using Logger = std::function<void(std::string)>;

    PublishExporter();
    PublishExporter(Renderer renderer, Logger logger, std::filesystem::path temporaryDirectory);
    PublishExporter(const PublishExporter&) = delete;
    PublishExporter& operator=(const PublishExporter&) = delete;

    const std::filesystem::path& workDir() const { return workDir_; }
    const std::shared_ptr<platform::DispatchQueue>& queue() const { return queue_; }

    // Returns at once; the photos export on `queue`, progress (index in `urls`) and the
    // completion (one result per URL, in order) arrive on the main thread. The exporter must
    // outlive the batch.
    void exportBatch(std::vector<std::filesystem::path> urls, PublishSizeOption size,
                     std::function<void(std::size_t, ItemProgress)> photoProgress,
                     std::function<void(std::vector<Result>)> completion);
    // On the caller's thread.
    Result exportPhoto(const std::filesystem::path& source, PublishSizeOption size);

    // Any thread. A started photo finishes; the photos after it are cancelled.
    void cancel();
    // Any thread, any number of times: the first call cancels and queues the removal of the
    // work folder behind any running batch.
    void cleanup();

    // The property dictionary of the file's first image; empty when unreadable.
    static ValueMap imageProperties(const std::filesystem::path& file);
    // "{Exif}" DateTimeOriginal, else "{TIFF}" DateTime, in the zone of OffsetTimeOriginal
    // when it gives one, else the current time zone.
    static std::optional<Date> captureDate(const ValueMap& properties);
    // Seconds east of GMT of an offset text such as "-05:30".
    static std::optional<int> secondsFromGMT(const std::string& offset);

    // The image reduced to `longSide` in sRGB; nothing when it is not larger than that.
    static std::optional<platform::Picture> reduced(const platform::Picture& image, int longSide);

private:
    bool isCancelled();
    void log(std::string message) const;
    Output exportDeveloped(const std::filesystem::path& source, PublishSizeOption size,
                           const std::filesystem::path& folder, std::vector<std::string>& written);
    Output exportOriginal(const std::filesystem::path& source, const ValueMap& properties,
                          const std::filesystem::path& folder, std::vector<std::string>& written);

    Renderer renderer_;
    Logger logger_;
    std::filesystem::path workDir_;
    std::shared_ptr<platform::DispatchQueue> queue_;
    std::mutex stateLock_;
    bool cancelled_ = false;
    bool cleanedUp_ = false;
};

}  // namespace vt
