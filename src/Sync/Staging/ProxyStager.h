// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Platform/Foundation/Value.h"
#include "Platform/Image/Picture.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <utility>

namespace vt {

// The renderers the proxy step uses; the defaults are the RAW proxy renderer and the vector
// document renderer. Tests put fakes in their place.
struct ProxyRenderers {
    std::function<std::optional<std::int64_t>(const std::filesystem::path& source,
                                              const std::filesystem::path& destination, std::int64_t longEdge,
                                              bool hdr)>
        rawProxy;
    std::function<platform::Picture(const std::filesystem::path&, int maxPixelSize)> pdfFirstPage;
    std::function<platform::Picture(const std::filesystem::path&, int maxPixelSize)> quickLook;

    static ProxyRenderers standard();
};

// The HEIC rendition of a photo ("proxy.heic", at most 4096 pixels on the long edge) that
// travels in place of the photo's own file. Camera RAW files are developed neutrally (HDR
// first, then SDR), vector documents rasterised, a small enough HEIC copied as it is, and
// every other image reduced and encoded as HEIC.
class ProxyStager {
public:
    struct Output {
        std::filesystem::path url;
        int longEdge = 0;
        bool isHDR = false;
    };
    // A proxy, or the reason there is none.
    struct Attempt {
        std::optional<Output> output;
        std::optional<std::string> reason;
    };

    static constexpr int kLongEdge = 4096;
    static constexpr double kQuality = 0.85;

    static Attempt stageProxy(const std::filesystem::path& photo, const std::filesystem::path& stagingFolder,
                              const ProxyRenderers& renderers);

    // HEIC at quality 0.85 with orientation 1; a file that could not be finished is removed.
    static bool writeHEIC(const platform::Picture& picture, const std::filesystem::path& destination);
    // PixelWidth and PixelHeight as stored; a missing or non-numeric value counts as 0.
    static std::pair<int, int> pixelSize(const ValueMap& properties);
    // By extension: "heic", "heics", "heif", "heifs", "hif".
    static bool isHEIF(const std::filesystem::path& file);
    // More than 8 bits per sample. (The HEIF reader here exposes no gain maps, so a gain map
    // alone does not count.)
    static bool isHDR(const ValueMap& properties, const std::filesystem::path& file);
};

}  // namespace vt
