// SPDX-License-Identifier: GPL-3.0-or-later
// libtiff on memory, with its messages captured instead of printed. .cpp files only.
#pragma once

#include "Platform/Image/Detail/Codec.h"

#include <memory>
#include <string>
#include <vector>

#include <tiffio.h>

namespace vt::platform::detail {

struct TiffCloser {
    void operator()(TIFF* tif) const { if (tif) TIFFClose(tif); }
};
using TiffPtr = std::unique_ptr<TIFF, TiffCloser>;

// The bytes a TIFF handle reads or writes, and the last message libtiff gave.
struct TiffStream {
    const std::uint8_t* readData = nullptr;
    std::vector<std::uint8_t>* writeData = nullptr;
    std::size_t size = 0;
    std::size_t offset = 0;
    std::string lastError;
};

// Opens the stream for reading ("r") or writing ("w"). Null on failure, with the reason in
// stream.lastError. The stream must outlive the handle.
TiffPtr openTiff(TiffStream& stream, const char* mode);

}  // namespace vt::platform::detail
