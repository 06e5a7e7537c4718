// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace vt {

// An output ICC profile ready for the preview: values developed for the profile are shown as
// they look under it, converted from the profile into sRGB for the screen. Immutable and
// safe to use from several threads.
class OutputProfileColorSpace {
public:
    // The smallest profile: a 128-byte header and the tag count.
    static constexpr std::size_t kMinimumICCSize = 132;

    // Null for fewer than 132 bytes, bytes lcms2 does not parse, a profile whose data colour
    // space is not RGB, or one that cannot be turned into a transform to sRGB. Table-based
    // (A2B) profiles are used through their tables, the perceptual one when present.
    static std::shared_ptr<const OutputProfileColorSpace> fromICC(const std::vector<std::uint8_t>& bytes);

    ~OutputProfileColorSpace();
    OutputProfileColorSpace(const OutputProfileColorSpace&) = delete;
    OutputProfileColorSpace& operator=(const OutputProfileColorSpace&) = delete;

    // RGBA pixels in the profile's encoding to sRGB; alpha is copied. In and out may be the
    // same buffer.
    void toSRGB(const std::uint8_t* rgba, std::uint8_t* out, std::size_t pixelCount) const;
    void toSRGB(const float* rgba, float* out, std::size_t pixelCount) const;

    // Whether the profile goes through lookup tables rather than a matrix and curves.
    bool isTableBased() const { return tableBased_; }
    const std::string& description() const { return description_; }

private:
    OutputProfileColorSpace() = default;

    void* profile_ = nullptr;      // cmsHPROFILE
    void* transform8_ = nullptr;   // cmsHTRANSFORM, RGBA 8-bit
    void* transformF_ = nullptr;   // cmsHTRANSFORM, RGBA float
    bool tableBased_ = false;
    std::string description_;
};

}  // namespace vt
