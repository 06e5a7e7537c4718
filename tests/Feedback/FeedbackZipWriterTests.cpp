// SPDX-License-Identifier: GPL-3.0-or-later
#include "Feedback/ZipWriter.h"
#include "Metadata/ExternalTools.h"
#include "Platform/Dispatch/Clock.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdlib>
#include <ctime>
#include <random>
#include <string>

using namespace vt;
namespace fs = std::filesystem;

namespace {

// Checks a writer of single-file zip archives both from outside, with the unzip and zipinfo tools,
// and from inside, by reading each header field at its byte offset. Small helpers decode
// little-endian numbers, make compressible and incompressible data, and inflate raw streams
// through zlib as an independent reference. Archive tests run in a fixture that fixes the clock
// and time zone, since the time is part of the output. Date packing, checksum and compression are
// also tested on their own.
std::uint32_t u32(const ZipBytes& b, std::size_t at) {
    // The top byte is widened to unsigned before its shift. As an int, a byte of 0x80 or more
    // shifted by 24 would not fit, and the file attributes read below begin with 0x81.
    return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (std::uint32_t(b[at + 3]) << 24);
}
std::uint16_t u16(const ZipBytes& b, std::size_t at) {
    return static_cast<std::uint16_t>(b[at] | (b[at + 1] << 8));
}

// A fixed seed gives the same bytes on each run, so whether the data compresses does not vary.
std::string randomBytes(std::size_t n, unsigned seed) {
    std::mt19937 rng(seed);
    std::string s(n, '\0');
    for (auto& c : s) c = static_cast<char>(rng() & 0xFF);
    return s;
}

std::string repetitiveText(std::size_t n) {
    std::string s;
    while (s.size() < n) s += "The quick brown fox jumps over the lazy dog. ";
    return s.substr(0, n);
}

// Returns the unpacked text, or a message in parentheses that then fails the caller's comparison.
// `expected` must be the exact original length, as the output buffer is not grown.
std::string inflateRaw(const std::uint8_t* data, std::size_t size, std::size_t expected) {
    std::string out(expected, '\0');
    z_stream z{};
    // Negative window bits select raw deflate with no zlib header or checksum, the form zip
    // entries use.
    if (inflateInit2(&z, -15) != Z_OK) return "(init failed)";
    z.next_in = const_cast<Bytef*>(data);
    z.avail_in = static_cast<uInt>(size);
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = static_cast<uInt>(out.size());
    const int r = inflate(&z, Z_FINISH);
    inflateEnd(&z);
    // Both conditions are needed: the stream must reach its end, and it must have filled the
    // buffer completely. A short result would otherwise pass with zero bytes at its tail.
    return r == Z_STREAM_END && z.avail_out == 0 ? out : "(inflate failed)";
}

// The local time zone is UTC for these tests, so that the clock gives known DOS fields.
class FeedbackZipWriter : public ::testing::Test {
protected:
    void SetUp() override {
        const char* tz = std::getenv("TZ");
        // The value is copied since setenv may invalidate the pointer from getenv, and an unset
        // variable is kept apart from an empty one so that TearDown can restore either.
        savedTZ = tz ? std::optional<std::string>(tz) : std::nullopt;
        ::setenv("TZ", "UTC", 1);
        ::tzset();
        // 2026-03-07 13:45:59 UTC
        clock.clock().setNow(std::chrono::system_clock::from_time_t(1772891159));
    }
    void TearDown() override {
        if (savedTZ) ::setenv("TZ", savedTZ->c_str(), 1);
        else ::unsetenv("TZ");
        ::tzset();
    }
    std::optional<std::string> savedTZ;
    test::ManualClockScope clock;
    test::TempDir dir;
};

}  // namespace

