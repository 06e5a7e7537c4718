// SPDX-License-Identifier: GPL-3.0-or-later
#include "Develop/LUT/CubeLUTParser.h"

#include "Develop/Core/HalfFloat.h"
#include "Develop/LUT/CubeLUTInputRange.h"
#include "Develop/LUT/ReadFileBytes.h"
#include "Develop/Textures/LUTAtlas.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <new>
#include <string>
#include <vector>

namespace vt {

namespace {

// Turns the text of a `.cube` file into an atlas in one pass over its lines. Keywords are tried
// first and what remains is read as a row of three numbers, stored as halves. The row count and
// the input range are dealt with only after the last line, when the table is checked, re-laid over
// 0..1 if needed and handed to makeLUTAtlas. Failures come back as a CubeLUTError code with a
// message, and the path-based entry points wrap the text parser.
Error lutError(CubeLUTError code, std::string message) {
    return Error{static_cast<int>(code), std::move(message)};
}

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

// The integer after the size keyword as the C library's atoi reads it: leading white space, a
// sign, the leading digits; 0 when there are none. Saturates instead of overflowing.
long long leadingInteger(std::string_view s) {
    std::size_t i = 0;
    while (i < s.size() && isSpace(s[i])) ++i;
    bool negative = false;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) negative = s[i++] == '-';
    long long value = 0;
    for (; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i) {
        // Digits are dropped once the value reaches 10^12, so the result stays below 10^13: no
        // overflow, yet still far outside the sizes the caller accepts.
        if (value < 1'000'000'000'000LL) value = value * 10 + (s[i] - '0');
    }
    return negative ? -value : value;
}

// One number as "%f" reads it: leading white space, an optional sign, then a decimal number,
// "inf" or "nan". Advances `s` past it; false when there is none.
bool readNumber(std::string_view& s, float& out) {
    std::size_t i = 0;
    while (i < s.size() && isSpace(s[i])) ++i;
    // from_chars accepts a minus but no plus, so a plus is stepped over here. In "+-5" it is left
    // in place, which makes from_chars refuse the text instead of reading -5.
    if (i < s.size() && s[i] == '+' && i + 1 < s.size() && s[i + 1] != '-' && s[i + 1] != '+') ++i;
    const char* first = s.data() + i;
    const char* last = s.data() + s.size();
    auto [end, ec] = std::from_chars(first, last, out);
    if (ec == std::errc::result_out_of_range) {
        // Beyond float: what the C conversion gives, an infinity or zero with the sign.
        double wide = 0.0;
        // Reading again as double separates the cases: 1e-50 fits a double and narrows to zero.
        auto [wideEnd, wideEc] = std::from_chars(first, last, wide);
        if (wideEc == std::errc()) {
            out = static_cast<float>(wide);
        } else {
            const std::string_view text(first, static_cast<std::size_t>(wideEnd - first));
            // Beyond double as well, only the sign of the exponent tells the two ends apart:
            // 1e-400 becomes 0 and 1e400 infinity.
            const bool tiny = text.find("e-") != std::string_view::npos || text.find("E-") != std::string_view::npos;
            const float magnitude = tiny ? 0.0f : std::numeric_limits<float>::infinity();
            out = text.front() == '-' ? -magnitude : magnitude;
        }
        end = wideEnd;
    } else if (ec != std::errc()) {
        return false;
    }
    // Counted from the start of the view, so the white space and plus skipped above go too, and
    // the next call begins right after this number.
    s.remove_prefix(static_cast<std::size_t>(end - s.data()));
    return true;
}

bool startsWith(std::string_view s, std::string_view prefix) { return s.substr(0, prefix.size()) == prefix; }

constexpr std::string_view kInputRangeKeyword = "LUT_3D_INPUT_RANGE";

bool isInputRangeLine(std::string_view line) {
    // The keyword must end the line or be followed by a blank, so a longer word that merely begins
    // with it is not taken for a range.
    return startsWith(line, kInputRangeKeyword) &&
           (line.size() == kInputRangeKeyword.size() || line[kInputRangeKeyword.size()] == ' ' ||
            line[kInputRangeKeyword.size()] == '\t');
}

// "LUT_3D_INPUT_RANGE lo hi": exactly two finite numbers with lo below hi.
Result<CubeLUTInputRange> parseInputRange(std::string_view line) {
    std::string_view rest = line.substr(kInputRangeKeyword.size());
    CubeLUTInputRange range;
    // Each call advances the rest of the line, so the order of the operands matters: lower bound,
    // upper bound, then nothing but blanks.
    const bool numbers = readNumber(rest, range.lo) && readNumber(rest, range.hi) &&
                         rest.find_first_not_of(" \t") == std::string_view::npos;
    if (numbers && std::isfinite(range.lo) && std::isfinite(range.hi) && range.lo < range.hi) return range;
    // Limits how much of a long line is quoted in the message.
    constexpr std::size_t shown = 80;
    std::string quoted(line.substr(0, shown));
    if (line.size() > shown) quoted += "...";
    return lutError(CubeLUTError::invalidInputRange,
                    "LUT_3D_INPUT_RANGE must give two numbers, the lower below the upper: \"" + quoted + "\"");
}

}  // namespace

