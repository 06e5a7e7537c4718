// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Develop/Core/CPUTexture.h"
#include "Platform/Dispatch/DispatchQueue.h"
#include "Platform/Notifications/NotificationCenter.h"
#include "Platform/Observable/Published.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace vt {

class MultiResolutionCache;
class TextureTiers;

// A RAM tier of textures made from the 256 px and 512 px levels of the current folder's
// images, so that the full-screen viewer can show a picture without reading the disk. It
// only uploads levels the thumbnail store already holds and considers valid; it never
// generates one.
//
// Every per-tier operation takes `highResolution`: false for the 256 px tier, true for the
// 512 px tier. Both tiers share one byte budget and give up their least recently used
// textures to stay within it; a warm-up's pass evicts nothing and stops when they are full.
class TexturePreloader : public std::enable_shared_from_this<TexturePreloader> {
    struct Passkey {};

public:
    using URL = std::filesystem::path;
    using LogSink = std::function<void(std::string)>;

    struct Options {
        // Bytes of both tiers together; at least one texture's worth.
        std::int64_t budgetBytes = std::int64_t(64) << 20;
        // Where the preloader's lines go; unset: the buffered log.
        LogSink log;
    };

    // Created on first use (on the thumbnail cache, the default notification center and the
    // budget of the user defaults) and never destroyed.
    static TexturePreloader& shared();
    // An instance of its own (tests). Its observers go with it.
    static std::shared_ptr<TexturePreloader> create(MultiResolutionCache& cache, platform::NotificationCenter& center,
                                                    Options options);

    TexturePreloader(Passkey, MultiResolutionCache& cache, platform::NotificationCenter& center, Options options);
    ~TexturePreloader();
    TexturePreloader(const TexturePreloader&) = delete;
    TexturePreloader& operator=(const TexturePreloader&) = delete;

    // Starts a warm-up of the folder's images, in this order, and returns at once. Another
    // folder empties both tiers first; the same folder keeps them (and is ignored while its
    // passes still run). Main thread.
    void warmFolder(std::vector<URL> urls, const URL& folder);
    // The same with paths the caller already holds: a pass walks a whole folder slowly, and a
    // copy of ten thousand paths would stay alive for all of it.
    void warmFolderShared(std::vector<std::shared_ptr<const URL>> urls, const URL& folder);

    // The texture held for the URL in the tier, or null. Any thread; waits for cacheQueue.
    TextureRef texture(const URL& url, bool highResolution);
    // Whether the tier holds the URL. Waits for cacheQueue.
    bool isCached(const URL& url, bool highResolution);
    // A new texture from the image's valid cached level, or null. Reads and decodes on the
    // calling thread (the passes call it on the global background queue).
    TextureRef loadTextureForImage(const URL& url, bool highResolution) const;
    // Stores the texture under the URL (replacing one held), within the budget. Waits for
    // cacheQueue.
    void setTexture(TextureRef texture, const URL& url, bool highResolution);
    // Number of textures in the tier. Waits for cacheQueue.
    std::size_t getCacheSize(bool highResolution);
    // Removes the URL from both tiers; a load of it already under way is not stored.
    void invalidate(const URL& url);
    // Empties both tiers now; the published counts are reset on the main queue.
    void clearCache();
    // How many cells the grid shows at once: each tier holds at most that many textures, so
    // that what the preloader holds follows the screen, not the folder. The viewer opens what
    // the user clicks on the screen; any other image's level is read from the disk cache in
    // milliseconds. Any thread.
    void setScreenCells(std::size_t cells);

    // "com.plumbrook.texturepreloader": the only place where the tiers are read or written.
    const platform::QueuePtr cacheQueue;

    // Published on the main queue.
    platform::Published<std::int64_t> preloadedCount256;
    platform::Published<std::int64_t> preloadedCount512;
    platform::Published<std::int64_t> totalToPreload;
    platform::Published<bool> isPreloading{false};

    // The folder whose images the tiers hold. Main thread.
    const std::optional<URL>& currentFolderURL() const { return currentFolderURL_; }
    // The number of the current warm-up.
    std::uint64_t currentGeneration() const;
    std::int64_t budgetBytes() const;

    static constexpr double kPauseSeconds = 0.25;
    // Loads pause first at every positive multiple of this position.
    static constexpr std::size_t kPauseEvery = 8;
    static constexpr std::size_t kProgressEvery = 20;

private:
    // A pass's cancellable handle.
    struct PreloadTask {
        std::atomic<bool> cancelled{false};
    };
    struct Pass;
    using PassPtr = std::shared_ptr<Pass>;
    enum class Stored { stored, stale, refused, full, atLimit };

    void registerObservers();
    void handleInvalidation(const platform::Notification& notification);
    void log(std::string line) const;

    void runPass(const PassPtr& pass, bool resumingAfterPause);
    // Stores a pass's texture unless its warm-up was superseded or the URL was removed since
    // the load began.
    Stored storeLoaded(TextureRef texture, const Pass& pass);
    void countHeld(const Pass& pass);
    void endPass(const PassPtr& pass);
    void startPass512(const PassPtr& finished256);

    MultiResolutionCache& cache_;
    platform::NotificationCenter& center_;
    LogSink log_;
    // Touched on cacheQueue only.
    std::unique_ptr<TextureTiers> tiers_;

    std::vector<platform::ObserverToken> invalidationObservers;
    std::optional<URL> currentFolderURL_;

    // The 512 px handle is written by the task that ran the 256 px pass.
    std::mutex taskLock;
    std::shared_ptr<PreloadTask> preloadingTask256;
    std::shared_ptr<PreloadTask> preloadingTask512;

    mutable std::mutex generationLock;
    std::uint64_t generation = 0;
};

}  // namespace vt
