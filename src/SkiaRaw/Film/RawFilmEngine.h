// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Develop/Core/AdjustValues.h"
#include "Platform/Dispatch/DispatchQueue.h"
#include "Platform/Foundation/Value.h"
#include "SkiaRaw/Film/OFXBake.h"
#include "SkiaRaw/Film/OFXBakeSignature.h"
#include "SkiaRaw/Film/PBFilmEngineLiveInstances.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace vt {

// An edit view's film-engine effect: the plug-in, its parameters and the enable switch, and
// the baked preview image. The plug-in is too slow for every frame, so the preview is baked
// off the main thread: small (draft) while the user drags, larger (full) once input settles
// 0.6 s after the last touch or at a commit. At most one bake runs at a time; requests while
// it runs collapse into one follow-up. A text signature of the develop inputs and a
// comparison of the parameters skip bakes that would change nothing; results for another
// plug-in or an earlier decode are dropped. Main thread only, except the bake itself.
class RawFilmEngine {
public:
    static constexpr float kDraftEdge = 480;
    static constexpr float kFullEdge = 1600;
    static constexpr double kSettleDelay = 0.6;

    // What the view gives a bake, read when one is scheduled.
    struct Capture {
        // Every input of the signature except the plug-in, the switch, the edge and the
        // generation, which the engine fills in.
        OFXBakeSignatureInputs signature;
        TextureRef source;  // the working raster at full size
        PBAdjustValues values;
        bool preserveHighlights = true;
        PBOFXRenderCallable render;
    };

    struct Hooks {
        std::function<void()> setNeedsRender;
        // The working raster at full size exists (bakes wait for the full decode).
        std::function<bool()> hasFullRaster;
        // The view's decode generation.
        std::function<std::uint64_t()> generation;
        // Measures what the develop needs and captures the inputs; called only when a bake
        // may be needed.
        std::function<Capture()> capture;
        std::function<void(const std::string&)> log;
        // The host's live instances; the process-wide ones when not given.
        std::optional<PBFilmEngineLiveInstances> liveInstances;
    };

    // `className` chooses the scaled-source cache and bake counter (one set per view class);
    // bakes run on `queue`.
    RawFilmEngine(std::string className, platform::QueuePtr queue, Hooks hooks);
    ~RawFilmEngine();
    RawFilmEngine(const RawFilmEngine&) = delete;
    RawFilmEngine& operator=(const RawFilmEngine&) = delete;

    const std::optional<std::string>& identifier() const { return identifier_; }
    const std::optional<std::string>& label() const { return label_; }
    const std::optional<ValueMap>& params() const { return params_; }
    bool enabled() const { return enabled_; }

    // An empty identifier is none. The same plug-in again changes only the label (kept when
    // none is given); another one destroys the old live instance, begins the new one on the
    // next main-queue turn, drops the baked image, switches the effect on and bakes.
    void setPluginIdentifier(const std::optional<std::string>& identifier, const std::optional<std::string>& label);
    // Empty parameters are none. Every call ends or starts an interaction (the draft edge
    // while `interactive`); a change or a change of the interactive flag asks for a bake.
    void setParams(const std::optional<ValueMap>& params, bool interactive);
    void setEnabled(bool enabled);
    // A live edit of a develop control: draft bakes until 0.6 s after the last touch. Does not
    // bake by itself; the caller's scope update does.
    void touchInteractive();
    // A committed edit: leaves an interaction at once and bakes at the full edge.
    void settle();
    // Back to no plug-in, enabled, not interactive (a reset of everything, a new image); the
    // queue, busy, dirty and the settle sequence stay.
    void reset();
    // Bakes when the inputs or parameters moved on since the shown bake.
    void scheduleUpdate();

    std::string signatureForEdge(float edge, std::uint64_t generation);

    // ---- the bake state
    const TextureRef& image() const { return image_; }
    // Unique identifier of the raster the shown bake was made from (0: none).
    std::uint32_t imageSourceID() const { return imageSourceID_; }
    const std::string& bakeSignature() const { return bakeSignature_; }
    const std::optional<ValueMap>& bakeParams() const { return bakeParams_; }
    bool interactive() const { return interactive_; }
    std::uint64_t settleSeq() const { return settleSeq_; }
    bool busy() const { return busy_; }
    bool dirty() const { return dirty_; }
    // Bakes queued by this engine so far.
    std::uint64_t bakesStarted() const { return bakesStarted_; }

private:
    const PBFilmEngineLiveInstances& liveInstances() const;
    // The bake signature of the captured inputs with this engine's own state stamped in.
    std::string stampedSignature(OFXBakeSignatureInputs in, float edge, std::uint64_t generation) const;
    // Forgets the shown bake.
    void dropBake();
    void complete(OFXBakeResult result, const std::string& identifier, std::string signature,
                  std::optional<ValueMap> params, std::uint64_t generation, std::uint32_t sourceID);

    std::string className_;
    platform::QueuePtr queue_;
    Hooks hooks_;

    std::optional<std::string> identifier_;
    std::optional<std::string> label_;
    std::optional<ValueMap> params_;
    bool enabled_ = true;
    TextureRef image_;
    std::uint32_t imageSourceID_ = 0;
    std::string bakeSignature_;
    bool haveBakeSignature_ = false;
    std::optional<ValueMap> bakeParams_;
    bool interactive_ = false;
    std::uint64_t settleSeq_ = 0;
    bool busy_ = false;
    bool dirty_ = false;
    std::uint64_t bakesStarted_ = 0;

    // Queued work holds the engine weakly through this.
    std::shared_ptr<RawFilmEngine*> self_;
};

}  // namespace vt
