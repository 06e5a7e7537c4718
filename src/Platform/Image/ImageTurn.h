// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Platform/Foundation/Result.h"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace vt::platform {

// One of the eight ways to lay a picture on its grid: mirrored left to right first (when
// `mirrored`), then turned clockwise by `quarterTurns` (0 to 3).
struct Dihedral {
    bool mirrored = false;
    int quarterTurns = 0;

    // What takes the stored pixels to the upright picture for an EXIF orientation code
    // (codes outside 1 to 8 count as 1).
    static Dihedral forOrientation(int code);
    // This, followed by a clockwise turn (any sign; -1 is three turns).
    Dihedral thenTurned(long quarterTurnsCW) const;
    bool isIdentity() const { return !mirrored && quarterTurns == 0; }
    bool swapsSides() const { return (quarterTurns & 1) != 0; }
    bool operator==(const Dihedral&) const = default;
};

// The JPEG with its DCT coefficients moved into the transformed layout, without decoding, and
// every marker (EXIF, XMP, ICC, IPTC, comments) carried over; a progressive file stays
// progressive. With `perfect`, EDOM when partial edge blocks would make the result lossy;
// without it such blocks are trimmed away. EILSEQ when the data is not a JPEG.
Result<std::string> transformJpegLossless(std::string_view jpeg, Dihedral transform, bool perfect);

// A file (JPEG, PNG or TIFF) whose pixels were just laid out anew by `applied` into a
// `width` x `height` upright picture, with its metadata saying so: orientation 1 where one
// was recorded, pixel dimensions, and the EXIF thumbnail transformed alike. With
// `metadataFrom`, the EXIF, IPTC, XMP and comment of that file are copied in first (the file
// was encoded anew and carries none); structural TIFF tags are never copied. EIO with
// exiv2's message on failure.
Result<std::string> updateMetadataForTurn(std::string bytes, Dihedral applied, int width, int height,
                                          const std::optional<std::filesystem::path>& metadataFrom);

}  // namespace vt::platform
