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

std::string lowercaseExtension(const std::filesystem::path& path) {
    std::string ext = path.extension().string();
    if (!ext.empty() && ext.front() == '.') ext.erase(0, 1);
    for (char& c : ext) {
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    }
    return ext;
}

bool isVectorDocument(const std::filesystem::path& path) {
    return vectorDocumentExtensions().count(lowercaseExtension(path)) > 0;
}

}  // namespace vt
