// SPDX-License-Identifier: GPL-3.0-or-later
#include "CubeLUTTestSupport.h"

#include "Develop/LUT/CubeLUTDomain.h"
#include "Develop/LUT/CubeLUTParser.h"
#include "Develop/LUTLibrary/LUTLibrary.h"
#include "Develop/LUTLibrary/LUTName.h"
#include "Platform/Files/Paths.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

namespace vt {
namespace {

namespace fs = std::filesystem;

// Exercises LUTLibrary, mostly on temporary folders: a library folder is filled from the base LUTs
// of a resource folder, then listed, indexed by normalised name and used to resolve a name or path
// to a file. Asking for the listing or the index is enough to bring the base files in, so the
// tests do that before they look at the seeded copies. The last test instead uses the shared
// instance and the program's own base LUTs, which it also parses.
std::vector<std::string> fileNames(const std::vector<fs::path>& files) {
    std::vector<std::string> names;
    for (const fs::path& f : files) names.push_back(f.filename().string());
    return names;
}

TEST(LUTLibrary, NamesAreNormalised) {
    // Surrounding white space goes, letters are lowered, Ä included, and one final .cube is
    // dropped in whichever case. A name that is nothing but .cube keeps it, so it does not become
    // empty.
    const std::pair<const char*, const char*> cases[] = {
        {" Film Warm.CUBE\n", "film warm"},
        {"film warm", "film warm"},
        {"\tLook.Cube ", "look"},
        {"Look.cube.txt", "look.cube.txt"},
        {"Look.cubes", "look.cubes"},
        {"a.b.cube", "a.b"},
        {"Ärger.CUBE", "ärger"},
        {".cube", ".cube"},
        {"", ""},
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(normalizedLUTName(in), out) << in;
}

TEST(LUTLibrary, SeedsTheLibraryAndListsItInNameOrder) {
    test::TempDir resources;
    test::writeFile(resources / "BaseLUTs/A.cube", "base A");
    test::writeFile(resources / "BaseLUTs/B.cube", "base B");
    test::writeFile(resources / "BaseLUTs/readme.txt", "not a LUT");
    test::TempDir home;
    // Neither this folder nor its parents exist yet; the library has to create them before it can
    // copy.
    const fs::path folder = home / "deep/Plumbrook/LUTs";
    LUTLibrary library({resources.path()}, folder);

    EXPECT_EQ(fileNames(library.lutLibraryURLs()), (std::vector<std::string>{"A.cube", "B.cube"}));
    EXPECT_EQ(test::readFile(folder / "A.cube"), "base A");

    // A deleted base LUT comes back; a changed copy stays as the user left it.
    fs::remove(folder / "A.cube");
    test::writeFile(folder / "B.cube", "my own B");
    test::writeFile(folder / "a2.CUBE", "user");
    test::writeFile(folder / "Look.Cube", "user");
    test::writeFile(folder / ".hidden.cube", "user");
    test::writeFile(folder / "notes.txt", "user");
    test::writeFile(folder / "More/C.cube", "in a sub-folder");
    // Order ignores case: by bytes, B.cube would precede a2.CUBE. Hidden files count, other
    // extensions do not, and sub-folders are not entered.
    EXPECT_EQ(fileNames(library.lutLibraryURLs()),
              (std::vector<std::string>{".hidden.cube", "A.cube", "a2.CUBE", "B.cube", "Look.Cube"}));
    EXPECT_EQ(test::readFile(folder / "A.cube"), "base A");
    EXPECT_EQ(test::readFile(folder / "B.cube"), "my own B");
}

TEST(LUTLibrary, BaseLUTsComeFromTheFirstResourceFolderThatHasAny) {
    test::TempDir first, second, library;
    // The first folder has none; the second has some at its top and under Resources/BaseLUTs.
    test::writeFile(first / "BaseLUTs/readme.txt", "x");
    test::writeFile(second / "Top.cube", "x");
    test::writeFile(second / "Resources/BaseLUTs/Nested.cube", "x");
    // Nested.cube alone is expected: BaseLUTs is preferred to the folder's top, and the two are
    // not merged.
    LUTLibrary nested({first.path(), second.path()}, library.path());
    EXPECT_EQ(fileNames(nested.baseLUTResourceURLs()), std::vector<std::string>{"Nested.cube"});

    fs::remove_all(second / "Resources");
    LUTLibrary top({first.path(), second.path()}, library.path());
    EXPECT_EQ(fileNames(top.baseLUTResourceURLs()), std::vector<std::string>{"Top.cube"});

    LUTLibrary none({first.path()}, library.path());
    EXPECT_TRUE(none.baseLUTResourceURLs().empty());
    // The three objects share one library folder, so an empty listing also shows that asking for
    // the base LUTs copied nothing into it.
    EXPECT_TRUE(none.lutLibraryURLs().empty());
}

TEST(LUTLibrary, TheProgramFindsItsBaseLUTsBesideItInTheBuildAndInItsInstalledPrefix) {
    test::TempDir build, prefix, library;
    test::writeFile(build / "src/App/BaseLUTs/Built.cube", "x");
    test::writeFile(prefix / "share/vantrel/BaseLUTs/Installed.cube", "x");
    // No file is written to bin, so it must be created for the lookup to start from a real folder.
    fs::create_directories(prefix / "bin");
    // Only the folders of the executable's own tree: a development build's source tree
    // would find the looks whether or not the installed ones are found.
    const auto foldersOf = [](const fs::path& executableDirectory, const fs::path& tree) {
        std::vector<fs::path> folders;
        for (const fs::path& folder : LUTLibrary::programResourceFolders(executableDirectory))
            if (folder.native().starts_with(tree.native())) folders.push_back(folder);
        return folders;
    };
    LUTLibrary built(foldersOf(build / "src/App", build.path()), library.path());
    EXPECT_EQ(fileNames(built.baseLUTResourceURLs()), std::vector<std::string>{"Built.cube"});
    // From bin the looks are reached by way of the neighbouring share folder, whereas the build
    // keeps them next to the executable.
    LUTLibrary installed(foldersOf(prefix / "bin", prefix.path()), library.path());
    EXPECT_EQ(fileNames(installed.baseLUTResourceURLs()), std::vector<std::string>{"Installed.cube"});
}

TEST(LUTLibrary, ResolvesByNameThenPathThenFileName) {
    test::TempDir resources, home, elsewhere;
    test::writeFile(resources / "BaseLUTs/Film Warm.cube", "base");
    test::writeFile(resources / "BaseLUTs/Base Only.cube", "base");
    const fs::path folder = home / "LUTs";
    test::writeFile(folder / "Other.cube", "library");
    test::writeFile(elsewhere / "Film Warm.cube", "outside");
    LUTLibrary library({resources.path()}, folder);

    // The library's seeded copy wins over the resource of the same name.
    const auto index = library.lutIndexByName();
    EXPECT_EQ(index.at("film warm"), folder / "Film Warm.cube");
    EXPECT_EQ(index.at("other"), folder / "Other.cube");

    using Name = std::optional<std::string>;
    const std::string gone = (elsewhere / "gone/Other.cube").string();
    const std::string outside = (elsewhere / "Film Warm.cube").string();
    EXPECT_EQ(library.resolveLUTURL(Name("Film Warm"), gone), folder / "Film Warm.cube");
    // An empty name counts as none. The path does not exist either, so its last part, Other.cube,
    // is looked up in the library.
    EXPECT_EQ(library.resolveLUTURL(Name(""), gone), folder / "Other.cube");
    EXPECT_EQ(library.resolveLUTURL(std::nullopt, std::nullopt), std::nullopt);
    EXPECT_EQ(library.resolveLUTURL(Name("Nowhere"), (elsewhere / "gone/Nowhere.cube").string()), std::nullopt);
    // A path ending in a slash has no file name left to look up.
    EXPECT_EQ(library.resolveLUTURL(Name("Nowhere"), (elsewhere / "gone/").string()), std::nullopt);
    // The name is tried before an existing path.
    EXPECT_EQ(library.resolveLUTURL(Name("other"), outside), folder / "Other.cube");
    // An existing path is returned as it is, although its file name would also match Film
    // Warm.cube in the library.
    EXPECT_EQ(library.resolveLUTURL(Name("Unknown"), outside), fs::path(outside));

    // The index is kept for the run: a LUT added later is found only through its path.
    test::writeFile(folder / "Late.cube", "late");
    EXPECT_EQ(library.resolveLUTURL(Name("Late"), std::nullopt), std::nullopt);
    EXPECT_EQ(library.resolveLUTURL(Name("Late"), (folder / "Late.cube").string()), folder / "Late.cube");
}

TEST(LUTLibrary, MatchesByNormalisedFileName) {
    using Name = std::optional<std::string>;
    const fs::path url = "/data/LUTs/Film Warm.cube";
    EXPECT_TRUE(LUTLibrary::lutURLMatches(url, Name(" film warm.CUBE"), std::nullopt));
    EXPECT_TRUE(LUTLibrary::lutURLMatches(url, Name(""), Name("/old/place/FILM WARM.cube")));
    // A non-empty name decides alone: the path would match here but is not consulted.
    EXPECT_FALSE(LUTLibrary::lutURLMatches(url, Name("Other"), Name("/old/Film Warm.cube")));
    EXPECT_FALSE(LUTLibrary::lutURLMatches(url, std::nullopt, std::nullopt));
    EXPECT_FALSE(LUTLibrary::lutURLMatches(url, Name(""), Name("")));
}

TEST(LUTLibrary, ProgramSeedsItsOwnLooksIntoApplicationSupport) {
    LUTLibrary& library = LUTLibrary::shared();
    const std::vector<std::string> looks{"Cool.cube", "High Contrast.cube", "Warm.cube"};
    const auto base = library.baseLUTResourceURLs();
    // looks is written in the listing's own order. Stopping here on a mismatch keeps the loop
    // below from parsing unexpected files.
    ASSERT_EQ(fileNames(base), looks);
    for (const fs::path& file : base) {
        const auto lut = parseCubeLUTFile(file);
        // The message is built only when the assertion fails, so error() is not asked for on a
        // successful parse.
        ASSERT_TRUE(lut) << file << ": " << lut.error().message;
        EXPECT_EQ(lut->size, 33);
        EXPECT_EQ(pbDetectCubeLUTDomain(file), kCubeLUTDomainACEScct) << file;
    }
    const fs::path folder = platform::Paths::appSupportFolder() / "LUTs";
    EXPECT_EQ(library.libraryFolder(), folder);
    const auto seeded = library.lutLibraryURLs();
    // An exact match, so the application support folder must hold no other LUTs when the test
    // starts.
    EXPECT_EQ(fileNames(seeded), looks);
    EXPECT_EQ(seeded.front().parent_path(), folder);
}

}  // namespace
}  // namespace vt
