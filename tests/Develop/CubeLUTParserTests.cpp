// SPDX-License-Identifier: GPL-3.0-or-later
#include "CubeLUTTestSupport.h"

#include "Develop/LUT/CubeLUTDomain.h"
#include "Develop/LUT/CubeLUTParser.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <fcntl.h>
#include <unistd.h>

namespace vt {
namespace {

using test::atlasNode;
using test::distinctCube;
using test::distinctNode;

// Feeds `.cube` texts and files to the LUT parser and checks the atlas it builds or the error it
// reports. The texts come from a helper that repeats one row, or from the shared writers that add
// a header, a size line and nodes with red fastest. File cases write into a temporary directory
// and also go through the loader that reports a size and the domain detector. Nodes are read back
// from half floats, so expected values must be exact in that format, be converted the same way, or
// have a tolerance.
std::string rows(int count, const std::string& row = "0.5 0.5 0.5\n") {
    std::string text;
    for (int i = 0; i < count; ++i) text += row;
    return text;
}

TEST(CubeLUTParser, ReadsACRLFTableIntoTheAtlasLayout) {
    // An input range of 0 to 1 is already the atlas's own, so this header must leave the nodes as
    // written. The rows end in two spaces and CRLF, which tests trailing blanks as well.
    const std::string header =
        "# Made by hand\r\n\r\n   # indented comment\r\nTITLE \"Test look\"\r\n"
        "DOMAIN_MIN 0 0 0\r\nDOMAIN_MAX 1 1 1\r\nLUT_3D_INPUT_RANGE 0 1\r\n \t \r\n";
    const auto lut = parseCubeLUTText(distinctCube(33, header, "  \r\n"));
    ASSERT_TRUE(lut) << lut.error().message;
    ASSERT_EQ(lut->size, 33);
    const CPUTexture& atlas = *lut->atlas;
    // The blue slices lie side by side: 33 tiles of 33 red steps make 1089 columns, with green
    // running down the 33 rows.
    ASSERT_EQ(atlas.width(), 33 * 33);
    ASSERT_EQ(atlas.height(), 33);
    ASSERT_EQ(atlas.format(), PixelFormat::rgba16f);
    for (int b = 0; b < 33; ++b)
        for (int g = 0; g < 33; ++g)
            for (int r = 0; r < 33; ++r) {
                const auto want = distinctNode(r, g, b, 33);
                const auto got = atlasNode(atlas, 33, r, g, b);
                // The expected value takes the same trip through half precision, which is why an
                // exact comparison works.
                for (int c = 0; c < 3; ++c) ASSERT_EQ(got[c], halfToFloat(pbFloatToHalf(want[c]))) << r << g << b;
                // 1089 is the atlas width and 4 the channels per pixel, so + 3 picks alpha; 0x3C00
                // is 1.0 as a half float.
                ASSERT_EQ(atlas.pixels<std::uint16_t>()[(static_cast<std::size_t>(g) * 1089 + b * 33 + r) * 4 + 3],
                          0x3C00);
            }
}

TEST(CubeLUTParser, RefusesMalformedTables) {
    // Eight rows are exactly what size 2 needs (2 × 2 × 2), so in a case with that size and these
    // rows the count cannot be the cause of the error.
    const std::string eight = rows(8);
    struct Case {
        const char* name;
        std::string text;
        CubeLUTError error;
    };
    // Several cases also fix which error wins. The range cases without a size line must report the
    // range, not the missing size, and a 1D line is refused even after a complete 3D table. A row
    // ahead of the size line does not count: 1 + 7 rows still fail.
    const Case cases[] = {
        {"one row missing", "LUT_3D_SIZE 2\n" + rows(7), CubeLUTError::wrongRowCount},
        {"rows before the size line", "0.1 0.1 0.1\nLUT_3D_SIZE 2\n" + rows(7), CubeLUTError::wrongRowCount},
        {"a row that is not numbers", "LUT_3D_SIZE 2\n" + rows(7) + "0.5 0.5 abc\n", CubeLUTError::wrongRowCount},
        {"comma separated", "LUT_3D_SIZE 2\n" + rows(8, "0.5,0.5,0.5\n"), CubeLUTError::wrongRowCount},
        {"1D table", "LUT_1D_SIZE 8\n" + eight, CubeLUTError::oneDimensional},
        {"1D line after a full 3D table", "LUT_3D_SIZE 2\n" + eight + "LUT_1D_SIZE 2\n", CubeLUTError::oneDimensional},
        {"size 1", "LUT_3D_SIZE 1\n0 0 0\n", CubeLUTError::invalidSize},
        {"size 257", "LUT_3D_SIZE 257\n" + eight, CubeLUTError::invalidSize},
        {"size not a number", "LUT_3D_SIZE two\n" + eight, CubeLUTError::invalidSize},
        {"huge size", "LUT_3D_SIZE 99999999999999999999999\n" + eight, CubeLUTError::invalidSize},
        {"no size line", eight, CubeLUTError::missingSize},
        {"nothing but comments", "# only\n\n", CubeLUTError::missingSize},
        {"input range without numbers", "LUT_3D_INPUT_RANGE\n" + eight, CubeLUTError::invalidInputRange},
        {"input range of one number", "LUT_3D_INPUT_RANGE 0\n" + eight, CubeLUTError::invalidInputRange},
        {"input range of three numbers", "LUT_3D_INPUT_RANGE 0 1 2\n" + eight, CubeLUTError::invalidInputRange},
        {"input range not numbers", "LUT_3D_INPUT_RANGE low high\n" + eight, CubeLUTError::invalidInputRange},
        {"input range with a comma", "LUT_3D_INPUT_RANGE 0,1\n" + eight, CubeLUTError::invalidInputRange},
        {"input range empty", "LUT_3D_INPUT_RANGE 1 1\n" + eight, CubeLUTError::invalidInputRange},
        {"input range reversed", "LUT_3D_INPUT_RANGE 1 0\n" + eight, CubeLUTError::invalidInputRange},
        {"input range infinite", "LUT_3D_INPUT_RANGE 0 inf\n" + eight, CubeLUTError::invalidInputRange},
        {"input range not a number", "LUT_3D_INPUT_RANGE nan 1\n" + eight, CubeLUTError::invalidInputRange},
        {"input range after the table", "LUT_3D_SIZE 2\n" + eight + "LUT_3D_INPUT_RANGE 2 1\n",
         CubeLUTError::invalidInputRange},
    };
    for (const Case& c : cases) {
        const auto lut = parseCubeLUTText(c.text);
        ASSERT_FALSE(lut) << c.name;
        EXPECT_EQ(lut.error().code, static_cast<int>(c.error)) << c.name;
        EXPECT_FALSE(lut.error().message.empty()) << c.name;
    }
    EXPECT_EQ(parseCubeLUTText("LUT_3D_SIZE 2\n" + rows(7)).error().message,
              "The LUT has 7 rows but LUT_3D_SIZE 2 calls for 8");
    // The message quotes the offending line without its carriage return.
    EXPECT_EQ(parseCubeLUTText("LUT_3D_INPUT_RANGE 1 0\r\nLUT_3D_SIZE 2\n" + eight).error().message,
              "LUT_3D_INPUT_RANGE must give two numbers, the lower below the upper: \"LUT_3D_INPUT_RANGE 1 0\"");
}

TEST(CubeLUTParser, TableOverAnotherInputRangeIsReLaidOverZeroToOne) {
    // An affine look (positive over every range below, so no output is clipped), which the
    // effect's tetrahedral interpolation reproduces exactly: each re-laid node must equal the
    // look at that node's input, held at the range's edges.
    auto look = [](float r, float g, float b) -> std::array<float, 3> {
        // The lowest input in the cases is -1 on all three axes, which gives 0.1, 0.1 and 0.05. A
        // new case reaching further down could go negative, and the parser's clipping at 0 would
        // then break the comparison.
        return {0.5f * r + 0.1f * g + 0.7f, 0.3f * g + 0.2f * b + 0.6f, 0.25f * b + 0.1f * r + 0.4f};
    };
    struct Case {
        std::string header;
        float lo, hi;
    };
    const Case cases[] = {
        {"LUT_3D_INPUT_RANGE 0 2\n", 0.0f, 2.0f},              // HDR input: 0..1 is the lower half
        {"LUT_3D_INPUT_RANGE\t0.25\t0.75  \r\n", 0.25f, 0.75f},  // inputs outside are held at the edges
        {"LUT_3D_INPUT_RANGE -1 1.5\n", -1.0f, 1.5f},           // between the table's nodes
    };
    constexpr int n = 5;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.header);
        // Spacing of the table as written: for 0 to 2 it is 2 / 4 = 0.5, so the nodes stand for 0,
        // 0.5, 1, 1.5 and 2.
        const float step = (c.hi - c.lo) / (n - 1);
        const auto text = test::cubeText(
            n, [&](int r, int g, int b) { return look(c.lo + r * step, c.lo + g * step, c.lo + b * step); }, c.header);
        const auto lut = parseCubeLUTText(text);
        ASSERT_TRUE(lut) << lut.error().message;
        ASSERT_EQ(lut->size, n);
        for (int b = 0; b < n; ++b)
            for (int g = 0; g < n; ++g)
                for (int r = 0; r < n; ++r) {
                    // After re-laying, node i stands for i / 4 whatever the file's range was. With
                    // 0.25 to 0.75, nodes 0 and 4 mean inputs 0 and 1 and are held at 0.25 and
                    // 0.75.
                    auto input = [&](int i) { return std::clamp(i / float(n - 1), c.lo, c.hi); };
                    const auto want = look(input(r), input(g), input(b));
                    const auto got = atlasNode(*lut->atlas, n, r, g, b);
                    // Half floats between 1 and 2 are about 0.001 apart, so an exact match cannot
                    // be asked for here.
                    for (int k = 0; k < 3; ++k) ASSERT_NEAR(got[k], want[k], 3e-3f) << r << g << b << " channel " << k;
                }
    }
}

