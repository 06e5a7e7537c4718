// SPDX-License-Identifier: GPL-3.0-or-later
#include "Viewer/Tiled/TileLoader.h"

#include "Cache/Generation/QuickDevelop.h"
#include "Cache/TexturePreloader/LevelTexture.h"
#include "Decoder/DiagnosticOutput.h"
#include "Platform/Image/ImageSource.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace vt {

namespace {

// Turns an image file into tile textures. A queued load first obtains the whole scaled level,
// decoding the file when no copy is held, and then copies one square out of it; a failure on the
// way ends in a gradient placeholder. Scaled levels stay in a map with a running byte count, or in
// a single slot beside it when the map has no place for them. One lock guards the map, the count
// and the slot.
std::int64_t byteCost(const CPUTexture& image) { return std::int64_t(image.width()) * image.height() * 4; }

Result<platform::Picture> decodeFirstImage(const std::filesystem::path& url) {
    auto source = platform::ImageSource::open(url);
    if (!source) return source.error();
    return source->decode(false);
}

}  // namespace

// The loader has to be owned by a shared_ptr: queued jobs reach it through weak_from_this, which
// would be empty otherwise, and the jobs would then do nothing.
std::shared_ptr<TileLoader> TileLoader::create(std::shared_ptr<const TextureDevice> device, Options options) {
    if (!device) return nullptr;
    return std::make_shared<TileLoader>(std::move(device), std::move(options));
}

TileLoader::TileLoader(std::shared_ptr<const TextureDevice> device, Options options)
    : device_(std::move(device)),
      decodeQueue_(platform::DispatchQueue::serial("com.plumbrook.tiledecoder", platform::QoS::userInitiated)),
      decode_(options.decode ? std::move(options.decode) : Decode(decodeFirstImage)),
      maxCacheMemory_(options.maxCacheMemory) {}

TextureRef TileLoader::scaledLevelImage(const ImageDocument& document, int levelNumber) {
    {
        // The lock covers the lookup and is released before decoding, so that calls such as
        // cacheMemoryUsage need not wait for a whole file to be read.
        std::lock_guard guard(cacheLock_);
        if (auto entry = scaledLevelCache_.find(document.id); entry != scaledLevelCache_.end())
            if (auto image = entry->second.find(levelNumber); image != entry->second.end()) return image->second;
        if (uncachedLevel_ && uncachedLevel_->documentID == document.id && uncachedLevel_->level == levelNumber)
            return uncachedLevel_->image;
    }
    const PyramidLevel* level = document.level(levelNumber);
    if (!level) return nullptr;
    TextureRef image = decodeLevel(document, *level);
    if (!image) return nullptr;

    std::lock_guard guard(cacheLock_);
    // The entry is made before evicting, so that finding it gone afterwards means this document
    // was evicted too.
    scaledLevelCache_.try_emplace(document.id);
    const std::int64_t cost = byteCost(*image);
    // Nothing records which document was used last, so documents leave in key order, and
    // this document's own levels may go too.
    while (cacheMemoryUsage_ + cost > maxCacheMemory_ && !scaledLevelCache_.empty()) {
        // With a budget of 100, A holding 40 and B holding 50, a new level of 30 evicts A. If the
        // level belongs to B it joins the map, for a total of 80; if it belongs to A, it goes to
        // the uncached slot and the total stays at 50.
        auto first = scaledLevelCache_.begin();
        for (const auto& held : first->second) cacheMemoryUsage_ -= byteCost(*held.second);
        scaledLevelCache_.erase(first);
    }
    if (auto entry = scaledLevelCache_.find(document.id); entry != scaledLevelCache_.end()) {
        entry->second[levelNumber] = image;
        cacheMemoryUsage_ += cost;
    } else {
        // This image is not counted in cacheMemoryUsage_, and it replaces the one held here
        // before.
        uncachedLevel_ = UncachedLevel{document.id, levelNumber, image};
    }
    return image;
}

TextureRef TileLoader::decodeLevel(const ImageDocument& document, const PyramidLevel& level) const {
    auto decoded = decode_(document.url);
    if (!decoded || decoded->isNull() || decoded->width() <= 0) return nullptr;
    const platform::Picture& picture = *decoded;
    // The width alone sets the scale, and the height follows from the picture's own proportions: a
    // 6000 x 4000 picture at level width 1500 gives 0.25 and 1500 x 1000. The level's stated
    // height is not consulted.
    const double factor = double(level.width) / double(picture.width());
    const int width = static_cast<int>(factor * picture.width());
    const int height = static_cast<int>(factor * picture.height());
    // Truncation can bring a very flat picture to nothing: 10000 x 3 at 0.25 has height 0.
    if (width <= 0 || height <= 0) return nullptr;
    if (width == picture.width() && height == picture.height()) return makeLevelTexture(picture);
    return makeLevelTexture(drawScaled(picture, width, height));
}

// The job holds copies of the document and key, since the caller's may be gone when it runs. The
// weak pointer lets the loader be destroyed while jobs wait; once locked, it stays alive until the
// completion returns.
void TileLoader::loadTile(const ImageDocument& document, const TileKey& key, Completion completion) {
    std::weak_ptr<TileLoader> weak = weak_from_this();
    decodeQueue_->async([weak, document, key, completion = std::move(completion)] {
        auto self = weak.lock();
        if (!self) return;
        completion(self->makeTile(document, key));
    });
}

