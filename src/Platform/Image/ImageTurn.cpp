// SPDX-License-Identifier: GPL-3.0-or-later
#include "Platform/Image/ImageTurn.h"

#include "Platform/Image/Exif/ExivMetadata.h"

#include <turbojpeg.h>

#include <cerrno>
#include <memory>

namespace vt::platform {

namespace {

// Transforms JPEG data by one of the eight mirror-and-turn layouts through the TurboJPEG library,
// without decoding to pixels, and brings a turned file's metadata in line. EXIF codes and further
// turns are first reduced to a Dihedral, which selects the library operation. Calls that transform
// a picture and then its metadata must pass the same Dihedral to both, since the embedded
// thumbnail goes through the same lossless transform as the picture.
struct TransformHandleCloser {
    void operator()(void* handle) const { tjDestroy(handle); }
};

int turbojpegOperation(Dihedral t) {
    if (!t.mirrored) {
        static constexpr int turns[] = {TJXOP_NONE, TJXOP_ROT90, TJXOP_ROT180, TJXOP_ROT270};
        // Masking keeps the index within the four entries even for a negative count: -1 & 3 is 3.
        return turns[t.quarterTurns & 3];
    }
    // Mirror then turn: 0 mirror, 1 transverse, 2 vertical flip, 3 transpose.
    static constexpr int mirrored[] = {TJXOP_HFLIP, TJXOP_TRANSVERSE, TJXOP_VFLIP, TJXOP_TRANSPOSE};
    return mirrored[t.quarterTurns & 3];
}

// True when the first frame header before the scan data is a progressive one.
bool isProgressive(std::string_view jpeg) {
    // Starts behind the two-byte start marker, whose presence transformJpegLossless has checked.
    std::size_t i = 2;
    // Four bytes must remain, two for the marker and two for its length, or the reads below would
    // pass the end.
    while (i + 4 <= jpeg.size()) {
        if (static_cast<unsigned char>(jpeg[i]) != 0xFF) return false;
        const auto marker = static_cast<unsigned char>(jpeg[i + 1]);
        if (marker == 0xFF) {
            // Repeated 0xFF bytes are legal padding before a marker, so step by one and look
            // again.
            ++i;
            continue;
        }
        if (marker == 0xC2 || marker == 0xC6 || marker == 0xCA || marker == 0xCE) return true;
        if (marker == 0xDA || marker == 0xD9) return false;
        const std::size_t length =
            (std::size_t(static_cast<unsigned char>(jpeg[i + 2])) << 8) | static_cast<unsigned char>(jpeg[i + 3]);
        // The length counts its own two bytes but not the marker's: a segment at 2 with length 16
        // leads to 20.
        i += 2 + length;
    }
    return false;
}

}  // namespace

Dihedral Dihedral::forOrientation(int code) {
    switch (code) {
    case 2: return {true, 0};
    case 3: return {false, 2};
    case 4: return {true, 2};
    case 5: return {true, 3};
    case 6: return {false, 1};
    case 7: return {true, 1};
    case 8: return {false, 3};
    default: return {false, 0};
    }
}

// The mirror comes first in a Dihedral, so a later turn only adds to the count: {true, 3} turned
// once more is {true, 0}.
Dihedral Dihedral::thenTurned(long quarterTurnsCW) const {
    // Two's complement: -1 turns like 3.
    return {mirrored, static_cast<int>((quarterTurns + (quarterTurnsCW & 3)) & 3)};
}

Result<std::string> transformJpegLossless(std::string_view jpeg, Dihedral transform, bool perfect) {
    if (jpeg.size() < 4 || static_cast<unsigned char>(jpeg[0]) != 0xFF || static_cast<unsigned char>(jpeg[1]) != 0xD8)
        return Error{EILSEQ, "not a JPEG file"};
    std::unique_ptr<void, TransformHandleCloser> handle(tjInitTransform());
    if (!handle) return Error{ENOMEM, "cannot start the JPEG transform"};

    tjtransform operation{};
    operation.op = turbojpegOperation(transform);
    operation.options = perfect ? TJXOPT_PERFECT : TJXOPT_TRIM;
    if (isProgressive(jpeg)) operation.options |= TJXOPT_PROGRESSIVE;

    unsigned char* output = nullptr;
    unsigned long outputSize = 0;
    const int status = tjTransform(handle.get(), reinterpret_cast<const unsigned char*>(jpeg.data()), jpeg.size(), 1,
                                   &output, &outputSize, &operation, 0);
    // Takes ownership before the status is looked at, so the library's buffer goes back through
    // tjFree on the error path as well.
    std::unique_ptr<unsigned char, void (*)(unsigned char*)> owned(output, tjFree);
    if (status != 0) {
        const std::string message = tjGetErrorStr2(handle.get());
        // The perfect option is the only reason a transform of readable data is refused.
        const bool notPerfect = message.find("perfect") != std::string::npos;
        return Error{notPerfect ? EDOM : EILSEQ, message};
    }
    return std::string(reinterpret_cast<const char*>(output), outputSize);
}

Result<std::string> updateMetadataForTurn(std::string bytes, Dihedral applied, int width, int height,
                                          const std::optional<std::filesystem::path>& metadataFrom) {
    auto turnThumbnail = [applied](std::string_view thumbnail) -> std::optional<std::string> {
        // Partial edge blocks are trimmed here, so an odd-sized thumbnail is still turned; one
        // that cannot be transformed yields nullopt and does not fail the whole update by itself.
        auto turned = transformJpegLossless(thumbnail, applied, false);
        if (!turned) return std::nullopt;
        return std::move(turned.value());
    };
    std::string message;
    auto updated = detail::rewriteMetadataForTurn(std::move(bytes), metadataFrom, width, height, turnThumbnail, message);
    if (!updated) return Error{EIO, message};
    return std::move(*updated);
}

}  // namespace vt::platform
