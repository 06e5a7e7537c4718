// SPDX-License-Identifier: GPL-3.0-or-later
#include "OFX/Suites/OFXImageEffectSuite.h"

#include "OFX/Effect/OFXEffect.h"
#include "OFX/Suites/OFXSuiteGuard.h"

#include <cstdlib>

namespace vt {

namespace {

using detail::ofxGuarded;

// Implements the image-effect suite as plain functions gathered in one table of function pointers.
// Each handle is cast straight back to the effect or clip it stands for, so beyond the null checks
// it must be one the host gave out. A plug-in gets from an effect to a clip by name, and from the
// clip to its image, whose property set carries the pixel address. Property and image handles
// point at objects the host keeps; only image memory is allocated for the plug-in and has to be
// freed by it.
OfxPropertySetHandle propertiesOf(OFXClip& clip) { return clip.handle(); }

OfxStatus getPropertySet(OfxImageEffectHandle effect, OfxPropertySetHandle* propHandle) {
    if (!effect || !propHandle) return kOfxStatErrBadHandle;
    *propHandle = OFXEffect::fromHandle(effect)->handle();
    return kOfxStatOK;
}

OfxStatus getParamSet(OfxImageEffectHandle effect, OfxParamSetHandle* paramSet) {
    if (!effect || !paramSet) return kOfxStatErrBadHandle;
    *paramSet = OFXEffect::fromHandle(effect)->parameterSet.handle();
    return kOfxStatOK;
}

// The clip is defined even when propertySet is null; that output is optional.
OfxStatus clipDefine(OfxImageEffectHandle effect, const char* name, OfxPropertySetHandle* propertySet) {
    if (!effect || !name) return kOfxStatErrBadHandle;
    return ofxGuarded([&] {
        OFXClip& clip = OFXEffect::fromHandle(effect)->defineClip(name);
        if (propertySet) *propertySet = propertiesOf(clip);
        return kOfxStatOK;
    });
}

// Either output may be null, so a plug-in can ask for just one. An unknown name leaves both
// untouched.
OfxStatus clipGetHandle(OfxImageEffectHandle effect, const char* name, OfxImageClipHandle* clipHandle,
                        OfxPropertySetHandle* propertySet) {
    if (!effect || !name) return kOfxStatErrBadHandle;
    OFXClip* clip = OFXEffect::fromHandle(effect)->clip(name);
    if (!clip) return kOfxStatErrUnknown;
    if (clipHandle) *clipHandle = clip->clipHandle();
    if (propertySet) *propertySet = propertiesOf(*clip);
    return kOfxStatOK;
}

OfxStatus clipGetPropertySet(OfxImageClipHandle clip, OfxPropertySetHandle* propHandle) {
    if (!clip || !propHandle) return kOfxStatErrBadHandle;
    *propHandle = propertiesOf(*OFXClip::fromHandle(clip));
    return kOfxStatOK;
}

// Lends the clip's own image set, not a copy: fetching twice gives the same handle, and the next
// render rewrites what it describes.
OfxStatus clipGetImage(OfxImageClipHandle clipHandle, OfxTime, const OfxRectD*, OfxPropertySetHandle* imageHandle) {
    if (!clipHandle || !imageHandle) return kOfxStatErrBadHandle;
    OFXClip& clip = *OFXClip::fromHandle(clipHandle);
    // The handle is nulled as well, so a plug-in that tests only the handle also sees that there
    // is no image.
    if (!clip.hasImage) {
        *imageHandle = nullptr;
        return kOfxStatFailed;
    }
    *imageHandle = clip.image.handle();
    return kOfxStatOK;
}

// Nothing to free or count, since clipGetImage only lends the clip's own set.
OfxStatus clipReleaseImage(OfxPropertySetHandle) { return kOfxStatOK; }

OfxStatus clipGetRegionOfDefinition(OfxImageClipHandle clipHandle, OfxTime, OfxRectD* bounds) {
    if (!clipHandle || !bounds) return kOfxStatErrBadHandle;
    const OFXClip& clip = *OFXClip::fromHandle(clipHandle);
    // Testing the width is enough, because the renderer sets width and height together and only
    // when both are positive.
    if (clip.width <= 0) {
        *bounds = OfxRectD{0.0, 0.0, 0.0, 0.0};
        return kOfxStatFailed;
    }
    *bounds = OfxRectD{0.0, 0.0, static_cast<double>(clip.width), static_cast<double>(clip.height)};
    return kOfxStatOK;
}

// Zero tells the plug-in to carry on, so a render is never cut short from here.
int abortRender(OfxImageEffectHandle) { return 0; }

OfxStatus imageMemoryAlloc(OfxImageEffectHandle, std::size_t nBytes, OfxImageMemoryHandle* memoryHandle) {
    if (!memoryHandle) return kOfxStatErrBadHandle;
    // A zero-byte request still gets a block of its own, so the handle is never null on success.
    void* block = std::malloc(nBytes > 0 ? nBytes : 1);
    *memoryHandle = static_cast<OfxImageMemoryHandle>(block);
    return block ? kOfxStatOK : kOfxStatErrMemory;
}

// The handle is the block's address, so it goes directly to free, which ignores null. No lock
// count is kept or consulted.
OfxStatus imageMemoryFree(OfxImageMemoryHandle memoryHandle) {
    std::free(memoryHandle);
    return kOfxStatOK;
}

// Blocks never move, so locking hands back the block itself.
OfxStatus imageMemoryLock(OfxImageMemoryHandle memoryHandle, void** returnedPtr) {
    if (returnedPtr) *returnedPtr = memoryHandle;
    return kOfxStatOK;
}

OfxStatus imageMemoryUnlock(OfxImageMemoryHandle) { return kOfxStatOK; }

// Filled by position, so the order must match the struct's fields. imageMemoryFree and
// imageMemoryUnlock share a signature, and swapping them would still compile.
constexpr OfxImageEffectSuiteV1 kImageEffectSuite{
    getPropertySet,   getParamSet,     clipDefine,      clipGetHandle,
    clipGetPropertySet, clipGetImage,  clipReleaseImage, clipGetRegionOfDefinition,
    abortRender,      imageMemoryAlloc, imageMemoryFree, imageMemoryLock,
    imageMemoryUnlock,
};

}  // namespace

const OfxImageEffectSuiteV1& ofxImageEffectSuite() { return kImageEffectSuite; }

}  // namespace vt