Result<TextureRef> TileLoader::makeTile(const ImageDocument& document, const TileKey& key) {
    if (document.level(key.level)) {
        if (TextureRef level = scaledLevelImage(document, key.level))
            if (TextureRef tile = cutTile(*level, key)) return tile;
    }
    // An unknown level, a failed decode and a key outside the level all end here. The placeholder
    // is a full square even where a real edge tile would be smaller.
    return makePlaceholderTexture(kTileSize, kTileSize);
}

TextureRef TileLoader::cutTile(const CPUTexture& level, const TileKey& key) const {
    if (key.x < 0 || key.y < 0) return nullptr;
    // Widened before multiplying, so that a large column or row number cannot overflow int.
    const std::int64_t left = std::int64_t(key.x) * kTileSize;
    const std::int64_t top = std::int64_t(key.y) * kTileSize;
    // In a level 1000 wide, column 3 starts at 768 and is 232 wide; column 4 starts at 1024, which
    // gives -24 and so no tile.
    const int width = static_cast<int>(std::min<std::int64_t>(kTileSize, level.width() - left));
    const int height = static_cast<int>(std::min<std::int64_t>(kTileSize, level.height() - top));
    if (width <= 0 || height <= 0) return nullptr;
    auto tile = device_->makeTexture(width, height);
    if (!tile) return nullptr;
    const std::size_t rowBytes = std::size_t(width) * 4;
    for (int row = 0; row < height; ++row) {
        // The level is stepped by its own row length, but the tile is written as packed rows, so a
        // device's textures must have no padding between rows.
        const std::uint8_t* from = level.data() + (std::size_t(top + row) * level.rowBytes()) + std::size_t(left) * 4;
        std::memcpy(tile->data() + std::size_t(row) * rowBytes, from, rowBytes);
    }
    return tile;
}

Result<TextureRef> TileLoader::makePlaceholderTexture(int width, int height) const {
    auto texture = width > 0 && height > 0 ? device_->makeTexture(width, height) : nullptr;
    if (!texture) return Error{-1, "Failed to create texture"};
    std::uint8_t* out = texture->data();
    for (int i = 0; i < height; ++i) {
        // Dividing by the height rather than by height - 1 keeps the value below 255: row 255 of
        // 256 gives 254.
        const auto green = static_cast<std::uint8_t>(float(i) / float(height) * 255.0f);
        for (int j = 0; j < width; ++j, out += 4) {
            out[0] = static_cast<std::uint8_t>(float(j) / float(width) * 255.0f);
            out[1] = green;
            out[2] = 128;
            out[3] = 255;
        }
    }
    return TextureRef(std::move(texture));
}

void TileLoader::clearCache(std::optional<UUID> documentID) {
    std::lock_guard guard(cacheLock_);
    if (!documentID) {
        scaledLevelCache_.clear();
        cacheMemoryUsage_ = 0;
        uncachedLevel_.reset();
        return;
    }
    if (auto entry = scaledLevelCache_.find(*documentID); entry != scaledLevelCache_.end()) {
        // The count has to fall by what was added for these levels, or later stores would evict
        // too early.
        for (const auto& held : entry->second) cacheMemoryUsage_ -= byteCost(*held.second);
        scaledLevelCache_.erase(entry);
    }
    // The slot lies outside the map and needs its own check, or tiles would still be cut from the
    // forgotten image.
    if (uncachedLevel_ && uncachedLevel_->documentID == *documentID) uncachedLevel_.reset();
}

// The pyramid is one job on the serial queue, so tiles requested after it wait until the last
// level is done.
void TileLoader::pregeneratePyramid(const ImageDocument& document) {
    std::weak_ptr<TileLoader> weak = weak_from_this();
    decodeQueue_->async([weak, document] {
        auto self = weak.lock();
        if (!self) return;
        const std::string name = document.url.filename().string();
        printDiagnosticLine("📊 Starting pyramid pre-generation for: " + name);
        std::vector<PyramidLevel> levels = document.pyramidLevels;
        std::stable_sort(levels.begin(), levels.end(),
                         [](const PyramidLevel& a, const PyramidLevel& b) { return a.index < b.index; });
        // The result is dropped because the call is made to fill the cache; a level that fails
        // does not stop the ones after it.
        for (const auto& level : levels) (void)self->scaledLevelImage(document, level.index);
        printDiagnosticLine("📊 Completed pyramid pre-generation for: " + name);
    });
}

std::int64_t TileLoader::cacheMemoryUsage() const {
    std::lock_guard guard(cacheLock_);
    return cacheMemoryUsage_;
}

// Looks in the map alone: a level in the uncached slot gives false, although scaledLevelImage
// would return it without decoding.
bool TileLoader::holdsScaledLevel(const UUID& documentID, int level) const {
    std::lock_guard guard(cacheLock_);
    auto entry = scaledLevelCache_.find(documentID);
    return entry != scaledLevelCache_.end() && entry->second.count(level) != 0;
}

}  // namespace vt