TEST_F(FeedbackZipWriter, ArchivesPassUnzipAndGiveTheirBytesBack) {
    struct Case {
        std::string name;
        std::string data;
        // 8 means deflated and 0 stored. Storing is expected whenever deflate would not make the
        // data smaller, as with noise or the three bytes of "abc".
        int method;
        std::uint16_t flags = 0x0800;  // the name is UTF-8
    };
    const std::vector<Case> cases = {
        {"notes.txt", repetitiveText(5000), 8},
        {"noise.bin", randomBytes(4096, 7), 0},  // does not compress
        {"abc.txt", "abc", 0},                   // its deflate stream is longer than it
        {"Ünïcødé café.eps", repetitiveText(3000), 8},
        {"empty", "", 0},
        {"caf\xE9.txt", "Latin-1 name", 0, 0},  // not UTF-8: no flag claims it is
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto archive = zipSingleFile(c.name, c.data);
        ASSERT_TRUE(archive);
        const fs::path file = dir / "a.zip";
        test::writeFile(file, std::string(archive->begin(), archive->end()));

        EXPECT_EQ(test::runTool({"unzip", "-t", file.string()}, dir.path()).exitStatus, 0);
        const auto extracted = test::runTool({"unzip", "-p", file.string()}, dir.path());
        EXPECT_EQ(extracted.exitStatus, 0);
        EXPECT_TRUE(extracted.output == c.data);
        const auto info = test::runTool({"zipinfo", "-T", file.string()}, dir.path());
        EXPECT_NE(info.output.find("-rw-r--r--"), std::string::npos) << info.output;
        EXPECT_NE(info.output.find(c.method == 8 ? "defN" : "stor"), std::string::npos) << info.output;
        // Zip times count in steps of two seconds, so 13:45:59 is stored as 29 and reads back as
        // 58.
        EXPECT_NE(info.output.find("20260307.134558"), std::string::npos) << info.output;

        // The layout, field by field.
        const std::size_t n = c.name.size();
        // The stored size s sits at offset 18 of the local header. The positions of the later
        // records are derived from it, so the total is checked before anything further is read.
        const std::size_t s = u32(*archive, 18);
        // The fixed parts are 30 bytes of local header, 46 of central record and 22 of end record,
        // 98 together. The name appears in both of the first two, hence 2 * n.
        ASSERT_EQ(archive->size(), 98 + 2 * n + s);
        const std::size_t cd = 30 + n + s;
        const std::size_t end = cd + 46 + n;
        EXPECT_EQ(u32(*archive, 0), 0x04034b50u);
        EXPECT_EQ(u32(*archive, cd), 0x02014b50u);
        EXPECT_EQ(u32(*archive, end), 0x06054b50u);
        EXPECT_EQ(u16(*archive, 4), 20);
        EXPECT_EQ(u16(*archive, cd + 4), 20);  // made by host 0
        EXPECT_EQ(u16(*archive, 6), c.flags);
        EXPECT_EQ(u16(*archive, 8), c.method);
        // The central record has an extra two-byte version field in front, so the same fields sit
        // at 8 there and at 6 in the local header. Readers may trust either copy, so they must
        // agree.
        for (std::size_t field = 0; field < 16; field += 2)  // flags, method, time, date, CRC, sizes
            EXPECT_EQ(u16(*archive, 6 + field), u16(*archive, cd + 8 + field)) << field;
        EXPECT_EQ(u32(*archive, 14), ::crc32(0, reinterpret_cast<const Bytef*>(c.data.data()), c.data.size()));
        EXPECT_EQ(u32(*archive, 22), c.data.size());
        EXPECT_EQ(u16(*archive, 26), n);
        EXPECT_EQ(std::string(archive->begin() + 30, archive->begin() + 30 + n), c.name);
        EXPECT_EQ(std::string(archive->begin() + cd + 46, archive->begin() + cd + 46 + n), c.name);
        // The upper 16 bits are the Unix mode: 0x81A4 is octal 100644, a regular file with
        // rw-r--r--.
        EXPECT_EQ(u32(*archive, cd + 38), 0x81A40000u);
        // The local header's offset is 0 because the archive starts with it.
        EXPECT_EQ(u32(*archive, cd + 42), 0u);
        EXPECT_EQ(u16(*archive, end + 8), 1);
        EXPECT_EQ(u16(*archive, end + 10), 1);
        EXPECT_EQ(u32(*archive, end + 12), 46 + n);
        // Readers begin at the end record and follow this offset to the central record, so it must
        // count the header, name and data before it.
        EXPECT_EQ(u32(*archive, end + 16), cd);
        if (c.method == 8) EXPECT_EQ(inflateRaw(archive->data() + 30 + n, s, c.data.size()), c.data);
        else EXPECT_EQ(s, c.data.size());
    }
}

