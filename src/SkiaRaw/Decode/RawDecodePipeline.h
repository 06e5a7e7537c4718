// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Platform/Dispatch/DispatchQueue.h"
#include "SkiaRaw/Decode/RawDecodeBackend.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace vt {

// The status texts a view shows as a road's results arrive.
struct RawDecodeTexts {
    const char* preview;            // the decode step started
    const char* fullResPending;     // the half-size step is done (adopted or failed)
    const char* fullResUnavailable; // every full-size decoder failed, something is shown
    const char* unsupported;        // every decoder failed, nothing is shown
};
const RawDecodeTexts& rawDecodeTexts(RawDecodeEngine engine);

// The decode road of one edit view: on its serial decode queue, the embedded JPEG preview,
// then a half-size and a full-size decode (through the platform RAW engine while denoise is
// on, else through the bridge, with the image reader as the last resort). Every step runs
// under the decode generation it was queued with and stops, or has its result dropped on
// the main queue, once the generation moved on or the owner is gone.
class RawDecodePipeline {
public:
    // What the road delivers, each on the main queue and only while still current.
    struct Sink {
        std::function<void(TextureRef image, bool linear)> embedded;  // also without an image
        std::function<void(const std::string& status)> status;
        std::function<void(DecodedRaster)> halfSize;
        std::function<void(DecodedRaster)> fullSize;
        // The image reader's full-size result; no image when it failed too.
        std::function<void(DecodedRaster)> fallback;
        // A log line (written on the decode queue).
        std::function<void(const std::string& line)> log;
    };

    RawDecodePipeline(platform::QueuePtr queue, std::shared_ptr<RawDecodeBackend> backend,
                      RawDecodeEngine engine = RawDecodeEngine::bridge);

    RawDecodeEngine engine() const { return engine_; }
    const RawDecodeTexts& texts() const { return rawDecodeTexts(engine_); }

    std::uint64_t generation() const { return generation_->load(std::memory_order_acquire); }
    // Makes every queued or running step stale.
    void advanceGeneration() { generation_->fetch_add(1); }

    // Queues the preview step and the decode step for `path` under the current generation.
    // `owner` is held weakly: once it is gone nothing is delivered.
    void start(const std::string& path, bool denoise, std::weak_ptr<const void> owner, Sink sink);

    const platform::QueuePtr& queue() const { return queue_; }
    const std::shared_ptr<RawDecodeBackend>& backend() const { return backend_; }

private:
    platform::QueuePtr queue_;
    std::shared_ptr<RawDecodeBackend> backend_;
    RawDecodeEngine engine_;
    std::shared_ptr<std::atomic<std::uint64_t>> generation_;
};

}  // namespace vt
