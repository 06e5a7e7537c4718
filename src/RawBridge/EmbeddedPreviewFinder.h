// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <optional>

namespace vt {

struct PreviewSpan {
    uint64_t offset = 0;
    uint64_t length = 0;
};

// The largest complete lossy JPEG in a file's bytes: candidates from the TIFF structure
// (strips of JPEG-compressed IFDs, JPEGInterchangeFormat pairs, SubIFDs) first, else a
// bounded scan for JPEG start sequences. Never decodes pixels.
std::optional<PreviewSpan> findEmbeddedPreview(const uint8_t* data, uint64_t size);

}  // namespace vt
