// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Metadata/Exif/ImageEXIFMetadata.h"
#include "Platform/Dispatch/DispatchQueue.h"

#include <cstddef>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

namespace vt {

// Reads the EXIF facts of image files and keeps them in a process-wide cache, so each file is
// read once while it stays the same. A cached record is used only while the file keeps the
// modification time and size it had when it was read; the cache holds at most `kCacheLimit`
// records and drops the least recently used beyond that. Two callers asking for the same
// uncached file at once share one read: the second waits for the first's result.
class ImageMetadataReader {
public:
    static constexpr std::size_t kCacheLimit = 10000;

    // The process-wide reader, created on first use and never released.
    static ImageMetadataReader& shared();

    // A reader of its own (tests); `cacheLimit` records at most.
    explicit ImageMetadataReader(std::size_t cacheLimit = kCacheLimit);
    ~ImageMetadataReader();
    ImageMetadataReader(const ImageMetadataReader&) = delete;
    ImageMetadataReader& operator=(const ImageMetadataReader&) = delete;

    // The file's record, from the cache when the file is unchanged, else read now on the
    // calling thread. Nothing when the file cannot be read as an image. Callable from any
    // thread except the reader's own queues.
    std::optional<ImageEXIFMetadata> readMetadata(const std::filesystem::path& url);

    // The cached record as it stands, without touching the file (not even to see whether it
    // changed).
    std::optional<ImageEXIFMetadata> cachedMetadata(const std::filesystem::path& url) const;

    // One uncached read of the file's properties and attributes.
    static std::optional<ImageEXIFMetadata> readImageProperties(const std::filesystem::path& url);

    // An EXIF date-time "yyyy:MM:dd HH:mm:ss" as that wall-clock time in the system's time
    // zone; nothing for no text, an empty text or one that does not match.
    static std::optional<Date> parseEXIFDate(const std::optional<std::string>& text);

    // "metadata.cache.queue" (concurrent: reads synchronous, writes as barriers) and
    // "metadata.processing.queue" (serial: the files being read).
    const platform::QueuePtr& cacheQueue() const;
    const platform::QueuePtr& processingQueue() const;

    // Records held now.
    std::size_t cachedCount() const;

private:
    struct State;
    std::shared_ptr<State> state_;
};

}  // namespace vt
