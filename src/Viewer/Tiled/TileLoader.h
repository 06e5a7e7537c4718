// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Develop/Core/CPUTexture.h"
#include "Platform/Dispatch/DispatchQueue.h"
#include "Platform/Foundation/Result.h"
#include "Platform/Foundation/UUID.h"
#include "Platform/Image/Picture.h"
#include "Viewer/Tiled/ImageDocument.h"
#include "Viewer/Tiled/TextureDevice.h"
#include "Viewer/Tiled/TileKey.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>

namespace vt {

// Decodes image 0 of a file at full size, as stored (no orientation applied).
using TileLevelDecode = std::function<Result<platform::Picture>(const std::filesystem::path&)>;

// The budget of the scaled levels: 500 MiB.
inline constexpr std::int64_t kTileLoaderMaxCacheMemory = 524'288'000;

struct TileLoaderOptions {
    std::int64_t maxCacheMemory = kTileLoaderMaxCacheMemory;
    TileLevelDecode decode;  // empty: the platform's image decoding
};

// Turns a document's image file into tile textures: decodes the file, scales it to a level's
// width, keeps the scaled levels within a memory budget, and cuts 256-pixel tiles out of
// them. A tile that cannot be made becomes a gradient placeholder. Tile loads and the
// pre-generation run one at a time on the serial decode queue.
class TileLoader : public std::enable_shared_from_this<TileLoader> {
public:
    static constexpr std::int64_t kMaxCacheMemory = kTileLoaderMaxCacheMemory;
    using Decode = TileLevelDecode;
    using Completion = std::function<void(Result<TextureRef>)>;

    using Options = TileLoaderOptions;

    // Null when there is no device.
    static std::shared_ptr<TileLoader> create(std::shared_ptr<const TextureDevice> device, Options options = {});

    // The document's image at the width of that level (premultiplied RGBA8 sRGB); null when
    // the file cannot be read or the document has no such level. Runs on the calling thread.
    TextureRef scaledLevelImage(const ImageDocument& document, int level);

    // Queues the making of one tile on the decode queue; the completion runs there with the
    // texture (a placeholder when the tile cannot be made), or an error only when not even
    // the placeholder can be made. Nothing runs when the loader is gone by then.
    void loadTile(const ImageDocument& document, const TileKey& key, Completion completion);

    // A width x height gradient: red grows to the right, green downwards, blue 128, opaque.
    Result<TextureRef> makePlaceholderTexture(int width, int height) const;

    // Forgets the scaled levels of one document, or of all.
    void clearCache(std::optional<UUID> documentID = std::nullopt);

    // Queues the scaling of every level of the document, smallest level number first.
    void pregeneratePyramid(const ImageDocument& document);

    const platform::QueuePtr& decodeQueue() const { return decodeQueue_; }
    std::int64_t cacheMemoryUsage() const;
    std::int64_t maxCacheMemory() const { return maxCacheMemory_; }
    bool holdsScaledLevel(const UUID& documentID, int level) const;

    TileLoader(std::shared_ptr<const TextureDevice> device, Options options);

private:
    Result<TextureRef> makeTile(const ImageDocument& document, const TileKey& key);
    TextureRef cutTile(const CPUTexture& level, const TileKey& key) const;
    TextureRef decodeLevel(const ImageDocument& document, const PyramidLevel& level) const;

    // A level returned without a place in the budgeted cache, kept until the next such level
    // so that the tiles cut from it do not each decode the whole file again.
    struct UncachedLevel {
        UUID documentID;
        int level = 0;
        TextureRef image;
    };

    std::shared_ptr<const TextureDevice> device_;
    platform::QueuePtr decodeQueue_;
    Decode decode_;
    std::map<UUID, std::map<int, TextureRef>> scaledLevelCache_;
    std::optional<UncachedLevel> uncachedLevel_;
    mutable std::mutex cacheLock_;
    std::int64_t cacheMemoryUsage_ = 0;
    const std::int64_t maxCacheMemory_;
};

}  // namespace vt
