// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "RawBridge/RawMetadata.h"

#include <array>
#include <cstdint>
#include <map>
#include <optional>

namespace vt {

// Gathers the TIFF and EXIF tags the decoder's own parse does not keep as read: the raw
// EXIF orientation (the decoder folds it into its own flip code, losing 0 and values
// above 8), the exposure tags with their numerators and denominators, and the DNG
// default crop, which the decoder drops when it is written as rationals.
class ExifTagCollector {
public:
    struct IfdFacts {
        uint32_t width = 0;
        uint32_t height = 0;
        uint32_t photometric = 0;
        std::optional<std::array<float, 2>> cropOrigin;
        std::optional<std::array<float, 2>> cropSize;
    };

    // One tag as the decoder's parser meets it. `tag` carries (IFD number + 1) << 20 for
    // tags of TIFF IFDs and the bare tag number for EXIF ones; `stream` is the decoder's
    // data stream positioned at the tag's value; `byteOrder` is 0x4949 or 0x4D4D.
    void onTag(int tag, int type, int count, unsigned byteOrder, void* stream);

    const RawMetadata& exif() const { return exif_; }
    const std::map<int, IfdFacts>& ifds() const { return ifds_; }

private:
    RawMetadata exif_;
    std::map<int, IfdFacts> ifds_;
};

}  // namespace vt