TEST(CubeLUTParser, SurplusRowsAreIgnoredAndValuesGoThroughTheCoreHalf) {
    const std::string text =
        "LUT_3D_SIZE 2\n"
        "-0.01 70000 +0.5\n"
        "1e-1 nan .25\n"
        "\t0.75\t0.5 0.25 trailing words\n" +
        rows(5) + "0.9 0.9 0.9\n";  // ninth row: surplus
    const auto lut = parseCubeLUTText(text);
    ASSERT_TRUE(lut) << lut.error().message;
    const CPUTexture& atlas = *lut->atlas;
    // A negative value becomes 0, and 70000 is held at 65504, the largest finite half. The leading
    // plus sign is accepted.
    EXPECT_EQ(atlasNode(atlas, 2, 0, 0, 0), (std::array<float, 3>{0.0f, 65504.0f, 0.5f}));
    // 0.1 has no exact half, so the expected value is converted too; nan becomes 0.
    EXPECT_EQ(atlasNode(atlas, 2, 1, 0, 0), (std::array<float, 3>{halfToFloat(pbFloatToHalf(0.1f)), 0.0f, 0.25f}));
    EXPECT_EQ(atlasNode(atlas, 2, 0, 1, 0), (std::array<float, 3>{0.75f, 0.5f, 0.25f}));
    // Node (1, 1, 1) is the eighth row, so reading 0.9 here would mean the surplus ninth row had
    // got in.
    EXPECT_EQ(atlasNode(atlas, 2, 1, 1, 1), (std::array<float, 3>{0.5f, 0.5f, 0.5f}));
}