// The name length field has 16 bits, so 65535 is the longest name it can describe; one byte more
// is refused rather than wrapped to 0. The final 4 in the size is "data", stored as it is.
TEST_F(FeedbackZipWriter, NamesAreOneToSixtyFiveThousandFiveHundredThirtyFiveBytes) {
    const auto longest = zipSingleFile(std::string(65535, 'n'), "data");
    ASSERT_TRUE(longest);
    EXPECT_EQ(longest->size(), 98 + 2 * 65535 + 4);
    EXPECT_FALSE(zipSingleFile(std::string(65536, 'n'), "data"));
    EXPECT_FALSE(zipSingleFile("", "data"));
}

TEST(FeedbackZipWriterParts, DosTimeHalvesSecondsAndKeepsTheYearInRange) {
    struct Case {
        int year, month, day, hour, minute, second;
        unsigned yearField, secondField;
    };
    // Years take 7 bits counted from 1980: 2026 gives 46, 1975 is raised to 0, and 2150 would be
    // 170 but is held at 127. Seconds are halved downwards, so 59 and 58 both give 29.
    for (const Case& c : {Case{2026, 3, 7, 13, 45, 59, 46, 29}, Case{1975, 6, 1, 0, 0, 1, 0, 0},
                          Case{2150, 12, 31, 23, 59, 58, 127, 29}, Case{1980, 1, 1, 0, 0, 0, 0, 0}}) {
        SCOPED_TRACE(c.year);
        std::tm t{};
        // std::tm counts years from 1900 and months from 0, so both are shifted here, while the
        // packed form uses the calendar month.
        t.tm_year = c.year - 1900;
        t.tm_mon = c.month - 1;
        t.tm_mday = c.day;
        t.tm_hour = c.hour;
        t.tm_min = c.minute;
        t.tm_sec = c.second;
        const std::uint32_t stamp = zip::dosDateTime(t);
        const std::uint32_t date = stamp >> 16, time = stamp & 0xFFFF;
        EXPECT_EQ(date >> 9, c.yearField);
        EXPECT_EQ((date >> 5) & 0xF, unsigned(c.month));  // the real month and day, also when clamped
        EXPECT_EQ(date & 0x1F, unsigned(c.day));
        EXPECT_EQ(time >> 11, unsigned(c.hour));
        EXPECT_EQ((time >> 5) & 0x3F, unsigned(c.minute));
        EXPECT_EQ(time & 0x1F, c.secondField);
    }
}

TEST(FeedbackZipWriterParts, CRCAndDeflateAgreeWithZlib) {
    for (const std::string& data : {std::string(), std::string("a"), repetitiveText(100000), randomBytes(70000, 3)}) {
        EXPECT_EQ(zip::crc32(data), ::crc32(0, reinterpret_cast<const Bytef*>(data.data()), data.size()));
        const auto deflated = zip::rawDeflate(data);
        if (data.empty()) {
            // Empty input yields no deflate stream, which fits the archive test, where an empty
            // file is stored.
            EXPECT_FALSE(deflated);
            continue;
        }
        ASSERT_TRUE(deflated);
        // Random data cannot shrink, and the stream may even be slightly longer than its input.
        // The bound leaves room for that: one byte may take up to 129, and 70000 bytes up to
        // 105128.
        EXPECT_LE(deflated->size(), data.size() + data.size() / 2 + 128);
        EXPECT_EQ(inflateRaw(deflated->data(), deflated->size(), data.size()), data);
    }
}
