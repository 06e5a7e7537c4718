// SPDX-License-Identifier: GPL-3.0-or-later
#include "Cache/MultiResolutionCache.h"

#include "Cache/Generation/DevelopedRender.h"
#include "Cache/Store/HEICLevelWriter.h"
#include "Cache/Generation/QuickDevelop.h"
#include "Cache/Generation/RenderStart.h"
#include "Decoder/CameraRawThumbnail.h"
#include "Decoder/ImageIODecoder.h"
#include "Decoder/VectorDocumentExtensions.h"
#include "Decoder/VectorDocumentRenderer.h"
#include "Metadata/Model/XMPMetadata.h"
#include "Metadata/OrientationService/ApplyOrientationToImage.h"
#include "Metadata/OrientationService/XMPOrientationService.h"
#include "Platform/Image/ImageSource.h"
#include "Utils/Logging/Log.h"

#include <algorithm>
#include <cerrno>
#include <exception>
#include <functional>
#include <optional>
#include <system_error>
#include <thread>

namespace vt {

namespace fs = std::filesystem;

namespace {

Result<void, GenerationError> createFolder(const fs::path& folder) {
    std::error_code ec;
    fs::create_directories(folder, ec);
    if (ec) return GenerationError::system(Error{ec.value(), ec.message()});
    return {};
}

std::vector<Resolution> largestFirst(std::vector<Resolution> levels) {
    std::sort(levels.begin(), levels.end(), [](Resolution a, Resolution b) { return pixelSize(a) > pixelSize(b); });
    levels.erase(std::unique(levels.begin(), levels.end()), levels.end());
    return levels;
}

// The long side of the picture filed under `size`, 0 when there is none.
int longSideOf(const PictureMap& pictures, int size) {
    const auto found = pictures.find(size);
    return found == pictures.end() || found->second.isNull() ? 0 : found->second.longSide();
}

platform::Picture oriented(const platform::Picture& picture, const XMPOrientation& orientation) {
    if (!orientation.mirrored && orientation.quarterTurnsCW % 4 == 0) return picture;
    return applyOrientationToImageOrSame(picture, orientation.mirrored, orientation.quarterTurnsCW);
}

// The picture of level `index` of a batch as it is to be written (none: the level has no
// picture), and its encoding.
using LevelPicture = std::function<platform::Picture(std::size_t index)>;
using LevelEncoding = std::function<PreparedLevelResult(std::size_t index, const platform::Picture&)>;

struct PreparedBatch {
    std::vector<PreparedLevelResult> levels;  // those before the first without a picture
    std::optional<std::size_t> missing;       // the first level without a picture
};

// The largest level is encoded from the calling thread (on x265's pool when it is larger
// than the 1024 px level, see encodeHeic) while one helper thread makes the smaller ones, in
// order, each on one thread. One helper, not one per level: each encoder holds megabytes
// while it runs. The largest
// picture is made before the helper starts, so that log lines keep the order of the levels.
PreparedBatch prepareLevels(std::size_t count, const LevelPicture& pictureFor, const LevelEncoding& encode) {
    PreparedBatch batch;
    if (count == 0) return batch;
    const platform::Picture largest = pictureFor(0);
    if (largest.isNull()) {
        batch.missing = 0;
        return batch;
    }
    std::vector<std::optional<PreparedLevelResult>> prepared(count);
    std::optional<std::size_t> missing;
    std::exception_ptr helperFailure;  // rethrown here, as if the levels were made in turn
    auto rest = [&] {
        try {
            for (std::size_t i = 1; i < count; ++i) {
                const platform::Picture picture = pictureFor(i);
                if (picture.isNull()) {
                    missing = i;
                    break;
                }
                prepared[i] = encode(i, picture);
            }
        } catch (...) {
            helperFailure = std::current_exception();
        }
    };
    std::thread helper;
    bool threaded = false;
    if (count > 1) {
        try {
            helper = std::thread(rest);
            threaded = true;
        } catch (const std::system_error&) {
        }
    }
    struct Join {
        std::thread& thread;
        ~Join() {
            if (thread.joinable()) thread.join();
        }
    };
    {
        Join join{helper};
        prepared[0] = encode(0, largest);
    }
    if (count > 1 && !threaded) rest();  // no thread to be had: in turn
    if (helperFailure) std::rethrow_exception(helperFailure);
    batch.missing = missing;
    for (auto& result : prepared) {
        if (!result) break;
        batch.levels.push_back(std::move(*result));
    }
    return batch;
}

// Renames the prepared levels into place in order; the first failure is returned and the
// levels after it are discarded.
LevelWriteStatus publishInOrder(std::vector<PreparedLevelResult>& prepared) {
    LevelWriteStatus status;
    bool failed = false;
    for (auto& level : prepared) {
        if (failed) {
            if (level) discardPreparedLevel(*level);
        } else if (!level) {
            status = level.error();
            failed = true;
        } else if (auto committed = commitLevelFile(level->temporaryURL, level->levelURL); !committed) {
            status = committed.error();
            failed = true;
        }
    }
    return status;
}

void discardAll(const std::vector<PreparedLevelResult>& prepared) {
    for (const auto& level : prepared)
        if (level) discardPreparedLevel(*level);
}

}  // namespace

std::uint64_t MultiResolutionCache::renderStartGeneration(const fs::path& image) const {
    const std::string folder = pathHash(image);
    return RenderStart::of(this, folder).value_or(invalidations->current(folder));
}

std::optional<MultiResolutionCache::DevelopedRendering> MultiResolutionCache::renderWithDevelopEngine(
    const fs::path& image, const std::vector<int>& sizes, const XMPTransformState& requested) const {
    // The inputs and the state that names the files come from one reading of the sidecar, so
    // that an edit landing between the request and the render cannot file the new look under
    // the old state's name.
    DevelopedRendering rendering{{}, requested};
    RawDevelopInputs inputs;
    const bool offline = xmpTransformProvider && xmpTransformProvider(image).has_value();
    if (!offline) {
        const auto metadata = sidecarMetadata ? sidecarMetadata(image) : std::nullopt;
        const auto settings = metadata ? metadata->cameraRawSettings : std::nullopt;
        inputs = RawDevelopInputs::initFromXMP(settings);
        rendering.state = metadata ? XMPTransformState(settings, metadata->tiffOrientation) : XMPTransformState();
    } else {
        inputs = RawDevelopInputs::load(image);
    }
    auto pictures = renderDevelopedLevels(image, sizes, inputs);
    if (!pictures || pictures->empty()) return std::nullopt;
    rendering.pictures = std::move(pictures).value();
    return rendering;
}

Result<void, GenerationError> MultiResolutionCache::writeMetadataFor(const fs::path& image,
                                                                     const XMPTransformState& state,
                                                                     const std::vector<Resolution>& levels,
                                                                     const SourceStamp& stamp) {
    auto written = writeVariantMetadata(image, state, levels, stamp);
    if (!written) return GenerationError::system(written.error());
    // Rewritten while it was rendered: the levels show content that is gone. They stay
    // unstamped and the request is retried like a file still arriving.
    if (written.value() == MetadataWrite::sourceChanged) return GenerationError::cache(CacheError::sourceStillArriving);
    return {};
}

Result<MultiResolutionCache::GeneratedLevels, GenerationError> MultiResolutionCache::generateLevels(
    const fs::path& image, const std::vector<Resolution>& levels, const XMPTransformState& state) {
    GeneratedLevels result;
    std::vector<Resolution> missing;
    for (Resolution level : levels) {
        if (isCacheValid(image, level, state)) result[level] = {levelURL(image, level, state), false};
        else missing.push_back(level);
    }
    if (missing.empty()) return result;
    auto generated = generateMissingLevels(image, missing, state);
    if (!generated) {
        VT_BLOG("❌ LIBVIPS ERROR: " + generated.error().message);
        return generated.error();
    }
    VT_BLOG("🚀 LIBVIPS: Generated " + std::to_string(generated->size()) + " caches in single pipeline");
    for (auto& [level, entry] : *generated) result[level] = entry;
    return result;
}

Result<MultiResolutionCache::GeneratedLevels, GenerationError> MultiResolutionCache::generateMissingLevels(
    const fs::path& image, const std::vector<Resolution>& requestedLevels, const XMPTransformState& state) {
    const std::vector<Resolution> levels = largestFirst(requestedLevels);
    GeneratedLevels result;
    if (levels.empty()) return result;
    if (auto created = createFolder(imageFolder(image)); !created) return created.error();

    std::vector<int> sizes;
    for (Resolution level : levels) sizes.push_back(pixelSize(level));
    const std::string name = image.filename().string();
    const std::uint64_t startedAt = renderStartGeneration(image);
    // Taken before any pixel is read, so that what is stamped is what was decoded.
    const SourceStamp stamp = stampSource(image);

    PictureMap pictures;
    bool final = false;
    XMPTransformState filedState = state;
    // A rendering short of the largest size (the engine fell back on a RAW file's small first
    // image) is kept only when the file has nothing larger to give.
    std::optional<DevelopedRendering> shortRendering;
    if (isVectorDocument(image)) {
        pictures = VectorDocumentRenderer::renderThumbnails(image, sizes);
        if (!pictures.empty()) final = true;
        else
            VT_BLOG("🖼️ VECTOR: " + name + " cannot be rasterised " +
                    "(EPS PostScript or a damaged file) — the grid shows the placeholder");
    }
    if (pictures.empty()) {
        if (auto ready = checkSourceReady(image); !ready) return GenerationError::cache(ready.error());
        if (usesDevelopEngine(image, state)) {
            if (auto rendering = renderWithDevelopEngine(image, sizes, state)) {
                if (longSideOf(rendering->pictures, sizes.front()) >= sizes.front()) {
                    pictures = std::move(rendering->pictures);
                    filedState = std::move(rendering->state);
                    final = true;
                } else {
                    shortRendering = std::move(rendering);
                }
            } else {
                VT_BLOG("⚠️ DEVELOP: " + name + " not decoded by the engine " +
                        "— falling back on the image libraries (the thumbnail may differ from the editor)");
            }
        }
    }
    // ImageIO decodes the largest size only; each smaller one is drawn from the next larger
    // when its level is made, so that the largest level's encoding starts at once.
    bool drawSmallerSizes = pictures.empty();
    if (drawSmallerSizes) pictures = ImageIODecoder::generateThumbnails(image, {sizes.front()});
    if (shortRendering && longSideOf(pictures, sizes.front()) <= longSideOf(shortRendering->pictures, sizes.front())) {
        pictures = std::move(shortRendering->pictures);
        filedState = std::move(shortRendering->state);
        final = true;
        drawSmallerSizes = false;
    }
    platform::Picture drawnFrom;  // the last ImageIO picture, before orientation
    if (drawSmallerSizes) {
        if (auto largest = pictures.find(sizes.front()); largest != pictures.end()) drawnFrom = largest->second;
    }
    XMPOrientation relative;
    if (!final) {
        relative = XMPOrientationService::shared().relativeOrientation(image);
        for (auto& [size, picture] : pictures) picture = oriented(picture, relative);
    }

    auto pictureFor = [&](std::size_t i) -> platform::Picture {
        const int size = sizes[i];
        platform::Picture picture;
        if (drawSmallerSizes && i > 0) {
            if (drawnFrom.isNull()) return {};
            drawnFrom = ImageIODecoder::resize(drawnFrom, size);
            if (drawnFrom.isNull()) return {};
            picture = oriented(drawnFrom, relative);
        } else {
            const auto found = pictures.find(size);
            if (found == pictures.end() || found->second.isNull()) return {};
            picture = found->second;
        }
        if (!final) {
            picture = convertToSRGBIfNeeded(picture, name + " @" + std::to_string(size) + "px");
            if (state.hasAdjustments()) picture = applyQuickDevelop(picture, state);
        }
        return picture;
    };
    // Named here: the suffix provider is asked on this thread only.
    std::vector<fs::path> urls;
    for (Resolution level : levels) urls.push_back(levelURL(image, level, filedState));
    auto encode = [&](std::size_t i, const platform::Picture& picture) {
        return prepareLevel(picture, urls[i], levels[i], false);
    };
    // The levels before the first one without a picture are written; that one ends the call.
    PreparedBatch prepared = prepareLevels(levels.size(), pictureFor, encode);
    if (beforeFiling) beforeFiling(image);
    std::optional<GenerationError> failure;
    const bool filed = invalidations->fileIfCurrent(pathHash(image), startedAt, [&] {
        std::vector<std::string> names;
        for (const auto& level : prepared.levels)
            if (level) names.push_back(level->levelURL.filename().string());
        if (auto written = publishInOrder(prepared.levels); !written) {
            failure = GenerationError::fromLevelWrite(written.error());
        } else if (prepared.missing) {
            failure = GenerationError::missingPicture(sizes[*prepared.missing]);
        } else if (auto stamped = writeMetadataFor(image, filedState, levels, stamp); !stamped) {
            failure = stamped.error();
        } else {
            names.push_back(metadataURL(image, filedState).filename().string());
        }
        return names;
    });
    if (!filed) {
        // Read before the image was invalidated: what it shows may be gone.
        discardAll(prepared.levels);
        return GenerationError::superseded();
    }
    if (failure) return *failure;
    for (Resolution level : levels) {
        result[level] = {levelURL(image, level, filedState), true};
        VT_BLOG("✓ LIBVIPS: Generated " + std::to_string(pixelSize(level)) + "px cache");
        verifyJustWritten(image, level, filedState);
    }
    return result;
}

Result<MultiResolutionCache::GeneratedLevel, GenerationError> MultiResolutionCache::generateLevel(
    const fs::path& image, Resolution level, const XMPTransformState& state, const LevelPictureShown& shown) {
    std::error_code ec;
    if (!fs::exists(image, ec)) return GenerationError::cache(CacheError::failedToLoadImage);
    if (auto ready = checkSourceReady(image); !ready) return GenerationError::cache(ready.error());

    const int size = pixelSize(level);
    const std::string name = image.filename().string();
    const std::uint64_t startedAt = renderStartGeneration(image);
    const SourceStamp stamp = stampSource(image);
    platform::Picture picture;
    bool flag = false;
    XMPTransformState filedState = state;

    // As in batches, a rendering smaller than the level waits until the file shows it has
    // nothing larger.
    platform::Picture shortPicture;
    XMPTransformState shortState;
    if (usesDevelopEngine(image, state)) {
        if (auto rendering = renderWithDevelopEngine(image, {size}, state)) {
            if (auto found = rendering->pictures.find(size);
                found != rendering->pictures.end() && !found->second.isNull()) {
                if (found->second.longSide() >= size) {
                    picture = found->second;
                    filedState = rendering->state;
                    flag = true;
                } else {
                    shortPicture = found->second;
                    shortState = rendering->state;
                }
            }
        }
    }
    if (picture.isNull() && isVectorDocument(image)) {
        if (pdfRenderableExtensions().count(lowercaseExtension(image)))
            picture = VectorDocumentRenderer::renderPDFFirstPage(image, size);
        if (picture.isNull()) picture = VectorDocumentRenderer::renderQuickLook(image, size);
    }
    // The ImageIO way: the picture brought upright, to sRGB and to the state's look, and
    // whether it came from a thumbnail.
    auto decodeThroughImageIO = [&]() -> Result<std::pair<platform::Picture, bool>, GenerationError> {
        platform::Picture picture;
        bool flag = false;
        std::optional<platform::ImageSource> source;
        bool raw = isCameraRawExtension(lowercaseExtension(image));
        if (!raw) {
            auto opened = platform::ImageSource::open(image);
            if (opened) source = std::move(opened).value();
            else if (opened.error().code == EILSEQ && cameraRawCanOpen(image)) raw = true;  // under another name
            else return GenerationError::cache(CacheError::failedToLoadImage);
        }

        XMPOrientation orientation;
        if (raw) {
            // The first image of a camera RAW file is often only a small thumbnail (256 px in
            // a DNG), which must not be filed as a larger level: like batches, take the
            // embedded preview when it reaches the size, else the sensor data.
            picture = cameraRawThumbnail(image, size).picture;
            if (picture.isNull()) return GenerationError::cache(CacheError::failedToLoadImage);
            flag = true;
            orientation = XMPOrientationService::shared().relativeOrientation(image);
        } else {
            const auto& properties = source->properties();
            if (properties.pixelWidth <= 0 || properties.pixelHeight <= 0)
                return GenerationError::cache(CacheError::failedToLoadImage);
            auto thumbnail = source->thumbnail({.maxPixelSize = size, .applyOrientation = true});
            if (thumbnail && !thumbnail->isNull()) {
                picture = std::move(thumbnail).value();
                flag = true;
                orientation = XMPOrientationService::shared().relativeOrientation(image);
            } else {
                auto full = source->decode(false);
                if (!full) return GenerationError::cache(CacheError::failedToResizeImage);
                const double aspect = double(full->width()) / double(full->height());
                const int width = aspect > 1 ? size : int(aspect * size);
                const int height = aspect > 1 ? int(size / aspect) : size;
                picture = drawScaled(*full, width, height);
                if (picture.isNull()) return GenerationError::cache(CacheError::failedToResizeImage);
                auto& service = XMPOrientationService::shared();
                orientation = service.xmpOrientation(image).value_or(service.exifOrientation(image));
            }
        }
        picture = convertToSRGBIfNeeded(picture, name + " @" + std::to_string(size) + "px");
        picture = oriented(picture, orientation);
        if (state.hasAdjustments()) picture = applyQuickDevelop(picture, state);
        return std::pair{picture, flag};
    };
    if (picture.isNull()) {
        auto decoded = decodeThroughImageIO();
        if (!shortPicture.isNull() && (!decoded || decoded->first.longSide() <= shortPicture.longSide())) {
            picture = shortPicture;
            filedState = shortState;
            flag = true;
        } else if (!decoded) {
            return decoded.error();
        } else {
            picture = decoded->first;
            flag = decoded->second;
        }
    }

    // The encoding takes many times as long as the decode.
    if (shown) shown(picture);
    if (auto created = createFolder(imageFolder(image)); !created) return created.error();
    const fs::path url = levelURL(image, level, filedState);
    auto prepared = prepareLevel(picture, url, level, true);
    if (!prepared) return GenerationError::fromLevelWrite(prepared.error());
    if (beforeFiling) beforeFiling(image);
    std::optional<GenerationError> failure;
    const bool filed = invalidations->fileIfCurrent(pathHash(image), startedAt, [&] {
        std::vector<std::string> names{url.filename().string()};
        if (auto committed = commitLevelFile(prepared->temporaryURL, url); !committed)
            failure = GenerationError::fromLevelWrite(committed.error());
        else if (auto stamped = writeMetadataFor(image, filedState, {level}, stamp); !stamped)
            failure = stamped.error();
        else
            names.push_back(metadataURL(image, filedState).filename().string());
        return names;
    });
    if (!filed) {
        discardPreparedLevel(*prepared);
        return GenerationError::superseded();
    }
    if (failure) return *failure;
    verifyJustWritten(image, level, filedState);
    return GeneratedLevel{url, flag};
}

PictureMap scaleToLevelSizes(const platform::Picture& picture, std::vector<int> sizes) {
    std::sort(sizes.begin(), sizes.end(), std::greater<>());
    PictureMap result;
    if (picture.isNull()) return result;
    const int longest = picture.longSide();
    platform::Picture current = picture;
    for (int size : sizes) {
        if (size > longest) continue;
        if (size >= current.longSide()) {
            result[size] = current;
            continue;
        }
        const double aspect = double(current.width()) / double(current.height());
        const int width = aspect > 1 ? size : int(aspect * size);
        const int height = aspect > 1 ? int(size / aspect) : size;
        platform::Picture scaled = drawScaled(current, width, height);
        if (scaled.isNull()) continue;
        result[size] = scaled;
        current = scaled;
    }
    return result;
}

std::map<Resolution, fs::path> MultiResolutionCache::adoptRenderedLevels(const platform::Picture& input,
                                                                         const fs::path& image,
                                                                         const std::vector<Resolution>& levels,
                                                                         const XMPTransformState& state) {
    const std::string name = image.filename().string();
    const platform::Picture picture = convertToSRGBIfNeeded(input, "adopt " + name);
    std::vector<int> sizes;
    for (Resolution level : levels) sizes.push_back(pixelSize(level));
    const PictureMap pictures = scaleToLevelSizes(picture, sizes);
    const SourceStamp stamp = stampSource(image);

    std::map<Resolution, fs::path> result;
    for (Resolution level : largestFirst(levels)) {
        const auto found = pictures.find(pixelSize(level));
        if (found == pictures.end()) continue;
        const fs::path url = levelURL(image, level, state);
        auto failed = [&](const std::string& why) {
            VT_BLOG("⚠️ ADOPT: failed to write " + name + " @" + std::to_string(pixelSize(level)) + "px: " + why);
        };
        if (auto created = createFolder(imageFolder(image)); !created) {
            failed(created.error().message);
            continue;
        }
        if (auto written = writeLevel(found->second, url, level, true); !written) {
            failed(written.error().message);
            continue;
        }
        if (auto stamped = writeMetadataFor(image, state, {level}, stamp); !stamped) {
            failed(stamped.error().message);
            continue;
        }
        verifyJustWritten(image, level, state);
        result[level] = url;
    }
    if (!result.empty()) {
        std::vector<std::string> written;
        for (const auto& [level, url] : result) written.push_back(std::to_string(pixelSize(level)));
        std::sort(written.begin(), written.end());
        std::string list;
        for (const auto& text : written) list += (list.empty() ? "" : ",") + text;
        VT_BLOG("☁️ ADOPTED (no render): " + name + " → " + list + "px");
    }
    return result;
}

}  // namespace vt