TEST(CubeLUTParser, FilesOfNoBytesOrAbove64MiBAreRefused) {
    test::TempDir dir;
    test::writeFile(dir / "empty.cube", "");
    {
        // 65 MiB, a valid table at its start; sparse, so it costs no disk.
        test::writeFile(dir / "huge.cube", "# Input: ACEScct\n" + distinctCube(2));
        const int fd = ::open((dir / "huge.cube").c_str(), O_WRONLY);
        ASSERT_GE(fd, 0);
        // Lengthening the file leaves its start intact. The header there names ACEScct, so the
        // unknown domain expected below has to come from the file's size.
        ASSERT_EQ(::ftruncate(fd, 65 * 1024 * 1024), 0);
        ::close(fd);
    }
    // The file inside makes folder.cube a directory, a path that exists but has no text to read.
    test::writeFile(dir / "folder.cube" / "inside", "x");
    for (const char* name : {"empty.cube", "huge.cube", "missing.cube", "folder.cube"}) {
        const auto lut = parseCubeLUTFile(dir / name);
        ASSERT_FALSE(lut) << name;
        EXPECT_EQ(lut.error().code, static_cast<int>(CubeLUTError::unreadable)) << name;
        // Starts at -1 so that the 0 checked below must have been written by the failing call.
        int size = -1;
        EXPECT_FALSE(pbParseCubeLUT(dir / name, &size)) << name;
        EXPECT_EQ(size, 0) << name;
        EXPECT_EQ(pbDetectCubeLUTDomain(dir / name), kCubeLUTDomainUnknown) << name;
    }

    test::writeFile(dir / "ok.cube", distinctCube(3));
    int size = 0;
    EXPECT_TRUE(pbParseCubeLUT(dir / "ok.cube", &size));
    EXPECT_EQ(size, 3);
}

