// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace vt::test {

// A DNG laid out as cameras write them: IFD0 holds a small JPEG thumbnail and the
// colour tags, its SubIFDs the uncompressed 16-bit CFA image and a larger JPEG preview.
struct SyntheticDng {
    uint32_t width = 64;
    uint32_t height = 48;
    std::vector<uint8_t> cfa = {0, 1, 1, 2};  // RGGB, row by row
    uint16_t cfaWidth = 2;                     // the pattern's repeat; cfa holds width x height
    uint16_t cfaHeight = 2;
    // Sample at sensor position (x, y) whose filter colour is `colour` (0 R, 1 G, 2 B);
    // the pattern starts at the active area's top-left corner, as DNG defines it.
    std::function<uint16_t(uint32_t x, uint32_t y, int colour)> sample = [](uint32_t, uint32_t, int) {
        return uint16_t(1000);
    };
    uint32_t whiteLevel = 4000;
    float blackLevel = 0;
    std::array<float, 3> asShotNeutral = {1, 1, 1};
    // XYZ to camera; the default makes camera RGB linear sRGB, so pixels come out as the
    // sensor's channels times the white balance.
    std::array<float, 9> colorMatrix = {3.2404542f, -1.5371385f, -0.4985314f, -0.9692660f, 1.8760108f,
                                        0.0415560f, 0.0556434f,  -0.2040259f, 1.0572252f};
    uint16_t calibrationIlluminant = 21;  // D65
    // Four-colour sensors: the CFAPlaneColor codes (0 R, 1 G, 2 B, 3 C, 4 M, 5 Y), whose
    // codes `cfa` and `sample` then use, and the 12-value matrix and four-value neutral
    // that replace colorMatrix and asShotNeutral.
    std::vector<uint8_t> planeColours;
    std::vector<float> colorMatrix4;
    std::vector<float> asShotNeutral4;
    std::optional<uint16_t> orientation;  // written as is, also values TIFF does not define
    std::optional<std::array<uint32_t, 4>> activeArea;  // top, left, bottom, right
    std::optional<std::array<float, 4>> defaultCrop;    // origin x, y, size width, height
    std::optional<std::array<float, 2>> defaultScale;   // horizontal, vertical (non-square pixels)
    // The raw image as tiles of lossless JPEG (compression 7) instead of one uncompressed
    // strip: `components` samples of each line interleaved, predictor 1..7, 16 bits.
    struct LosslessJpegTiles {
        uint32_t tileWidth = 32;
        uint32_t tileLength = 16;
        int components = 2;
        int predictor = 1;
    };
    std::optional<LosslessJpegTiles> losslessJpeg;      // needs the IFD0 thumbnail
    int thumbnailSize = 32;                             // IFD0 JPEG, pixels square; 0 for none
    int previewSize = 160;                              // SubIFD JPEG; 0 for none

    void write(const std::filesystem::path& path) const;
};

// One lossless JPEG (SOF3, 16 bits, one Huffman table) of `lineWidth` samples per
// component per line, `components` interleaved, as the decoder's readers expect it.
std::vector<uint8_t> encodeLosslessJpeg(const std::vector<uint16_t>& samples, int lineWidth, int lines,
                                        int components, int predictor);

// A baseline JPEG of colour gradients, width x height pixels.
std::vector<uint8_t> makeJpeg(int width, int height);

// Reads a whole file as bytes / writes bytes to a file.
std::vector<uint8_t> readBytes(const std::filesystem::path& path);
void writeBytes(const std::filesystem::path& path, const std::vector<uint8_t>& bytes);

// Decodes JPEG bytes with libjpeg; nothing when they are not a decodable JPEG.
struct DecodedJpeg {
    int width = 0;
    int height = 0;
};
std::optional<DecodedJpeg> decodeJpeg(const uint8_t* data, size_t length);

}  // namespace vt::test
