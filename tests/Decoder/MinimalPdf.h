// SPDX-License-Identifier: GPL-3.0-or-later
// Small PDF files written by hand for the document tests.
#pragma once

#include <string>
#include <vector>

namespace vt::test {

// Assembles a small PDF as plain text, so tests control page boxes and rotation exactly. makePdf
// first collects the object bodies, then writes them while noting byte offsets, and finally writes
// the cross-reference table and trailer from those offsets. An object's number is its position in
// the list plus one, so the order of the push_back calls matters.
struct PdfPageLayout {
    std::string mediaBox = "[0 0 200 100]";
    std::string cropBox;   // left out when empty
    int rotate = 0;
    std::string content = "0 0 0 rg 0 0 50 100 re f";  // black band along the left edge
};

// One page (or none when `pages` is empty), with a correct cross-reference table.
inline std::string makePdf(const std::vector<PdfPageLayout>& pages) {
    std::vector<std::string> objects;
    std::string kids;
    // Page i is object 3 + 2i and its content stream 4 + 2i; two pages give "3 0 R 5 0 R ".
    for (std::size_t i = 0; i < pages.size(); ++i) kids += std::to_string(3 + 2 * i) + " 0 R ";
    objects.push_back("<< /Type /Catalog /Pages 2 0 R >>");
    objects.push_back("<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(pages.size()) + " >>");
    for (std::size_t i = 0; i < pages.size(); ++i) {
        const PdfPageLayout& p = pages[i];
        std::string page = "<< /Type /Page /Parent 2 0 R /MediaBox " + p.mediaBox;
        if (!p.cropBox.empty()) page += " /CropBox " + p.cropBox;
        if (p.rotate != 0) page += " /Rotate " + std::to_string(p.rotate);
        page += " /Contents " + std::to_string(4 + 2 * i) + " 0 R >>";
        objects.push_back(page);
        objects.push_back("<< /Length " + std::to_string(p.content.size()) + " >>\nstream\n" + p.content + "\nendstream");
    }
    std::string out = "%PDF-1.4\n";
    std::vector<std::size_t> offsets;
    for (std::size_t i = 0; i < objects.size(); ++i) {
        // Taken before the object is appended, since the table must point at its first byte;
        // object 1 starts at 9, right after the header.
        offsets.push_back(out.size());
        out += std::to_string(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
    }
    const std::size_t xref = out.size();
    out += "xref\n0 " + std::to_string(objects.size() + 1) + "\n0000000000 65535 f \n";
    for (std::size_t offset : offsets) {
        std::string n = std::to_string(offset);
        // Entries are exactly 20 bytes, including the space before the newline.
        out += std::string(10 - n.size(), '0') + n + " 00000 n \n";
    }
    out += "trailer\n<< /Size " + std::to_string(objects.size() + 1) + " /Root 1 0 R >>\nstartxref\n" +
           std::to_string(xref) + "\n%%EOF\n";
    return out;
}

}  // namespace vt::test
