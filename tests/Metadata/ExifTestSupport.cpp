// SPDX-License-Identifier: GPL-3.0-or-later
#include "Metadata/ExifTestSupport.h"

#include "Platform/Image/ImageDestination.h"
#include "Platform/Image/Picture.h"

#include <exiv2/exiv2.hpp>
#include <lcms2.h>

#include <cstring>
#include <stdexcept>

namespace vt::test {

// Makes small files and profile bytes for other tests, throwing when the picture cannot be
// allocated or encoded. The JPEG is first written without metadata; the EXIF variant then opens
// that file with exiv2 and writes the tags into it, so the picture must exist on disk first.
// Profiles are built in memory with lcms2 and patched afterwards.
void writePlainJPEG(const std::filesystem::path& path, int width, int height) {
    auto buffer = platform::PictureBuffer::allocate(width, height, platform::PixelFormat::rgb8());
    if (!buffer) throw std::runtime_error("picture allocation failed");
    for (int y = 0; y < height; ++y) std::memset(buffer->row(y), 128, std::size_t(width) * 3);
    const platform::Picture picture = std::move(*buffer).freeze(platform::ColorSpace::sRGB());
    if (!platform::ImageDestination::write(picture, path, platform::ImageFormat::jpeg).ok()) {
        throw std::runtime_error("JPEG encoding failed");
    }
}

void writeJPEGWithExif(const std::filesystem::path& path, const std::vector<ExifTag>& tags, int width, int height) {
    writePlainJPEG(path, width, height);
    auto image = Exiv2::ImageFactory::open(path.string());
    Exiv2::ExifData exif;
    for (const auto& [key, value] : tags) {
        // rfind with position 0 tests for a prefix. Such a value is added as text directly; the
        // other branch lets exiv2 parse the string by the tag's usual type.
        if (value.rfind("ascii:", 0) == 0) {
            Exiv2::AsciiValue text(value.substr(6));
            exif.add(Exiv2::ExifKey(key), &text);
        } else {
            exif[key] = value;
        }
    }
    image->setExifData(exif);
    image->writeMetadata();
}

std::string makeICCProfile(const std::string& description, const char* colorSpace) {
    cmsHPROFILE profile = cmsCreate_sRGBProfile();
    cmsMLU* text = cmsMLUalloc(nullptr, 1);
    std::wstring wide;
    // Descriptions in the tests are ASCII or Latin-1 code points written as UTF-8.
    for (std::size_t i = 0; i < description.size(); ++i) {
        const auto c = static_cast<unsigned char>(description[i]);
        // Joins a two-byte UTF-8 character led by 0xC3, which covers U+00C0 to U+00FF: C3 A9 gives
        // C0 | 29 = E9. The index moves on inside, so the second byte is not read again.
        if (c == 0xC3 && i + 1 < description.size()) {
            wide += wchar_t(0xC0 | (static_cast<unsigned char>(description[++i]) & 0x3F));
        } else {
            wide += wchar_t(c);
        }
    }
    cmsMLUsetWide(text, "en", "US", wide.c_str());
    cmsWriteTag(profile, cmsSigProfileDescriptionTag, text);
    cmsMLUfree(text);
    cmsUInt32Number size = 0;
    // The first call, without a buffer, reports the size needed; the second fills the string.
    cmsSaveProfileToMem(profile, nullptr, &size);
    std::string bytes(size, '\0');
    cmsSaveProfileToMem(profile, bytes.data(), &size);
    cmsCloseProfile(profile);
    // Bytes 16 to 19 of an ICC header name the data colour space. They are replaced after saving,
    // so the tags remain those of sRGB. Exactly four bytes are copied, so a short name needs
    // padding, as in "RGB ".
    std::memcpy(bytes.data() + 16, colorSpace, 4);
    return bytes;
}

}  // namespace vt::test
