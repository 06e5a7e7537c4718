// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Develop/Core/CPUTexture.h"
#include "Platform/Foundation/Result.h"

#include <filesystem>
#include <string_view>

namespace vt {

inline constexpr int kMinCubeLUTSize = 2;
inline constexpr int kMaxCubeLUTSize = 256;

// Why a `.cube` file was refused (the code of the returned error).
enum class CubeLUTError {
    unreadable = 1,     // missing, not a regular file, empty, above 64 MiB or a short read
    missingSize,        // no LUT_3D_SIZE line
    invalidSize,        // LUT_3D_SIZE outside 2..256
    oneDimensional,     // a LUT_1D_SIZE line: 1D tables are not supported
    wrongRowCount,      // fewer rows than the size calls for (surplus rows are ignored)
    noMemory,           // the atlas could not be allocated
    invalidInputRange,  // LUT_3D_INPUT_RANGE not two finite numbers, the lower below the upper
};

// A parsed table: the atlas the develop effect samples (see makeLUTAtlas) and its lattice size.
struct CubeLUT {
    TextureRef atlas;
    int size = 0;
};

// Parses the text of a `.cube` file. Lines end in LF or CRLF; numbers are read in the C
// locale whatever the process locale is; TITLE and DOMAIN_MIN/MAX lines are skipped (the
// domain bounds are not applied), other unknown lines, data rows before the size line and
// surplus rows are ignored. A table declared over another input range with
// "LUT_3D_INPUT_RANGE lo hi" is re-laid over 0..1, the domain the develop effect samples.
Result<CubeLUT> parseCubeLUTText(std::string_view text);

// Reads (at most 64 MiB) and parses a `.cube` file.
Result<CubeLUT> parseCubeLUTFile(const std::filesystem::path& path);

// The atlas of the file, or null; `size` (when given) receives N, or 0 on failure.
TextureRef pbParseCubeLUT(const std::filesystem::path& path, int* size);

}  // namespace vt
