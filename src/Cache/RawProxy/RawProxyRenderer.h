// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Develop/Export/ProxyExporter.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

namespace vt {

class ThumbnailScheduler;

// Writes the neutral proxy of a RAW file: source, destination path, long edge, HDR flag, a
// place for the written long edge and one for the error. PBProxyExporter's shape.
using RawProxyExporter = std::function<bool(const std::filesystem::path& source, const std::string& destinationPath,
                                            std::int64_t longEdge, bool hdrPQ, std::int64_t* writtenLongEdge,
                                            PBProxyExportError* error)>;

// What a proxy render works with; the defaults are the develop engine's exporter and the
// shared background scheduler.
struct RawProxyServices {
    RawProxyExporter exporter = &PBProxyExporter::exportNeutralProxy;
    ThumbnailScheduler* scheduler = nullptr;  // null: ThumbnailScheduler::shared()
};

// Renders the neutral proxy of a camera RAW file to `destination`: a 10-bit Rec.2100 PQ HEIC
// with `hdr`, else an 8-bit sRGB HEIC, scaled down to `longEdge`. Returns the long edge
// written, or nothing for a file that is not RAW, is quarantined, or failed to render.
// Blocking; one such render (or developed render) at a time in the process. While it runs,
// the crash fence holds the source's path, so that a render that kills the process keeps
// that file from being tried again (see recoverProxyCrashFence).
std::optional<std::int64_t> renderRawProxy(const std::filesystem::path& source, const std::filesystem::path& destination,
                                           std::int64_t longEdge, bool hdr, const RawProxyServices& services = {});

}  // namespace vt
