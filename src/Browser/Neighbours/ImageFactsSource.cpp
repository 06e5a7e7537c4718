// SPDX-License-Identifier: GPL-3.0-or-later
#include "Browser/Neighbours/ImageFactsSource.h"

#include "Platform/Dispatch/NoDestructor.h"

#include <mutex>

namespace vt {

namespace {

class NoImageFacts final : public ImageFactsSource {
public:
    std::optional<ImageSortMetadata> cachedMetadata(const std::filesystem::path&) const override { return {}; }
    void readMetadata(const std::filesystem::path&) override {}
    std::optional<PixelSize> pixelSize(const std::filesystem::path&) const override { return {}; }
};

struct Slot {
    std::mutex mutex;
    std::shared_ptr<ImageFactsSource> installed;
    std::shared_ptr<ImageFactsSource> none = std::make_shared<NoImageFacts>();
};

// The slot is built on first use and not destroyed at exit, so late callers still find a valid
// mutex.
Slot& slot() {
    static platform::detail::NoDestructor<Slot> instance;
    return instance.get();
}

}  // namespace

bool ImageFactsSource::isInstalled() {
    auto& s = slot();
    std::lock_guard lock(s.mutex);
    return s.installed != nullptr;
}

std::shared_ptr<ImageFactsSource> ImageFactsSource::current() {
    auto& s = slot();
    std::lock_guard lock(s.mutex);
    // Never null, so callers can use the result without a test.
    return s.installed ? s.installed : s.none;
}

void ImageFactsSource::install(std::shared_ptr<ImageFactsSource> source) {
    auto& s = slot();
    std::lock_guard lock(s.mutex);
    s.installed = std::move(source);
}

}  // namespace vt
