// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

namespace vt {

// The shared-memory frame through which pixels cross to a film engine in another process:
// RGBA as four 32-bit floats per pixel, rows in the caller's order, each row at least
// width × 16 bytes long (the rest of a row is neither read nor written).
class FilmEngineFrameSurface {
public:
    struct Properties {
        int width = 0;
        int height = 0;
        int bytesPerElement = 16;
        std::uint32_t pixelFormat = 0x52476641;  // 'RGfA': 128-bit RGBA float
    };

    virtual ~FilmEngineFrameSurface() = default;

    virtual int width() const = 0;
    virtual int height() const = 0;
    virtual std::size_t bytesPerRow() const = 0;
    // Pixels are read or written only between lock and unlock.
    virtual bool lock(bool readOnly) = 0;
    virtual void unlock(bool readOnly) = 0;
    virtual std::uint8_t* baseAddress() = 0;

    // An in-memory surface with rows padded to 64 bytes; nothing when the size is invalid
    // or the memory cannot be had.
    static std::shared_ptr<FilmEngineFrameSurface> make(const Properties& properties);
};

}  // namespace vt
