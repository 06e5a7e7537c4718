// SPDX-License-Identifier: GPL-3.0-or-later
#include "SkiaRaw/Save/DevelopedPixels.h"

#include "SkiaRaw/Save/SRGBProfileBytes.h"

#include <cstring>
#include <new>

namespace vt {

// Develops a copy of the job in sRGB mode and packs the pixels into a shared byte vector at 8 or
// 16 bits a channel, together with the row stride and ICC bytes. An error text from the develop,
// or a missing buffer, gives an empty result.
PBDevelopedPixels pbDevelopedPixels(const PBDevelopedSaveJob& job, bool eightBit) {
    PBDevelopedSaveJob srgb = job;
    srgb.mode = kSaveModeSRGBTIFF;
    std::optional<platform::PictureBuffer> buffer;
    if (!pbDevelopForSave(srgb, buffer, {}).empty() || !buffer) return {};
    const int w = buffer->width(), h = buffer->height();
    // Counts channel values, not pixels. They are read as one run from row 0, so the buffer's rows
    // must follow each other without padding.
    const std::size_t values = std::size_t(w) * std::size_t(h) * 4;
    const std::uint16_t* src = buffer->row16(0);
    auto data = std::make_shared<std::vector<std::uint8_t>>();
    try {
        if (eightBit) {
            data->resize(values);
            // Adding 32767 before the division rounds to nearest: 128 becomes 0, 129 becomes 1 and
            // 65535 becomes 255.
            for (std::size_t i = 0; i < values; ++i)
                (*data)[i] = static_cast<std::uint8_t>((std::uint32_t(src[i]) * 255u + 32767u) / 65535u);
        } else {
            data->resize(values * 2);
            std::memcpy(data->data(), src, values * 2);
        }
    } catch (const std::bad_alloc&) {
        return {};
    }
    PBDevelopedPixels out;
    out.data = std::move(data);
    out.width = w;
    out.height = h;
    out.bytesPerRow = std::int64_t(w) * (eightBit ? 4 : 8);
    out.icc = std::make_shared<const std::string>(pbSRGBICCBytes());
    return out;
}

}  // namespace vt
