// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Decoder/ChildProcess.h"
#include "Platform/Foundation/Result.h"
#include "Platform/Image/Picture.h"

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

namespace vt {

struct BoundingBox {
    double width = 0;   // points
    double height = 0;
};

// The document's %%HiResBoundingBox or %%BoundingBox comment, looked for near the start and
// the end of its PostScript (after the binary header of DOS EPS files); nothing when it has
// none, it is empty, or the file is a PDF.
std::optional<BoundingBox> postScriptBoundingBox(const std::filesystem::path& file);

// The first page of a PostScript, EPS, PDF or Illustrator file drawn by Ghostscript, run as
// a separate program in safe mode, at most maxPixelSize on its long side (white
// background, 8-bit sRGB). The killer ends the program from another thread.
Result<platform::Picture> renderWithGhostscript(const std::filesystem::path& file, int maxPixelSize,
                                                const std::shared_ptr<ChildProcessKiller>& killer);

}  // namespace vt
