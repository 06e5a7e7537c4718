// SPDX-License-Identifier: GPL-3.0-or-later
#include "Decoder/GhostscriptRenderer.h"

#include "Decoder/VectorDocumentExtensions.h"
#include "Platform/Image/ImageSource.h"
#include "Platform/Image/Resampler.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <vector>

namespace vt {

namespace {

// Draws the first page of a document by running Ghostscript into a scratch folder and decoding the
// PNG it leaves there. The resolution comes from the bounding box that the PostScript states;
// without one, a first pass at 72 dpi measures the page and a second draws it to size. The box
// search reads at most this many bytes from each end of the PostScript section, so large files are
// not loaded whole. A picture that still exceeds the limit is reduced at the end.
constexpr std::size_t kScanBytes = 256 * 1024;
// Bounds the resolution for tiny pages: a box one point wide and high drawn at 2048 pixels would
// otherwise ask for 147456 dpi.
constexpr double kMaxDpi = 7200.0;

// Parses "llx lly urx ury" after a comment keyword; nothing for "(atend)" or bad numbers.
std::optional<BoundingBox> parseBox(std::string_view text) {
    double v[4];
    const char* p = text.data();
    const char* end = text.data() + text.size();
    for (double& value : v) {
        while (p < end && (*p == ' ' || *p == '\t')) ++p;
        auto [next, ec] = std::from_chars(p, end, value);
        if (ec != std::errc()) return std::nullopt;
        p = next;
    }
    // Only the extent matters, not the origin: "10 20 110 220" gives 100 by 200. Boxes under one
    // point on either side count as missing, which also keeps the later division away from zero.
    BoundingBox box{v[2] - v[0], v[3] - v[1]};
    if (box.width < 1.0 || box.height < 1.0) return std::nullopt;
    return box;
}

// Accepts the keyword only at the start of a line and goes on after a value that does not parse,
// so an "(atend)" entry does not hide a real one further on.
std::optional<BoundingBox> findBox(std::string_view text, std::string_view key) {
    std::size_t at = 0;
    while ((at = text.find(key, at)) != std::string_view::npos) {
        const bool lineStart = at == 0 || text[at - 1] == '\n' || text[at - 1] == '\r';
        at += key.size();
        if (!lineStart) continue;
        std::size_t eol = text.find_first_of("\r\n", at);
        if (eol == std::string_view::npos) eol = text.size();
        if (auto box = parseBox(text.substr(at, eol - at))) return box;
    }
    return std::nullopt;
}

// to_chars ignores the locale, so the decimal separator is a point in every language setting:
// 186.1818 becomes "186.182".
std::string formatNumber(double value) {
    char buffer[32];
    auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, 3);
    return ec == std::errc() ? std::string(buffer, end) : std::string("72");
}

// Skips blank lines and strips leading spaces, tabs and asterisks, so "**** Error" is reported as
// "Error".
std::string firstLineOf(const std::filesystem::path& log) {
    std::ifstream in(log);
    std::string line;
    while (std::getline(in, line)) {
        const std::size_t start = line.find_first_not_of(" \t*");
        if (start != std::string::npos) return line.substr(start);
    }
    return {};
}

// A private folder for the page, removed with everything in it.
class ScratchFolder {
public:
    // mkdtemp replaces the X characters in place, so the pattern holds the real name afterwards.
    // On failure the path stays empty, which the caller must check and the destructor respects.
    ScratchFolder() {
        std::error_code ec;
        std::string pattern = (std::filesystem::temp_directory_path(ec) / "vt-document-XXXXXX").string();
        if (::mkdtemp(pattern.data())) path_ = pattern;
    }
    ~ScratchFolder() {
        std::error_code ec;
        if (!path_.empty()) std::filesystem::remove_all(path_, ec);
    }
    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

Result<platform::Picture> runOnce(const std::filesystem::path& file, bool postScript, double dpi,
                                  const ScratchFolder& scratch, const std::shared_ptr<ChildProcessKiller>& killer) {
    const std::filesystem::path output = scratch.path() / "page.png";
    const std::filesystem::path log = scratch.path() / "gs.log";
    std::vector<std::string> arguments = {"gs", "-q", "-dSAFER", "-dBATCH", "-dNOPAUSE", "-dFirstPage=1", "-dLastPage=1"};
    // PostScript is cropped to its EPS bounding box, PDF to its crop box, so that the picture's
    // size matches the size the resolution was computed from.
    if (postScript) arguments.push_back("-dEPSCrop");
    else arguments.push_back("-dUseCropBox");
    arguments.insert(arguments.end(), {"-r" + formatNumber(dpi), "-sDEVICE=png16m", "-dTextAlphaBits=4",
                                       "-dGraphicsAlphaBits=4", "-sOutputFile=" + output.string(), "-f", file.string()});
    auto status = ChildProcess::run(arguments, log, killer);
    if (!status) return status.error();
    std::error_code ec;
    // A zero exit status is not enough: a document that yields no page leaves no output file.
    if (*status != 0 || !std::filesystem::exists(output, ec)) {
        const std::string reason = firstLineOf(log);
        return Error{EIO, "Ghostscript could not draw the document" + (reason.empty() ? std::string() : ": " + reason)};
    }
    auto source = platform::ImageSource::open(output);
    if (!source) return source.error();
    return source->decode();
}

}  // namespace

std::optional<BoundingBox> postScriptBoundingBox(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) return std::nullopt;
    in.seekg(0, std::ios::end);
    const std::uint64_t fileSize = std::uint64_t(std::max<std::streamoff>(in.tellg(), 0));
    auto readAt = [&](std::uint64_t offset, std::uint64_t length) {
        std::string bytes(std::size_t(std::min<std::uint64_t>(length, kScanBytes)), '\0');
        // An earlier read that hit the end of the file leaves the stream failed, and the seek
        // would then do nothing.
        in.clear();
        in.seekg(std::streamoff(offset));
        in.read(bytes.data(), std::streamsize(bytes.size()));
        bytes.resize(std::size_t(std::max<std::streamsize>(in.gcount(), 0)));
        return bytes;
    };
    // DOS EPS: a binary header giving where the PostScript section lies.
    std::uint64_t start = 0, length = fileSize;
    const std::string header = readAt(0, 12);
    if (header.size() == 12 && header.compare(0, 4, "\xC5\xD0\xD3\xC6") == 0) {
        // Reads a little-endian number whatever the host's byte order; bytes 20 01 00 00 in hex
        // give 288. The inner casts stop bytes above 127 from being sign-extended.
        auto le32 = [&](std::size_t o) {
            return std::uint32_t(std::uint8_t(header[o])) | std::uint32_t(std::uint8_t(header[o + 1])) << 8 |
                   std::uint32_t(std::uint8_t(header[o + 2])) << 16 | std::uint32_t(std::uint8_t(header[o + 3])) << 24;
        };
        start = le32(4);
        length = le32(8);
        if (start >= fileSize) return std::nullopt;
        // Keeps a section length that runs past the end of the file within it.
        length = std::min<std::uint64_t>(length, fileSize - start);
    }
    const std::string head = readAt(start, length);
    if (head.rfind("%PDF", 0) == 0) return std::nullopt;
    // The end is read only when the section is longer than one scan: for 600 KiB the tail starts
    // at 344 KiB. For 300 KiB it starts at 44 KiB and overlaps the head, which is harmless.
    const std::string tail = length > kScanBytes ? readAt(start + length - kScanBytes, kScanBytes) : std::string();
    // The head wins over the tail, and within each part the high-resolution box wins over the
    // plain one.
    for (const std::string& part : {head, tail}) {
        if (part.empty()) continue;
        if (auto box = findBox(part, "%%HiResBoundingBox:")) return box;
        if (auto box = findBox(part, "%%BoundingBox:")) return box;
    }
    return std::nullopt;
}

