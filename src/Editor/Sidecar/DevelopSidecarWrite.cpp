// SPDX-License-Identifier: GPL-3.0-or-later
#include "Editor/Sidecar/DevelopSidecarWrite.h"

#include "Cache/MultiResolutionCache.h"
#include "Metadata/DevelopXMP/DevelopNeutrality.h"
#include "Metadata/DevelopXMP/PayloadXMPConversion.h"
#include "Metadata/Sidecar/XMPSidecarManager.h"
#include "Metadata/Sidecar/XMPWriter.h"
#include "Platform/Dispatch/Clock.h"
#include "Platform/Dispatch/MainQueue.h"
#include "Platform/Files/FileUtil.h"
#include "Utils/Logging/Log.h"

#include <algorithm>
#include <cmath>

namespace vt {

using RawDevelopClipboard::Payload;

namespace {

// Decides whether an editor's settings need a sidecar and merges them into it. The write reads the
// stored metadata, lays the settings over it, stamps the dates and saves the file. Only after a
// successful save are the sidecar memo dropped and the thumbnail cache told, so a failure leaves
// both alone.
bool present(const std::optional<std::string>& text) { return text.has_value(); }

// The skip test of the write: here an empty LUT or plug-in text counts as named.
bool changesNothingVisible(const Payload& p) {
    // A slider counts as moved once its magnitude reaches the threshold, in either direction; an
    // empty value list counts as unmoved.
    return std::none_of(p.values.begin(), p.values.end(),
                        [](double v) { return std::fabs(v) >= sliderNeutralMagnitude; }) &&
           isDefaultProfileName(p.profileName) && !p.printSimulation && !p.cmykSimulation && !p.denoise &&
           toneCurveIsIdentity(p.toneCurve) && !straightenIsVisible(p.straighten) && cropIsFullFrame(p.crop) &&
           !present(p.lutPath) && !present(p.lutName) && !present(p.ofxPlugin) &&
           colorWheelsAreNeutral(p.colorWheels) && hslCurvesAreNeutral(p.hslCurves);
}

// Switches whose change alone must reach the sidecar (a preserve flag turned off would be
// lost otherwise).
bool switchesAtDefaults(const Payload& p) {
    return p.preserveHighlights && p.preserveColors && p.lutDomain == 0 && p.lutEnabled && p.ofxEnabled &&
           p.wheelsEnabled && p.hslEnabled;
}

}  // namespace

bool developSettingsAreDefault(const Payload& settings) {
    return changesNothingVisible(settings) && switchesAtDefaults(settings);
}

DevelopSidecarWriteOutcome writeDevelopSidecar(const std::filesystem::path& image, const Payload& settings,
                                               const std::function<void(const std::filesystem::path&)>& tellCache) {
    XMPSidecarManager manager;
    // Both conditions are needed: defaults must still be written over an existing sidecar, or its
    // old settings would come back at the next opening. The empty braces mean an outcome of kind
    // skipped.
    if (developSettingsAreDefault(settings) && !manager.sidecarURL(image)) return {};

    // Starting from the stored record keeps the metadata this function does not touch; an empty
    // record stands in when there is none.
    XMPMetadata xmp = manager.metadata(image).value_or(XMPMetadata{});
    xmp.cameraRawSettings =
        storePayloadInCameraRawSettings(settings, xmp.cameraRawSettings.value_or(CameraRawSettings{}));

    BasicXMPMetadata basic = xmp.basic.value_or(BasicXMPMetadata{});
    // The clock is read once so that all three dates agree.
    const Date now = platform::Clock::current().now();
    basic.modifyDate = now;
    basic.metadataDate = now;
    xmp.basic = std::move(basic);
    xmp.metadataDate = now;

    const XMPWriteStatus status = XMPWriter::writeSidecar(xmp, image);
    if (!status) {
        const std::string error = status.error().description();
        VT_BLOG("⚠️ sidecar WRITE FAILED for " + platform::lastPathComponent(image) + ": " + error);
        return {DevelopSidecarWriteOutcome::Kind::failed, error};
    }
    VT_BLOG("💾 sidecar written: " + platform::lastPathComponent(XMPWriter::sidecarURLForWriting(image)));
    XMPSidecarManager::invalidate(image);
    // Posted after the memo is dropped, so a reader woken by the cache does not get the old
    // sidecar. The captures are copies because the block may run after this function has returned.
    platform::onMain([image, tellCache] {
        if (tellCache) tellCache(image);
        else MultiResolutionCache::shared().invalidateCache(image, true, false);
    });
    return {DevelopSidecarWriteOutcome::Kind::written, {}};
}

}  // namespace vt
