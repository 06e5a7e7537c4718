// SPDX-License-Identifier: GPL-3.0-or-later
#include "App/Launch/MetadataLaunchWiring.h"

#include "App/Launch/FilmEngineWiring.h"
#include "App/Launch/FolderServiceInstalls.h"
#include "Browser/Model/FolderManager.h"
#include "Browser/Neighbours/ImageReaderFacts.h"
#include "Cache/Generation/DevelopedRender.h"
#include "Cache/MultiResolutionCache.h"
#include "Develop/Runners/OrientationProvider.h"
#include "Develop/Export/OFXRenderHook.h"
#include "Metadata/Orientation/XMPOrientationLookup.h"
#include "Metadata/OrientationService/XMPOrientationService.h"
#include "Metadata/Sidecar/XMPSidecarManager.h"
#include "Presets/Apply/RawDevelopClipboardApply.h"
#include "Presets/EditHistory/RawEditHistory.h"
#include "SkiaRaw/Film/PBFilmEngineLiveInstances.h"

namespace vt::launch {

// Connects orientation and sidecar reading to develop, the thumbnail cache, the edit history and
// the folder model. One step gives develop its orientation provider and engines; the other
// installs the sidecar readers, most of them copies of one small lambda. Installs are followed by
// a note with a test, so a hook that stayed empty can be told by name.
std::int32_t xmpOrientationForPath(const char* path) {
    // A path cannot be built from a null pointer, so null is answered first, with 1, the EXIF
    // value for an image that needs no turning.
    if (!path) return 1;
    const XMPOrientation relative = XMPOrientationService::shared().relativeOrientation(std::filesystem::path(path));
    return relative.exifValue();
}

void installDevelopOrientationProvider() {
    pbSetOrientationProvider([](const std::string& path) { return int(xmpOrientationForPath(path.c_str())); });
    LaunchInstalls::note("develop's orientation provider", &pbHasOrientationProvider);
    installThumbnailDevelopEngine();
    LaunchInstalls::note("thumbnail cache's develop engine", &hasDevelopEngine);
    installFilmEngineHost();
    LaunchInstalls::note("develop's OpenFX render function", &pbHasOFXRenderFunction);
    // The live instances count as connected once their begin function is set; the test looks at no
    // other member.
    LaunchInstalls::note("develop's film engine live instances", [] { return bool(pbFilmEngineLiveInstances().begin); });
}

void connectSidecarReaders() {
    // Every reader owns a manager of its own; they share the process-wide memo.
    auto sidecarMetadata = [](const std::filesystem::path& image) {
        // The lambda captures nothing, so the copies given to the cache, the history and the
        // folder model do not depend on each other or on this function's locals.
        return XMPSidecarManager().metadata(image, std::nullopt);
    };
    XMPOrientationLookup::install(
        [](const std::filesystem::path& image) { return XMPOrientationService::shared().xmpOrientation(image); });
    LaunchInstalls::note("XMP orientation lookup", &XMPOrientationLookup::isInstalled);
    // The browser's sort, filter rows and full-screen size read the EXIF reader through it.
    ImageFactsSource::install(std::make_shared<ImageReaderFacts>());
    LaunchInstalls::note("image facts for sorting, filters and the full-screen size", &ImageFactsSource::isInstalled);
    MultiResolutionCache::shared().sidecarMetadata = sidecarMetadata;
    LaunchInstalls::note("thumbnail cache's sidecar reader", [] { return bool(MultiResolutionCache::shared().sidecarMetadata); });
    // Filled as a local and handed over in one move, so the edit history is not given a
    // half-filled set.
    RawEditHistoryServices history;
    history.sidecarMetadata = sidecarMetadata;
    history.applyDevelop = &RawDevelopClipboard::apply;
    history.renderHoverPreview = &MultiResolutionCache::renderHoverPreview;
    RawEditHistory::setServices(std::move(history));
    LaunchInstalls::note("edit history's sidecar reader, develop and hover preview", &RawEditHistory::hasServices);

    FolderServices& services = FolderManager::shared().services();
    services.hasSidecar = [](const std::filesystem::path& image) { return XMPSidecarManager().hasSidecar(image); };
    services.sidecarMetadata = sidecarMetadata;
    // A factory, unlike sidecarMetadata: each call makes one manager and returns a reader that
    // keeps it alive. Reading 500 images through one such reader uses one manager, where
    // sidecarMetadata would make 500.
    services.makeSidecarFillReader = [] {
        auto manager = std::make_shared<XMPSidecarManager>();
        return [manager](const std::filesystem::path& image) { return manager->metadata(image, std::nullopt); };
    };
    noteFolderServices("folder model's sidecar readers", &FolderServices::hasSidecar, &FolderServices::sidecarMetadata,
                       &FolderServices::makeSidecarFillReader);
}

}  // namespace vt::launch
