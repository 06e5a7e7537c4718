// SPDX-License-Identifier: GPL-3.0-or-later
#include "OFX/Render/OFXRenderer.h"

#include "OFX/ABI/OfxImageEffect.h"
#include "OFX/Host/OFXStatus.h"
#include "OFX/Instance/OFXInstance.h"
#include "OFX/Render/OFXFrameSize.h"

#include <cstring>

namespace vt {

namespace {

// Copies the caller's frame into the Source clip, gives the Output clip a zeroed buffer of the
// same size, describes both as images and sends the three render actions. The output is copied
// back only when Render succeeded with something other than the default reply. Missing clips and
// bad arguments are reported before any clip is changed. The images are not detached afterwards,
// so the clips still carry them when render returns.
constexpr const char* kNoSourceOrOutput = "the context exposes no Source/Output";
constexpr const char* kInvalidArguments = "invalid arguments";

// Call this only once clip.pixels has its final size: the image stores the buffer's address, which
// a later reallocation would leave dangling. Bounds are x1, y1, x2, y2 with the upper ends
// exclusive, so 1920 by 1080 becomes 0, 0, 1920, 1080.
void attachImage(OFXClip& clip, std::int32_t width, std::int32_t height, const OFXFrameSize& size) {
    clip.width = width;
    clip.height = height;
    clip.hasImage = true;
    OFXPropertySet& image = clip.image;
    image.setTexts(kOfxPropType, {kOfxTypeImage});
    image.setTexts(kOfxImageEffectPropPixelDepth, {kOfxBitDepthFloat});
    image.setTexts(kOfxImageEffectPropComponents, {kOfxImageComponentRGBA});
    image.setTexts(kOfxImageEffectPropPreMultiplication, {kOfxImageOpaque});
    image.setReals(kOfxImageEffectPropRenderScale, {1.0, 1.0});
    image.setReals(kOfxImagePropPixelAspectRatio, {1.0});
    image.setPointer(kOfxImagePropData, 0, clip.pixels.data());
    image.setIntegers(kOfxImagePropBounds, {0, 0, width, height});
    image.setIntegers(kOfxImagePropRegionOfDefinition, {0, 0, width, height});
    image.setIntegers(kOfxImagePropRowBytes, {size.rowBytes});
    image.setTexts(kOfxImagePropField, {kOfxImageFieldNone});
    image.setTexts(kOfxImagePropUniqueIdentifier, {"pb-ofx-image"});
}

// Shared by the sequence and render arguments so that both actions report the same scale and
// quality flags.
void setRenderFlags(OFXPropertySet& set) {
    set.setReals(kOfxImageEffectPropRenderScale, {1.0, 1.0});
    set.setIntegers(kOfxImageEffectPropSequentialRenderStatus, {0});
    set.setIntegers(kOfxImageEffectPropInteractiveRenderStatus, {0});
    set.setIntegers(kOfxImageEffectPropRenderQualityDraft, {0});
}

}  // namespace

std::optional<std::string> OFXRenderer::render(OFXInstance& instance, float* rgba, std::int32_t width,
                                               std::int32_t height) {
    OFXClip* source = instance.effect ? instance.effect->clip(kOfxImageEffectSimpleSourceClipName) : nullptr;
    OFXClip* output = instance.effect ? instance.effect->clip(kOfxImageEffectOutputClipName) : nullptr;
    if (!source || !output) return std::string(kNoSourceOrOutput);
    const std::optional<OFXFrameSize> size = OFXFrameSize::of(width, height);
    if (!size || !rgba) return std::string(kInvalidArguments);

    // There is no GPU device here, so plug-ins that asked for Metal get host memory too.
    // The clip buffers keep their capacity from render to render.
    source->pixels.assign(rgba, rgba + size->floatCount);
    // Refilled on each render, so pixels the plug-in leaves unwritten read as 0 and not as the
    // previous frame.
    output->pixels.assign(size->floatCount, 0.0f);
    attachImage(*source, width, height, *size);
    attachImage(*output, width, height, *size);

    // Both argument sets live on the stack, so their handles are valid only during this call.
    OFXPropertySet sequence;
    sequence.setReals(kOfxImageEffectPropFrameRange, {0.0, 0.0});
    sequence.setReals(kOfxImageEffectPropFrameStep, {1.0});
    sequence.setIntegers(kOfxPropIsInteractive, {0});
    setRenderFlags(sequence);

    OFXPropertySet arguments;
    arguments.setReals(kOfxPropTime, {0.0});
    arguments.setTexts(kOfxImageEffectPropFieldToRender, {kOfxImageFieldNone});
    arguments.setIntegers(kOfxImageEffectPropRenderWindow, {0, 0, width, height});
    setRenderFlags(arguments);

    // Only Render's status decides the result. EndSequenceRender is sent even when Render failed,
    // so each begin has its end.
    instance.send(kOfxImageEffectActionBeginSequenceRender, sequence.handle());
    const OfxStatus status = instance.send(kOfxImageEffectActionRender, arguments.handle());
    instance.send(kOfxImageEffectActionEndSequenceRender, sequence.handle());

    if (!ofxSucceeded(status)) return "Render failed (stat " + std::to_string(status) + ")";
    // Leaves before the copy, which would otherwise replace the caller's picture with the zeroed
    // buffer.
    if (status == kOfxStatReplyDefault) return std::nullopt;
    std::memcpy(rgba, output->pixels.data(), size->byteCount);
    return std::nullopt;
}

}  // namespace vt
