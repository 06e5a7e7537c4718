// SPDX-License-Identifier: GPL-3.0-or-later
#include "OFX/Host/OFXHostRecord.h"

#include "OFX/ABI/OfxImageEffect.h"
#include "OFX/ABI/OfxParam.h"
#include "OFX/Suites/OFXSuiteLookup.h"
#include "Platform/Dispatch/NoDestructor.h"

namespace vt {

// Builds the process's host record in two stages. Construction only ties the OfxHost struct to the
// description's handle and to the suite lookup; fillDescriptionOnce later writes the properties
// that plug-ins read through that handle. A copied record would keep referring to the description
// of the object it came from, hence the deleted copy operations.
OFXHostRecord& OFXHostRecord::shared() {
    static platform::detail::NoDestructor<OFXHostRecord> record;
    return *record;
}

OFXHostRecord::OFXHostRecord() {
    host_.host = description_.handle();
    host_.fetchSuite = ofxFetchSuite;
}

// The flag is a plain bool, so filling once depends on the host lock that the caller holds.
void OFXHostRecord::fillDescriptionOnce() {
    if (filled_) return;
    filled_ = true;
    OFXPropertySet& d = description_;
    d.setTexts(kOfxPropType, {kOfxTypeImageEffectHost});
    d.setTexts(kOfxPropName, {"it.tandry.plumbrook"});
    d.setTexts(kOfxPropLabel, {"Plumbrook"});
    d.setTexts(kOfxImageEffectPropSupportedComponents, {kOfxImageComponentRGBA});
    d.setTexts(kOfxImageEffectPropSupportedContexts,
               {kOfxImageEffectContextFilter, kOfxImageEffectContextGeneral});
    d.setTexts(kOfxImageEffectPropSupportedPixelDepths, {kOfxBitDepthFloat});
    d.setTexts(kOfxImageEffectPropMetalRenderSupported, {"true"});
    // Each of these gets an explicit 0, so a plug-in that asks reads "not supported" instead of
    // finding the property missing.
    for (const char* name :
         {kOfxImageEffectHostPropIsBackground, kOfxImageEffectPropSupportsOverlays,
          kOfxImageEffectPropSupportsMultiResolution, kOfxImageEffectPropSupportsTiles,
          kOfxImageEffectPropTemporalClipAccess, kOfxImageEffectPropMultipleClipDepths,
          kOfxImageEffectPropSupportsMultipleClipPARs, kOfxImageEffectPropSetableFrameRate,
          kOfxImageEffectPropSetableFielding, kOfxParamHostPropSupportsCustomInteract,
          kOfxParamHostPropSupportsStringAnimation, kOfxParamHostPropSupportsChoiceAnimation,
          kOfxParamHostPropSupportsBooleanAnimation, kOfxParamHostPropSupportsCustomAnimation})
        d.setIntegers(name, {0});
    // Announced only; nothing enforces these limits.
    d.setIntegers(kOfxParamHostPropMaxParameters, {512});
    d.setIntegers(kOfxParamHostPropMaxPages, {16});
    // One property with two values, rows first and then columns.
    d.setIntegers(kOfxParamHostPropPageRowColumnCount, {16, 4});
}

}  // namespace vt
