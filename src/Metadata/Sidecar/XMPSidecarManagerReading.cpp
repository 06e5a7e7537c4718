// SPDX-License-Identifier: GPL-3.0-or-later
// Reading, combining and memoizing an image's XMP.
#include "Metadata/Parsing/XMPParser.h"
#include "Metadata/Sidecar/SidecarPaths.h"
#include "Metadata/Sidecar/XMPSidecarManager.h"
#include "Metadata/Sidecar/XMPSidecarProcessState.h"
#include "Metadata/Text/UnicodeText.h"
#include "Platform/Files/FileUtil.h"
#include "Platform/Image/EmbeddedXMP/EmbeddedXMPReader.h"

#include <sys/stat.h>

namespace vt {

// Turns an image's sidecar and embedded XMP into one combined result and keeps it for later
// readers. A memoized request looks up the sidecar, takes both modification dates, then either
// answers from the shared memo or becomes the one loader for that image while others wait. The
// load parses the sidecar through a per-manager cache checked by file stamp, parses the embedded
// packet, and merges the two. The per-manager cache has its own mutex; the memo and the in-flight
// set are process-wide, each under its own lock.
std::optional<XMPSidecarManager::FileStamp> XMPSidecarManager::stampOf(const URL& url) {
    struct stat info {};
    if (::stat(url.c_str(), &info) != 0) return std::nullopt;
    return FileStamp{static_cast<std::int64_t>(info.st_mtim.tv_sec) * 1'000'000'000 + info.st_mtim.tv_nsec,
                     static_cast<std::uint64_t>(info.st_size), static_cast<std::uint64_t>(info.st_dev),
                     static_cast<std::uint64_t>(info.st_ino)};
}

// A cached parse is only as good as the file it came from: it is reused while the file's
// time, size and identity (an atomic replacement is a new file) are those seen before the
// read, so a manager that lives long never hands out, or lets a caller write back, a stale
// sidecar.
std::optional<XMPMetadata> XMPSidecarManager::readSidecar(const URL& sidecar) {
    // Taken before the read on purpose: if the file changes in between, the entry carries the old
    // stamp, so the next call sees a mismatch and parses again.
    const std::optional<FileStamp> stamp = stampOf(sidecar);
    const std::string key = sidecar.string();
    {
        std::lock_guard lock(sidecarCacheLock_);
        if (auto found = sidecarCache_.find(key); found != sidecarCache_.end()) {
            if (stamp && found->second.stamp == *stamp) return found->second.value;
            // Reached for a changed file and also for one that can no longer be stat'ed, so a
            // deleted sidecar leaves no parse behind.
            sidecarCache_.erase(found);
        }
    }
    if (!stamp) return std::nullopt;
    auto text = platform::readFile(sidecar);
    if (!text) return std::nullopt;
    // Each parse has a parser of its own, so loads through one shared manager run in parallel.
    XMPParser parser;
    std::optional<XMPMetadata> parsed = parser.parse(*text);
    if (!parsed) return std::nullopt;
    const std::string ext = lowercaseExtension(sidecar);
    if (ext == "xmp") parsed->source = XMPSource::sidecar;
    else if (ext == "acr") parsed->source = XMPSource::acrSidecar;
    // The lock is not held while reading and parsing, so two threads may parse the same sidecar;
    // the later one overwrites the entry.
    std::lock_guard lock(sidecarCacheLock_);
    sidecarCache_[key] = CachedSidecar{*stamp, *parsed};
    return parsed;
}

void XMPSidecarManager::clearSidecarCache() {
    std::lock_guard lock(sidecarCacheLock_);
    sidecarCache_.clear();
}

void XMPSidecarManager::removeCachedSidecar(const URL& sidecar) {
    std::lock_guard lock(sidecarCacheLock_);
    sidecarCache_.erase(sidecar.string());
}

std::optional<std::string> XMPSidecarManager::embeddedXMP(const URL& image) {
    return platform::EmbeddedXMPReader::read(image);
}

std::optional<XMPMetadata> XMPSidecarManager::loadMetadata(const URL& image,
                                                          const std::optional<std::string>& embeddedXMPText,
                                                          const SidecarArgument& sidecar) {
    // A given argument with an empty URL means no sidecar at all and skips the lookup.
    const std::optional<URL> sidecarLocation = sidecar.given ? sidecar.url : sidecarURL(image);
    std::optional<XMPMetadata> sidecarPart;
    if (sidecarLocation) sidecarPart = readSidecar(*sidecarLocation);

    std::optional<XMPMetadata> embeddedPart;
    const std::optional<std::string> text = embeddedXMPText ? embeddedXMPText : embeddedXMP(image);
    if (text) {
        XMPParser parser;
        embeddedPart = parser.parse(*text);
        if (embeddedPart) embeddedPart->source = XMPSource::embedded;
    }

    // Without a usable embedded packet the sidecar's result passes through unchanged, orientation
    // included; it is empty when both are absent.
    if (!embeddedPart) return sidecarPart;
    XMPMetadata combined = std::move(*embeddedPart);
    if (!sidecarPart) {
        combined.tiffOrientation.reset();
        return combined;
    }
    combined.source = XMPSource::sidecar;
    // Replaced as a whole, not field by field; a sidecar lacking this block leaves the embedded
    // one in place.
    if (sidecarPart->cameraRawSettings) combined.cameraRawSettings = std::move(sidecarPart->cameraRawSettings);
    if (sidecarPart->basic) combined.basic = std::move(sidecarPart->basic);
    // Unconditional, unlike the two blocks above: a sidecar without an orientation clears the
    // embedded one.
    combined.tiffOrientation = sidecarPart->tiffOrientation;
    return combined;
}

std::optional<XMPMetadata> XMPSidecarManager::metadata(const URL& image,
                                                      const std::optional<std::string>& embeddedXMPText) {
    if (embeddedXMPText) return loadMetadata(image, embeddedXMPText, SidecarArgument::lookUp());

    // The lookup and both dates precede the load, so a file modified during it no longer matches
    // the stored entry's date next time.
    const std::optional<URL> sidecar = sidecarURL(image);
    const std::optional<Date> imageMod = modificationDate(image);
    const std::optional<Date> sidecarMod = sidecar ? modificationDate(*sidecar) : std::nullopt;
    const std::string key = image.string();
    auto& state = sidecar_detail::processState();

    auto answer = [](const MemoEntry& entry) -> std::optional<XMPMetadata> {
        if (!entry.value) return std::nullopt;
        return *entry.value;
    };
    // Called with memoLock held.
    auto memoized = [&]() -> const MemoEntry* {
        auto found = state.memo.find(key);
        if (found == state.memo.end()) return nullptr;
        const MemoEntry& entry = found->second;
        // Two absent values compare equal, so an image without a sidecar can still hit.
        if (entry.imageMod != imageMod || entry.sidecarURL != sidecar || entry.sidecarMod != sidecarMod) return nullptr;
        return &entry;
    };

    {
        std::lock_guard lock(state.memoLock);
        if (const MemoEntry* entry = memoized()) return answer(*entry);
    }
    {
        std::unique_lock loadLock(state.loadLock);
        state.loadCondition.wait(loadLock, [&] { return !state.inFlight.contains(key); });
        {
            // A load that finished during the wait has filled the memo. This nests memoLock inside
            // loadLock; taking them in the opposite order elsewhere could deadlock.
            std::lock_guard lock(state.memoLock);
            if (const MemoEntry* entry = memoized()) return answer(*entry);
        }
        // Inserted under the same hold of loadLock that saw the key absent, so two threads cannot
        // both become the loader.
        state.inFlight.insert(key);
    }
    // However the load ends, the image leaves the in-flight set and the waiters wake.
    struct InFlightRelease {
        sidecar_detail::ProcessState& state;
        const std::string& key;
        // Runs on exceptions too; a key left behind would block later readers of this image
        // forever.
        ~InFlightRelease() {
            {
                std::lock_guard loadLock(state.loadLock);
                state.inFlight.erase(key);
            }
            state.loadCondition.notify_all();
        }
    } release{state, key};

    // Passes on the sidecar found above, so the file read is the one whose date goes into the
    // memo.
    std::optional<XMPMetadata> value = loadMetadata(image, std::nullopt, SidecarArgument::at(sidecar));
    {
        std::lock_guard lock(state.memoLock);
        // Stored before the release runs at return, so woken waiters find the entry.
        state.memo[key] = MemoEntry{imageMod, sidecar, sidecarMod,
                                    value ? std::make_shared<const XMPMetadata>(*value) : nullptr};
        // The 5001st entry empties the whole memo, itself included; the caller still gets its
        // value.
        if (state.memo.size() > memoLimit) state.memo.clear();
    }
    return value;
}

}  // namespace vt
