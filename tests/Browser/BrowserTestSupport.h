// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Browser/Items/BrowserItem.h"
#include "Browser/Neighbours/ImageFactsSource.h"

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace vt::test {

// An EXIF reader stand-in: `cached` is what it holds, `onDisk` what a read would find.
class FakeImageFacts final : public ImageFactsSource {
public:
    using Path = std::filesystem::path;

    std::optional<ImageSortMetadata> cachedMetadata(const Path& url) const override {
        std::lock_guard guard(mutex_);
        // Counted before the lookup, so a miss counts as much as a hit.
        ++cacheLookups_;
        const auto found = cached_.find(url);
        if (found == cached_.end()) return std::nullopt;
        return found->second;
    }
    void readMetadata(const Path& url) override {
        // The hook is copied out under the lock and run after the lock is let go. std::mutex is
        // not recursive, so a hook that called putOnDisk() or reads() on this object would
        // deadlock if it ran with the lock held.
        std::function<void(const Path&)> hook;
        {
            std::lock_guard guard(mutex_);
            reads_.push_back(url);
            hook = onRead_;
        }
        if (hook) hook(url);
        std::lock_guard guard(mutex_);
        // Looked up only after the hook has run, so an entry the hook puts on disk is found by
        // this same read. A path with no entry leaves cached_ as it was.
        if (const auto found = onDisk_.find(url); found != onDisk_.end()) cached_[url] = found->second;
    }
    std::optional<PixelSize> pixelSize(const Path& url) const override {
        std::lock_guard guard(mutex_);
        const auto found = sizes_.find(url);
        if (found == sizes_.end()) return std::nullopt;
        return found->second;
    }

    void cache(const Path& url, ImageSortMetadata m) {
        std::lock_guard guard(mutex_);
        cached_[url] = m;
    }
    void putOnDisk(const Path& url, ImageSortMetadata m) {
        std::lock_guard guard(mutex_);
        onDisk_[url] = m;
    }
    void setPixelSize(const Path& url, PixelSize size) {
        std::lock_guard guard(mutex_);
        sizes_[url] = size;
    }
    // Runs on the reading thread before each read.
    void setOnRead(std::function<void(const Path&)> hook) {
        std::lock_guard guard(mutex_);
        onRead_ = std::move(hook);
    }
    std::vector<Path> reads() const {
        std::lock_guard guard(mutex_);
        return reads_;
    }
    int cacheLookups() const {
        std::lock_guard guard(mutex_);
        return cacheLookups_;
    }

private:
    // Mutable, like the lookup count, so that the const lookups can lock it.
    mutable std::mutex mutex_;
    std::map<Path, ImageSortMetadata> cached_;
    std::map<Path, ImageSortMetadata> onDisk_;
    std::map<Path, PixelSize> sizes_;
    std::vector<Path> reads_;
    mutable int cacheLookups_ = 0;
    std::function<void(const Path&)> onRead_;
};

// Installs a fake for the life of the object.
class ImageFactsScope {
public:
    ImageFactsScope() : facts_(std::make_shared<FakeImageFacts>()) { ImageFactsSource::install(facts_); }
    // Installs null rather than the source that was there before, so scopes must not be nested:
    // the end of an inner one would leave the outer one without its fake.
    ~ImageFactsScope() { ImageFactsSource::install(nullptr); }
    FakeImageFacts& operator*() { return *facts_; }
    FakeImageFacts* operator->() { return facts_.get(); }

private:
    std::shared_ptr<FakeImageFacts> facts_;
};

// A fixed instant plus whole seconds.
inline Date at(int seconds) {
    // at(60) is 1,700,000,060 seconds after the epoch; a negative argument gives an earlier
    // instant.
    return Date(std::chrono::seconds(1'700'000'000 + seconds));
}

inline BrowserItem imageItem(const std::filesystem::path& url, Date modified = at(0)) {
    return BrowserItem::image(ImageFile(url, modified));
}

// The last path components of the items, in order.
inline std::vector<std::string> names(const std::vector<BrowserItem>& items) {
    std::vector<std::string> out;
    // An item that is no folder must hold an image file, since both pointers are followed without
    // a check. A folder path that ends in a slash gives an empty name.
    for (const auto& item : items)
        out.push_back((item.isFolder() ? *item.folderURL() : item.imageFile()->url()).filename().string());
    return out;
}

}  // namespace vt::test
