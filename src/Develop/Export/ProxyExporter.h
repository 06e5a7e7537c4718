// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

namespace vt {

// A failed proxy export: domain "PBProxyExporter", a code and a fixed Italian message.
struct PBProxyExportError {
    static constexpr const char* domain = "PBProxyExporter";
    int code = 0;
    std::string message;
};

// Writes a stand-alone preview of a camera RAW file with no creative develop applied (every
// slider at its default, preserve highlights and preserve colours on), in the orientation
// the RAW decode delivers: an 8-bit sRGB HEIC, or with hdrPQ a 10-bit HEIC in BT.2020 / PQ
// that keeps highlights above diffuse white (203 nits). Safe on several threads at once.
class PBProxyExporter {
public:
    // On success `writtenLongEdge` (when given) is the written image's longer side. On failure
    // it is 0, `error` (when given) says why, and the destination file is removed unless the
    // arguments were refused (code 1).
    static bool exportNeutralProxy(const std::filesystem::path& url, const std::string& toPath,
                                   std::int64_t longEdge, bool hdrPQ, std::int64_t* writtenLongEdge,
                                   PBProxyExportError* error);

    PBProxyExporter() = delete;
};

}  // namespace vt