TEST(CubeLUTParser, DomainIsACEScctOnlyWhenTheInputLineSaysSoEarly) {
    test::TempDir dir;
    struct Case {
        std::string header;
        int domain;
    };
    // The padding line takes 4102 bytes with its # and line end, which puts the following Input
    // line wholly beyond the first 4096.
    const std::string padding = "#" + std::string(4100, '-') + "\n";
    // The match is case-sensitive for both the label and the name, and the name must belong to the
    // Input line: ACEScct in a note does not count.
    const Case cases[] = {
        {"# Input: ACEScct (AP1)\n# Output: sRGB\n", kCubeLUTDomainACEScct},
        {"TITLE \"x\"\r\n# Input: ACEScct\r\n", kCubeLUTDomainACEScct},
        {"# Input: sRGB\n# Note: ACEScct\n", kCubeLUTDomainUnknown},
        {"# input: ACEScct\n", kCubeLUTDomainUnknown},
        {"# Input: acescct\n", kCubeLUTDomainUnknown},
        {padding + "# Input: ACEScct\n", kCubeLUTDomainUnknown},
        {"", kCubeLUTDomainUnknown},
    };
    for (const Case& c : cases) {
        test::writeFile(dir / "look.cube", c.header + distinctCube(2));
        EXPECT_EQ(pbDetectCubeLUTDomain(dir / "look.cube"), c.domain) << c.header.substr(0, 40);
    }
    // Only the first 4096 bytes are looked at: the name must end within them.
    test::writeFile(dir / "edge.cube", std::string(4080, '#') + "# Input: ACEScct\n" + distinctCube(2));
    // The label and name take 16 bytes, and 4080 + 16 = 4096, so the final letter is the last byte
    // looked at. One more # in the next file cuts that letter off.
    EXPECT_EQ(pbDetectCubeLUTDomain(dir / "edge.cube"), kCubeLUTDomainACEScct);
    test::writeFile(dir / "cut.cube", std::string(4081, '#') + "# Input: ACEScct\n" + distinctCube(2));
    EXPECT_EQ(pbDetectCubeLUTDomain(dir / "cut.cube"), kCubeLUTDomainUnknown);
}

}  // namespace
}  // namespace vt
