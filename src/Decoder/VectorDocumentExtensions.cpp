// SPDX-License-Identifier: GPL-3.0-or-later
#include "Decoder/VectorDocumentExtensions.h"

namespace vt {

const std::set<std::string>& vectorDocumentExtensions() {
    static const std::set<std::string> extensions{"svg", "pdf", "ai", "eps"};
    return extensions;
}

const std::set<std::string>& pdfRenderableExtensions() {
    static const std::set<std::string> extensions{"pdf", "ai", "eps"};
    return extensions;
}


bool isVectorDocument(const std::filesystem::path& path) {
    return vectorDocumentExtensions().count(lowercaseExtension(path)) > 0;
}

}  // namespace vt
