// SPDX-License-Identifier: GPL-3.0-or-later
#include "Decoder/VectorDocumentExtensions.h"

#include "Platform/Types/UniformType.h"

namespace vt {

namespace {

// Turns uniform type identifiers into sets of file extensions and tests paths against them. Each
// set is built on the first call that needs it and returned by reference afterwards. The
// identifiers of the SVG and PDF sets are repeated in the combined set, so a type added to either
// must be added there too.
std::set<std::string> extensionsOf(std::initializer_list<const char*> identifiers) {
    std::set<std::string> out;
    for (const char* identifier : identifiers)
        for (auto& e : platform::UniformType::extensionsConformingTo(identifier)) out.insert(std::move(e));
    return out;
}

}  // namespace

const std::set<std::string>& svgExtensions() {
    static const std::set<std::string> extensions = extensionsOf({"public.svg-image"});
    return extensions;
}

const std::set<std::string>& vectorDocumentExtensions() {
    static const std::set<std::string> extensions =
        extensionsOf({"public.svg-image", "com.adobe.pdf", "com.adobe.illustrator.ai-image",
                      "com.adobe.encapsulated-postscript"});
    return extensions;
}

const std::set<std::string>& pdfRenderableExtensions() {
    static const std::set<std::string> extensions =
        extensionsOf({"com.adobe.pdf", "com.adobe.illustrator.ai-image", "com.adobe.encapsulated-postscript"});
    return extensions;
}

// Judged by the path's extension alone; the file is not opened.
bool isVectorDocument(const std::filesystem::path& path) {
    return vectorDocumentExtensions().count(lowercaseExtension(path)) > 0;
}

}  // namespace vt
