// SPDX-License-Identifier: GPL-3.0-or-later
#include "Platform/Types/UniformType.h"

#include <gtest/gtest.h>
#include <libheif/heif.h>

#include <cctype>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

using vt::platform::UniformType;

namespace {

// The desktop's list of file types (shared-mime-info).
constexpr const char* kFreedesktopTypes = "/usr/share/mime/packages/freedesktop.org.xml";

// What one MIME type's element lists. Parents are the direct ones only; nothing here follows them
// further up.
struct MimeType {
    std::vector<std::string> globs;
    std::vector<std::string> parents;
};

// Value of an attribute in the text of a tag, or empty if the tag lacks it: for the name pattern,
// a tag with pattern="*.jpg" gives *.jpg. Only double quotes are recognised, and entities are not
// decoded.
std::string attribute(const std::string& tag, const std::string& name) {
    const std::string key = name + "=\"";
    const auto start = tag.find(key);
    if (start == std::string::npos) return {};
    const auto end = tag.find('"', start + key.size());
    return tag.substr(start + key.size(), end - start - key.size());
}

// Globs and sub-class parents of every MIME type, read from the shared-mime-info file.
std::map<std::string, MimeType> readMimeTypes(const std::string& path) {
    // A file that can't be opened gives empty text and so an empty map, which the test below
    // reports as a missing package.
    std::ifstream in(path);
    std::stringstream buffer;
    buffer << in.rdbuf();
    const std::string text = buffer.str();
    std::map<std::string, MimeType> types;
    std::string current;
    // A plain scan from one '<' to the next instead of an XML parser. It relies on the globs and
    // parents standing between the opening and closing tag of their MIME type.
    for (std::size_t at = text.find('<'); at != std::string::npos; at = text.find('<', at + 1)) {
        const std::string tag = text.substr(at, text.find('>', at) - at);
        // An opening tag sets the type that later tags belong to and the closing tag clears it, so
        // tags outside are skipped. The space after each opening name matters: without it "<glob"
        // would also match "<glob-deleteall". A type with neither globs nor parents gets no entry
        // in the map.
        if (tag.rfind("<mime-type ", 0) == 0) current = attribute(tag, "type");
        else if (tag.rfind("</mime-type", 0) == 0) current.clear();
        else if (current.empty()) continue;
        else if (tag.rfind("<glob ", 0) == 0) types[current].globs.push_back(attribute(tag, "pattern"));
        else if (tag.rfind("<sub-class-of ", 0) == 0) types[current].parents.push_back(attribute(tag, "type"));
    }
    return types;
}

std::string uppercase(std::string text) {
    // toupper is undefined for negative values, which a plain char can hold, hence the cast.
    for (char& c : text) c = char(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

}  // namespace

// Every file the desktop calls one of the image types our decoders open is a file of that
// type here, in either letter case: otherwise the folder scan skips it.
TEST(UniformTypeTest, EveryDecodableDesktopImageTypeIsInTheTable) {
    const auto mimeTypes = readMimeTypes(kFreedesktopTypes);
    ASSERT_FALSE(mimeTypes.empty()) << kFreedesktopTypes << " is missing (package shared-mime-info)";

    // MIME type -> the type of ours its files must conform to.
    std::map<std::string, std::string> decodable = {
        {"image/jpeg", "public.jpeg"},
        {"image/png", "public.png"},
        {"image/tiff", "public.tiff"},
        {"image/gif", "com.compuserve.gif"},
        {"image/webp", "org.webmproject.webp"},
        {"image/bmp", "com.microsoft.bmp"},
        {"image/svg+xml", "public.svg-image"},
        {"image/svg+xml-compressed", "public.svg-image"},
        {"application/pdf", "com.adobe.pdf"},
        {"application/illustrator", "com.adobe.illustrator.ai-image"},
        {"image/x-eps", "com.adobe.encapsulated-postscript"},
    };
    // Which decoders libheif has depends on how it was built and which plugins are installed, so
    // it is asked at run time; a format it can't decode is not required of the table.
    if (heif_have_decoder_for_format(heif_compression_HEVC)) decodable["image/heif"] = "public.heif-standard";
    if (heif_have_decoder_for_format(heif_compression_AV1)) decodable["image/avif"] = "public.avif";
    // LibRaw opens every camera RAW type the desktop knows.
    for (const auto& [mime, type] : mimeTypes)
        for (const auto& parent : type.parents)
            if (parent == "image/x-dcraw") decodable[mime] = "public.camera-raw-image";

    // Counts the extensions compared, not their spellings. The minimum at the end keeps the test
    // from passing when the file was misread and hardly any globs were found.
    int checked = 0;
    for (const auto& [mime, family] : decodable) {
        SCOPED_TRACE(mime);
        const auto found = mimeTypes.find(mime);
        // Every type in the list must have an entry. The ASSERT ends the whole test at the first
        // one missing, so later types are then not looked at.
        ASSERT_NE(found, mimeTypes.end());
        const auto expected = UniformType::fromIdentifier(family);
        ASSERT_TRUE(expected);
        for (const std::string& glob : found->second.globs) {
            // "*.svg.gz" and the like name a compressed wrapper, not an extension of their own.
            if (glob.rfind("*.", 0) != 0 || glob.find('.', 2) != std::string::npos) continue;
            const std::string extension = glob.substr(2);
            // Cameras and old systems write extensions in capitals, so "jpg" is looked up as "JPG"
            // as well.
            for (const std::string& spelling : {extension, uppercase(extension)}) {
                const auto type = UniformType::fromFilenameExtension(spelling);
                ASSERT_TRUE(type) << spelling << " is not in the type table";
                // Conforming is enough, since a file type may have a narrower identifier than its
                // family: k25 is com.kodak.raw-image, while the family asked for is
                // public.camera-raw-image.
                EXPECT_TRUE(type->conforms(*expected)) << spelling << " is " << type->identifier();
            }
            ++checked;
        }
    }
    EXPECT_GT(checked, 30);
}

TEST(UniformTypeTest, FamiliesAndPreferredExtensions) {
    EXPECT_EQ(vt::platform::heifStillImageExtensions(), (std::vector<std::string>{"heic", "heif", "hif"}));
    // The preferred extension belongs to the type and not to the spelling looked up: K25 gives kdc
    // and HIF gives heif. The capitals in some rows check once more that case doesn't matter.
    const struct {
        const char* extension;
        const char* identifier;
        const char* preferred;
    } cases[] = {
        {"HIF", "public.heif", "heif"},         {"svgz", "public.svg-image", "svg"},
        {"jpe", "public.jpeg", "jpg"},          {"K25", "com.kodak.raw-image", "kdc"},
        {"avifs", "public.avif", "avif"},       {"EPSI", "com.adobe.encapsulated-postscript", "eps"},
    };
    for (const auto& c : cases) {
        const auto type = UniformType::fromFilenameExtension(c.extension);
        ASSERT_TRUE(type) << c.extension;
        EXPECT_EQ(type->identifier(), c.identifier);
        EXPECT_EQ(type->preferredFilenameExtension(), c.preferred);
    }
    EXPECT_TRUE(vt::platform::isCameraRawFilenameExtension("k25"));
    EXPECT_TRUE(vt::platform::isCameraRawFilenameExtension("x3f"));
    // Being an image in the table is not enough: hif is a HEIF still image and tif a plain TIFF,
    // so neither may be taken for camera RAW.
    EXPECT_FALSE(vt::platform::isCameraRawFilenameExtension("hif"));
    EXPECT_FALSE(vt::platform::isCameraRawFilenameExtension("tif"));
    // Sidecars are data but no image.
    const auto xmp = UniformType::fromFilenameExtension("xmp");
    // The type must be known first; otherwise the check below would have nothing to ask.
    ASSERT_TRUE(xmp);
    EXPECT_FALSE(xmp->conforms("public.image"));
}
