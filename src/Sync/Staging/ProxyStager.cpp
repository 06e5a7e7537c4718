// SPDX-License-Identifier: GPL-3.0-or-later
#include "Sync/Staging/ProxyStager.h"

#include "Cache/RawProxy/RawProxyRenderer.h"
#include "Decoder/VectorDocumentRenderer.h"
#include "Metadata/Exif/ImagePropertyReaders.h"
#include "Platform/Files/FileUtil.h"
#include "Platform/Image/Exif/ImagePropertyKeys.h"
#include "Platform/Image/ImageDestination.h"
#include "Platform/Image/ImageSource.h"
#include "Sync/Staging/StagingCopy.h"
#include "Utils/Logging/Log.h"

#include <algorithm>
#include <array>
#include <string_view>
#include <system_error>

namespace vt {

namespace fs = std::filesystem;
namespace keys = platform::imageproperty;

namespace {

// Makes a photo's proxy.heic by one of three routes chosen from the lower-cased extension: RAW
// development, vector rasterising, or the image libraries for everything else. stageProxy clears
// the old proxy and picks the route, and each route returns an Attempt holding either an output or
// a reason. The RAW and vector routes draw through the ProxyRenderers passed in, while the image
// route calls the platform's image code directly. The vector route and the re-encoding part of the
// image route share writeHEIC.
constexpr std::array<std::string_view, 11> kRawProxyExtensions = {"cr2", "cr3", "nef", "arw", "raf", "dng",
                                                                   "orf", "rw2", "pef", "srw", "kdc"};
constexpr std::array<std::string_view, 4> kVectorDocumentExtensions = {"svg", "pdf", "ai", "eps"};
constexpr std::array<std::string_view, 5> kHEIFExtensions = {"heic", "heics", "heif", "heifs", "hif"};

// The comparison is exact and the lists are lower-case, so callers pass an extension that is
// already lower-cased.
template <std::size_t N>
bool contains(const std::array<std::string_view, N>& set, const std::string& extension) {
    return std::find(set.begin(), set.end(), extension) != set.end();
}

void removeQuietly(const fs::path& file) {
    std::error_code ignored;
    fs::remove(file, ignored);
}

// A floating-point value is cut towards zero, so 4032.9 gives 4032. The 0 for a missing value
// serves imageRoute as "size unknown".
int intValue(const ValueMap& properties, const char* key) {
    const auto it = properties.find(key);
    if (it == properties.end()) return 0;
    if (auto i = it->second.asInt()) return static_cast<int>(*i);
    if (auto d = it->second.asDouble()) return static_cast<int>(*d);
    return 0;
}

ProxyStager::Attempt failure(std::string reason) { return {std::nullopt, std::move(reason)}; }

// The long edge reported is the one the renderer returns, which need not be the 4096 asked for.
ProxyStager::Attempt rawRoute(const fs::path& photo, const fs::path& destination, const ProxyRenderers& renderers) {
    const std::string name = photo.filename().string();
    if (auto edge = renderers.rawProxy(photo, destination, ProxyStager::kLongEdge, true))
        return {ProxyStager::Output{destination, static_cast<int>(*edge), true}, std::nullopt};
    VT_BLOG("☁️ Render: HDR proxy of " + name + " did not succeed — trying SDR");
    // Clears whatever the HDR attempt may have written before the SDR attempt uses the same path.
    removeQuietly(destination);
    if (auto edge = renderers.rawProxy(photo, destination, ProxyStager::kLongEdge, false))
        return {ProxyStager::Output{destination, static_cast<int>(*edge), false}, std::nullopt};
    VT_BLOG("☁️ Render: proxy of " + name + " — develop failed");
    return failure("RAW develop failed");
}

ProxyStager::Attempt vectorRoute(const fs::path& photo, const std::string& extension, const fs::path& destination,
                                 const ProxyRenderers& renderers) {
    platform::Picture picture;
    // SVG goes straight to quickLook. The other vector types try the PDF renderer first and fall
    // back to quickLook when it gives an empty picture.
    if (extension != "svg") picture = renderers.pdfFirstPage(photo, ProxyStager::kLongEdge);
    if (!picture) picture = renderers.quickLook(photo, ProxyStager::kLongEdge);
    if (!picture) {
        VT_BLOG("☁️ Render: proxy of " + photo.filename().string() +
                " — vector document cannot be rasterised (EPS PostScript: no interpreter for it)");
        return failure("vector document cannot be rasterised");
    }
    if (!ProxyStager::writeHEIC(picture, destination)) return failure("HEIC not written");
    return {ProxyStager::Output{destination, std::max(picture.width(), picture.height()), false}, std::nullopt};
}

ProxyStager::Attempt imageRoute(const fs::path& photo, const fs::path& destination) {
    const std::string name = photo.filename().string();
    const ValueMap properties = imageProperties(photo);
    const auto [width, height] = ProxyStager::pixelSize(properties);
    const int longEdge = std::max(width, height);
    // A HEIF file of known size within the limit is copied without re-encoding: 4032 × 3024 is
    // copied, 8064 × 6048 is reduced. A long edge of 0 means the size could not be read, so the
    // file is decoded instead of being passed on unmeasured.
    if (longEdge >= 1 && longEdge <= ProxyStager::kLongEdge && ProxyStager::isHEIF(photo)) {
        auto copied = copyIntoStaging(photo, destination);
        if (!copied) return failure("copy to staging failed");
        // Only this branch can report HDR for an image; the re-encoded result below is always
        // marked as not HDR.
        return {ProxyStager::Output{*copied, longEdge, ProxyStager::isHDR(properties, photo)}, std::nullopt};
    }
    auto source = platform::ImageSource::open(photo);
    if (!source) {
        VT_BLOG("☁️ Render: proxy of " + name + " — source cannot be read");
        return failure("the image libraries cannot read the source");
    }
    platform::ThumbnailOptions options;
    options.maxPixelSize = ProxyStager::kLongEdge;
    // Turns the pixels upright, which matches the orientation 1 that writeHEIC stores. Without it,
    // a rotated photo would be shown lying on its side.
    options.applyOrientation = true;
    // An embedded preview may be far smaller than the limit, so the reduction starts from the full
    // image.
    options.allowEmbeddedThumbnail = false;
    auto thumbnail = source->thumbnail(options);
    if (!thumbnail) {
        VT_BLOG("☁️ Render: proxy of " + name + " — decoding failed");
        return failure("the image libraries cannot decode this format");
    }
    if (!ProxyStager::writeHEIC(*thumbnail, destination)) return failure("HEIC not written");
    return {ProxyStager::Output{destination, std::max(thumbnail->width(), thumbnail->height()), false}, std::nullopt};
}

}  // namespace

ProxyRenderers ProxyRenderers::standard() {
    ProxyRenderers renderers;
    renderers.rawProxy = [](const fs::path& source, const fs::path& destination, std::int64_t longEdge, bool hdr) {
        return renderRawProxy(source, destination, longEdge, hdr);
    };
    renderers.pdfFirstPage = &VectorDocumentRenderer::renderPDFFirstPage;
    renderers.quickLook = &VectorDocumentRenderer::renderQuickLook;
    return renderers;
}

ProxyStager::Attempt ProxyStager::stageProxy(const fs::path& photo, const fs::path& stagingFolder,
                                             const ProxyRenderers& renderers) {
    const fs::path destination = stagingFolder / "proxy.heic";
    // Done before any route runs, so that a failed attempt does not leave an earlier proxy that
    // looks like its result.
    removeQuietly(destination);
    const std::string extension = platform::lowercaseExtension(photo);
    if (contains(kRawProxyExtensions, extension)) return rawRoute(photo, destination, renderers);
    if (contains(kVectorDocumentExtensions, extension)) return vectorRoute(photo, extension, destination, renderers);
    // Also takes files with an unknown extension or none; whether they can be read is found out by
    // opening them.
    return imageRoute(photo, destination);
}

bool ProxyStager::writeHEIC(const platform::Picture& picture, const fs::path& destination) {
    platform::EncodeOptions options;
    options.quality = kQuality;
    // Orientation 1 means "show as stored", so the picture passed in must already be upright.
    options.orientation = 1;
    auto encoded = platform::ImageDestination::encode(picture, platform::ImageFormat::heic, options);
    if (!encoded) {
        VT_BLOG("☁️ Render: HEIC cannot be made in " + destination.filename().string());
        return false;
    }
    if (!platform::atomicWrite(destination, *encoded)) {
        VT_BLOG("☁️ Render: HEIC not written to " + destination.filename().string());
        // A failed encode returns before the destination is touched, so only a failed write needs
        // this removal.
        removeQuietly(destination);
        return false;
    }
    return true;
}

// Width and height are not swapped for orientation, which makes no difference to imageRoute, since
// it uses only the larger one.
std::pair<int, int> ProxyStager::pixelSize(const ValueMap& properties) {
    return {intValue(properties, keys::kPixelWidth), intValue(properties, keys::kPixelHeight)};
}

bool ProxyStager::isHEIF(const fs::path& file) {
    return contains(kHEIFExtensions, platform::lowercaseExtension(file));
}

// A depth of 10 counts as HDR and 8 does not; a missing or non-integer depth counts as not HDR.
bool ProxyStager::isHDR(const ValueMap& properties, const fs::path&) {
    const auto it = properties.find(keys::kDepth);
    if (it == properties.end()) return false;
    const auto depth = it->second.asInt();
    return depth && *depth > 8;
}

}  // namespace vt