Result<platform::Picture> renderWithGhostscript(const std::filesystem::path& file, int maxPixelSize,
                                                const std::shared_ptr<ChildProcessKiller>& killer) {
    if (maxPixelSize <= 0) return Error{EINVAL, "no size to draw at"};
    ScratchFolder scratch;
    if (scratch.path().empty()) return Error::fromErrno(errno, "cannot create a temporary folder");
    const std::string ext = lowercaseExtension(file);
    const bool postScript = ext != "pdf";

    // Ghostscript reads files that say they are PDF as PDF whatever the extension; AI files of
    // the PostScript era go through the EPS path.
    const std::optional<BoundingBox> box = postScript ? postScriptBoundingBox(file) : std::nullopt;
    double dpi = 72.0;
    // A 612 by 792 point page wanted at 2048 pixels gives 72 * 2048 / 792, about 186.18 dpi.
    if (box) dpi = std::clamp(72.0 * maxPixelSize / std::max(box->width, box->height), 1.0, kMaxDpi);
    auto picture = runOnce(file, postScript, dpi, scratch, killer);
    if (!picture) return picture;
    // The two percent tolerance saves a second run when the first is almost large enough: for 2048
    // pixels, anything from 2008 up is kept.
    if (!box && picture->longSide() > 0 && picture->longSide() < maxPixelSize * 0.98) {
        // Without a stated size the first pass measured the page; draw it again to size.
        dpi = std::clamp(72.0 * maxPixelSize / picture->longSide(), 1.0, kMaxDpi);
        auto again = runOnce(file, postScript, dpi, scratch, killer);
        // If the second pass fails, the smaller first picture is still returned.
        if (again) picture = std::move(again);
    }
    if (picture->longSide() > maxPixelSize) {
        const platform::PixelSize size = platform::fittedSize(picture->width(), picture->height(), maxPixelSize);
        auto reduced = platform::resizePicture(*picture, size.width, size.height);
        if (!reduced) return reduced.error();
        return reduced;
    }
    return picture;
}

}  // namespace vt