// A size of 0 means that no size line has been seen yet, which is why rows before it are dropped
// and why it is the first thing checked after the loop.
Result<CubeLUT> parseCubeLUTText(std::string_view text) {
    int size = 0;
    std::size_t expected = 0;
    CubeLUTInputRange inputRange;
    std::vector<std::uint16_t> halves;  // converted as they are read: half the memory of floats

    std::size_t start = 0;
    // The bound is inclusive: text ending in a line feed gives one more, empty line, which is
    // skipped. The last line puts start at size + 1 and ends the loop.
    while (start <= text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string_view::npos) end = text.size();  // the line feed the text is given
        std::string_view line = text.substr(start, end - start);
        start = end + 1;

        while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.remove_suffix(1);
        const std::size_t first = line.find_first_not_of(" \t");
        if (first == std::string_view::npos || line[first] == '#') continue;
        line.remove_prefix(first);

        if (startsWith(line, "LUT_3D_SIZE ")) {
            // 12 is the length of the keyword with its space. Text without digits reads as 0 and
            // is refused by the range check.
            const long long n = leadingInteger(line.substr(12));
            if (n < kMinCubeLUTSize || n > kMaxCubeLUTSize) {
                return lutError(CubeLUTError::invalidSize,
                                "LUT_3D_SIZE " + std::to_string(n) + " is outside the supported sizes 2 to 256");
            }
            size = static_cast<int>(n);
            // Counts values, not rows: size 33 gives 33 * 33 * 33 * 3 = 107811. The cast comes
            // first so that the whole product is computed in size_t.
            expected = static_cast<std::size_t>(size) * size * size * 3;
            try {
                // Every stored number takes at least one byte of text, so the text length bounds
                // the reservation. A tiny file declaring size 256 would otherwise claim room for
                // 50331648 halves at once.
                halves.reserve(std::min(expected, text.size()));
            } catch (const std::bad_alloc&) {
                return lutError(CubeLUTError::noMemory, "Not enough memory for the LUT");
            }
            continue;
        }
        if (startsWith(line, "LUT_1D_SIZE"))
            return lutError(CubeLUTError::oneDimensional, "1D LUTs (LUT_1D_SIZE) are not supported");
        if (isInputRangeLine(line)) {
            auto range = parseInputRange(line);
            if (!range) return range.error();
            // Only remembered here and applied after the loop, so the line may stand before or
            // after the rows; the last one counts.
            inputRange = *range;
            continue;
        }
        if (startsWith(line, "TITLE") || startsWith(line, "DOMAIN_MIN") || startsWith(line, "DOMAIN_MAX")) continue;

        float rgb[3];
        std::string_view rest = line;
        // A line with fewer than three numbers is ignored, and so is whatever follows the third.
        if (!readNumber(rest, rgb[0]) || !readNumber(rest, rgb[1]) || !readNumber(rest, rgb[2])) continue;
        // Rows go in whole and the expected count is a multiple of three, so a table fills up
        // exactly before surplus rows are dropped.
        if (size == 0 || halves.size() >= expected) continue;
        try {
            for (float v : rgb) halves.push_back(pbFloatToHalf(v));
        } catch (const std::bad_alloc&) {
            return lutError(CubeLUTError::noMemory, "Not enough memory for the LUT");
        }
    }

    if (size == 0) return lutError(CubeLUTError::missingSize, "The LUT has no LUT_3D_SIZE line");
    if (halves.size() != expected) {
        return lutError(CubeLUTError::wrongRowCount,
                        "The LUT has " + std::to_string(halves.size() / 3) + " rows but LUT_3D_SIZE " +
                            std::to_string(size) + " calls for " + std::to_string(expected / 3));
    }
    // Re-laying allocates a second table of the same size, so it can run out of memory where the
    // parsing did not.
    try {
        remapCubeLUTToUnitDomain(halves, size, inputRange);
    } catch (const std::bad_alloc&) {
        return lutError(CubeLUTError::noMemory, "Not enough memory for the LUT");
    }
    TextureRef atlas = makeLUTAtlas(halves.data(), size);
    if (!atlas) return lutError(CubeLUTError::noMemory, "Not enough memory for the LUT atlas");
    return CubeLUT{std::move(atlas), size};
}

Result<CubeLUT> parseCubeLUTFile(const std::filesystem::path& path) {
    auto bytes = pbReadFileBytes(path);
    // The errno value of the read is replaced by this parser's own code; only the message is
    // carried over.
    if (!bytes) return lutError(CubeLUTError::unreadable, bytes.error().message);
    const std::vector<std::uint8_t>& data = bytes.value();
    return parseCubeLUTText(std::string_view(reinterpret_cast<const char*>(data.data()), data.size()));
}

TextureRef pbParseCubeLUT(const std::filesystem::path& path, int* size) {
    // Cleared before parsing, so the early return on failure already leaves 0 with the caller.
    if (size) *size = 0;
    auto lut = parseCubeLUTFile(path);
    if (!lut) return nullptr;
    if (size) *size = lut->size;
    return std::move(lut->atlas);
}

}  // namespace vt
