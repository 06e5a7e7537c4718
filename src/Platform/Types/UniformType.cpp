// SPDX-License-Identifier: GPL-3.0-or-later
#include "Platform/Types/UniformType.h"

#include <cctype>
#include <map>
#include <vector>

namespace vt::platform {

namespace {

// Answers which file type an extension or identifier stands for, and whether one type descends
// from another. A single static table declares each type with its parents and extensions; an index
// built from it on first use maps both kinds of key back to its rows. The lookups find a row
// through the index, and the conformance tests climb from it through the parents' identifiers.
// Table and index are never changed once built, so the row pointers stay good.
struct Declaration {
    const char* identifier;
    // More than one parent is allowed: "public.svg-image" is both an image and XML. Each name must
    // match the identifier of another row, or the climb ends there.
    std::vector<const char*> parents;
    std::vector<const char*> extensions;
};

// Parents first is not required: conformance is looked up by identifier. The first extension
// of a type is its preferred one. Camera HEIF (".hif") and compressed SVG (".svgz") are listed
// as the desktop lists them.
const std::vector<Declaration>& declarations() {
    // Built on the first call and kept until the program ends. The index points into its elements,
    // so it has to stay const: a vector that grew would move its rows and leave those pointers
    // dangling.
    static const std::vector<Declaration> table = {
        {"public.item", {}, {}},
        {"public.content", {}, {}},
        {"public.data", {"public.item"}, {}},
        {"public.composite-content", {"public.content"}, {}},
        {"public.text", {"public.data", "public.content"}, {"txt", "text"}},
        {"public.xml", {"public.text"}, {"xml"}},
        {"com.adobe.xmp", {"public.xml"}, {"xmp"}},
        {"public.image", {"public.data", "public.content"}, {}},
        {"public.jpeg", {"public.image"}, {"jpg", "jpeg", "jpe", "jfif"}},
        {"public.png", {"public.image"}, {"png"}},
        {"public.tiff", {"public.image"}, {"tif", "tiff"}},
        {"com.compuserve.gif", {"public.image"}, {"gif"}},
        {"com.microsoft.bmp", {"public.image"}, {"bmp", "dib"}},
        {"com.microsoft.ico", {"public.image"}, {"ico"}},
        {"com.apple.icns", {"public.image"}, {"icns"}},
        {"public.heif-standard", {"public.image"}, {}},
        {"public.heif", {"public.heif-standard"}, {"heif", "hif"}},
        {"public.heic", {"public.heif-standard"}, {"heic"}},
        {"public.heics", {"public.heif-standard"}, {"heics"}},
        {"public.avif", {"public.heif-standard"}, {"avif", "avifs"}},
        {"org.webmproject.webp", {"public.image"}, {"webp"}},
        {"public.jpeg-2000", {"public.image"}, {"jp2", "j2k", "jpf", "jpx"}},
        {"com.adobe.photoshop-image", {"public.image"}, {"psd"}},
        {"com.truevision.tga-image", {"public.image"}, {"tga"}},
        {"com.ilm.openexr-image", {"public.image"}, {"exr"}},
        {"public.radiance", {"public.image"}, {"hdr"}},
        {"com.sgi.sgi-image", {"public.image"}, {"sgi"}},
        {"com.apple.pict", {"public.image"}, {"pict", "pct"}},
        {"public.pbm", {"public.image"}, {"pbm"}},
        {"public.camera-raw-image", {"public.image"}, {}},
        {"com.canon.raw-image", {"public.camera-raw-image"}, {"crw", "cr2", "cr3"}},
        {"com.nikon.raw-image", {"public.camera-raw-image"}, {"nef", "nrw"}},
        {"com.sony.raw-image", {"public.camera-raw-image"}, {"arw", "sr2", "srf"}},
        {"com.fuji.raw-image", {"public.camera-raw-image"}, {"raf"}},
        {"com.adobe.raw-image", {"public.camera-raw-image"}, {"dng"}},
        {"com.olympus.raw-image", {"public.camera-raw-image"}, {"orf"}},
        {"com.panasonic.raw-image", {"public.camera-raw-image"}, {"rw2", "raw"}},
        {"com.leica.raw-image", {"public.camera-raw-image"}, {"rwl"}},
        {"com.pentax.raw-image", {"public.camera-raw-image"}, {"pef"}},
        {"com.samsung.raw-image", {"public.camera-raw-image"}, {"srw"}},
        {"com.kodak.raw-image", {"public.camera-raw-image"}, {"kdc", "dcr", "k25"}},
        {"com.konicaminolta.raw-image", {"public.camera-raw-image"}, {"mrw"}},
        {"com.epson.raw-image", {"public.camera-raw-image"}, {"erf"}},
        {"com.hasselblad.raw-image", {"public.camera-raw-image"}, {"3fr", "fff"}},
        {"com.mamiya.raw-image", {"public.camera-raw-image"}, {"mef"}},
        {"com.leafamerica.raw-image", {"public.camera-raw-image"}, {"mos"}},
        {"com.phaseone.raw-image", {"public.camera-raw-image"}, {"iiq"}},
        {"com.sigma.raw-image", {"public.camera-raw-image"}, {"x3f"}},
        {"public.svg-image", {"public.image", "public.xml"}, {"svg", "svgz"}},
        {"com.adobe.pdf", {"public.data", "public.composite-content"}, {"pdf"}},
        {"com.adobe.illustrator.ai-image", {"public.data", "public.composite-content"}, {"ai"}},
        {"com.adobe.postscript", {"public.data", "public.composite-content"}, {"ps"}},
        {"com.adobe.encapsulated-postscript", {"com.adobe.postscript"}, {"eps", "epsf", "epsi"}},
    };
    return table;
}

struct Index {
    // The transparent comparison std::less<> lets find() take a string_view without first making a
    // std::string.
    std::map<std::string, const Declaration*, std::less<>> byIdentifier;
    std::map<std::string, const Declaration*, std::less<>> byExtension;
};

// Builds the index once, on the first call, and hands out the same one afterwards.
const Index& index() {
    static const Index built = [] {
        Index i;
        for (const auto& d : declarations()) {
            i.byIdentifier.emplace(d.identifier, &d);
            // emplace keeps an entry that is already there, so an extension listed under two types
            // would belong to the one declared earlier. Table order therefore matters for
            // duplicates.
            for (const char* e : d.extensions) i.byExtension.emplace(e, &d);
        }
        return i;
    }();
    return built;
}

std::string asciiLowercase(std::string_view text) {
    std::string out(text);
    // The cast to unsigned char is needed because std::tolower is undefined for negative values,
    // which bytes above 0x7F have where char is signed.
    for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

// Climbs depth first through the parents until one path reaches the ancestor.
// "com.canon.raw-image" reaches "public.data" by way of "public.camera-raw-image" and
// "public.image". Callers start with depth 0.
bool descends(std::string_view identifier, std::string_view ancestor, int depth) {
    // Compared before the lookup, so a type conforms to itself.
    if (identifier == ancestor) return true;
    // Ends the recursion should the table ever hold a cycle. Its longest chain now takes four
    // steps, such as "com.adobe.xmp" to xml, text, data and item, so the limit leaves ample room.
    if (depth > 16) return false;
    const auto& byID = index().byIdentifier;
    const auto found = byID.find(identifier);
    if (found == byID.end()) return false;
    for (const char* parent : found->second->parents)
        if (descends(parent, ancestor, depth + 1)) return true;
    return false;
}

}  // namespace

// Looks up the lower-cased extension, so "JPG" and "jpg" both give "public.jpeg". A leading dot is
// not removed: ".jpg" finds nothing.
std::optional<UniformType> UniformType::fromFilenameExtension(std::string_view extension) {
    const auto& byExt = index().byExtension;
    const auto found = byExt.find(asciiLowercase(extension));
    if (found == byExt.end()) return std::nullopt;
    // A type given an extension but no path to "public.data" counts as unknown here, so a new row
    // needs such a parent to be found by extension.
    if (!descends(found->second->identifier, "public.data", 0)) return std::nullopt;
    return UniformType(found->second->identifier);
}

// The identifier must match exactly, letter case included. Together with the extension lookup this
// hands out only types that the table declares.
std::optional<UniformType> UniformType::fromIdentifier(std::string_view identifier) {
    const auto& byID = index().byIdentifier;
    const auto found = byID.find(identifier);
    if (found == byID.end()) return std::nullopt;
    return UniformType(found->second->identifier);
}

// Tests each row against the identifier instead of walking down from it, so a type with two
// parents is still listed once. "public.heif-standard" gives heif, hif, heic, heics, avif and
// avifs.
std::vector<std::string> UniformType::extensionsConformingTo(std::string_view identifier) {
    std::vector<std::string> out;
    for (const auto& d : declarations())
        if (descends(d.identifier, identifier, 0))
            for (const char* e : d.extensions) out.emplace_back(e);
    return out;
}

bool UniformType::conforms(const UniformType& supertype) const {
    return descends(identifier_, supertype.identifier_, 0);
}

bool UniformType::conforms(std::string_view supertypeIdentifier) const {
    return descends(identifier_, supertypeIdentifier, 0);
}

std::string UniformType::preferredFilenameExtension() const {
    const auto& byID = index().byIdentifier;
    const auto found = byID.find(identifier_);
    // Abstract types such as "public.image" have no extensions, and front() on an empty vector
    // would be undefined.
    if (found == byID.end() || found->second->extensions.empty()) return {};
    return found->second->extensions.front();
}

// The extension is looked up as given, without lower-casing: "cr2" is found and "CR2" is not.
bool isCameraRawFilenameExtension(std::string_view lowercaseExtension) {
    const auto& byExt = index().byExtension;
    const auto found = byExt.find(lowercaseExtension);
    return found != byExt.end() && descends(found->second->identifier, "public.camera-raw-image", 0);
}

const std::vector<std::string>& heifStillImageExtensions() {
    static const std::vector<std::string> extensions = [] {
        // HEIC and HEIF are siblings under "public.heif-standard". Asking for that parent would
        // also bring in heics, avif and avifs, so the two are queried one by one, with "heic"
        // coming first.
        std::vector<std::string> list = UniformType::extensionsConformingTo("public.heic");
        for (auto& e : UniformType::extensionsConformingTo("public.heif")) list.push_back(std::move(e));
        return list;
    }();
    return extensions;
}

}  // namespace vt::platform
