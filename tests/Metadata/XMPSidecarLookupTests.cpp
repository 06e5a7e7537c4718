// SPDX-License-Identifier: GPL-3.0-or-later
#include "Metadata/Sidecar/XMPSidecarManager.h"
#include "Metadata/Sidecar/XMPSidecarRedirect.h"
#include "Metadata/Sidecar/XMPWriter.h"
#include "SidecarTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <vector>

namespace vt {
namespace {

using test::createFiles;

// One folder and one question about it. The names in files exist only as long as the case they
// were written in, so the cases have to stay in the array where they are defined; copying one out
// does not copy its names.
struct LookupCase {
    const char* title;
    std::initializer_list<const char*> files;
    const char* image;
    const char* expected;  // nullptr: no sidecar
};

TEST(XMPSidecarLookup, FindsTheSidecarThatBelongsToThePhoto) {
    // Two rules explain most of the rows. What follows the stem must begin with a separator, so
    // C-2.xmp can belong to C.CR2 while IMG_10.xmp cannot belong to IMG_1.CR2. And a longer name
    // is taken only if no other photo owns it: IMG_7-1A2B.xmp goes to IMG_7.heic until
    // IMG_7-1A2B.jpg lies beside it.
    const LookupCase cases[] = {
        {"a RAW file takes the stem", {"IMG.CR2", "IMG.JPG", "IMG.JPG.xmp", "IMG.xmp"}, "IMG.CR2", "IMG.xmp"},
        {"its JPEG twin takes the full name", {"IMG.CR2", "IMG.JPG", "IMG.JPG.xmp", "IMG.xmp"}, "IMG.JPG", "IMG.JPG.xmp"},
        {"the RAW file's sidecar is never the twin's", {"D.CR2", "D.JPG", "D.xmp"}, "D.JPG", nullptr},
        {"twins match without regard to case", {"img_0001.cr2", "IMG_0001.JPG", "IMG_0001.JPG.xmp", "IMG_0001.xmp"},
         "IMG_0001.JPG", "IMG_0001.JPG.xmp"},
        {"xmp before acr", {"A.CR2", "A.acr", "A.xmp"}, "A.CR2", "A.xmp"},
        {"acr when alone", {"A.CR2", "A.acr"}, "A.CR2", "A.acr"},
        {"full name without twin", {"B.jpg", "B.jpg.xmp"}, "B.jpg", "B.jpg.xmp"},
        {"a suffix after a separator", {"C.CR2", "C.jpg.xmp", "C-2.xmp"}, "C.CR2", "C-2.xmp"},
        {"a longer number is another photo", {"IMG_1.CR2", "IMG_10.xmp"}, "IMG_1.CR2", nullptr},
        {"the other photo's sidecar is passed over", {"IMG_1.CR2", "IMG_10.CR2", "IMG_10.xmp", "IMG_1_v2.xmp"}, "IMG_1.CR2",
         "IMG_1_v2.xmp"},
        {"a longer name is another photo", {"IMG.CR2", "IMGA.xmp"}, "IMG.CR2", nullptr},
        {"a separated name that is another file's own", {"IMG_1.CR2", "IMG_1-2.NEF", "IMG_1-2.xmp"}, "IMG_1.CR2", nullptr},
        {"another photo's sidecar under a longer name", {"IMG_7.heic", "IMG_7-1A2B.jpg", "IMG_7-1A2B.xmp"}, "IMG_7.heic",
         nullptr},
        {"beside the photo's own", {"IMG_7.heic", "IMG_7-1A2B.jpg", "IMG_7-1A2B.xmp", "IMG_7.xmp"}, "IMG_7.heic", "IMG_7.xmp"},
        {"a longer name no photo owns is still this one's", {"IMG_7.heic", "IMG_7-1A2B.xmp"}, "IMG_7.heic", "IMG_7-1A2B.xmp"},
        {"cameras write the extension in capitals", {"E.CR2", "E.XMP"}, "E.CR2", "E.XMP"},
        {"beside a JPEG too", {"a.jpg", "a.Xmp"}, "a.jpg", "a.Xmp"},
        {"the lower-case name first", {"F.CR2", "F.XMP", "F.xmp"}, "F.CR2", "F.xmp"},
        {"acr in capitals", {"G.CR2", "G.ACR"}, "G.CR2", "G.ACR"},
        {"only the extension's case is free", {"H.CR2", "h.XMP"}, "H.CR2", nullptr},
        {"a file without extension", {"README", "README.xmp"}, "README", "README.xmp"},
    };
    for (const LookupCase& c : cases) {
        SCOPED_TRACE(c.title);
        // A new scope and folder for each case, so that no file or remembered answer from one can
        // decide another.
        test::SidecarTestScope scope;
        test::TempDir dir;
        createFiles(dir.path(), c.files);
        // Just written, the folder is tested name by name; long unchanged, its listing answers.
        for (const char* folderAge : {"just written", "long unchanged"}) {
            SCOPED_TRACE(folderAge);
            XMPSidecarManager manager;
            const auto found = manager.sidecarURL(dir / c.image);
            if (c.expected) {
                EXPECT_EQ(found, dir / c.expected);
            } else {
                EXPECT_EQ(found, std::nullopt);
            }
            // The short question must agree with the full lookup, whichever way the folder is
            // read.
            EXPECT_EQ(manager.hasSidecar(dir / c.image), c.expected != nullptr);
            // Set at the end of the pass, so the first pass sees the folder as just written and
            // the second sees a date long past. Both have to give the same answer.
            test::setModificationTime(dir.path(), 1'000'000);
        }
    }
}

// Files that arrive within one tick of the folder's clock leave its date as it was, so the
// cached listing does not know them: a photo whose sidecar came first, a sidecar just written.
TEST(XMPSidecarLookup, FilesArrivingWithinOneTickOfTheFolderDateAreSeen) {
    test::SidecarTestScope scope;
    test::TempDir dir;
    createFiles(dir.path(), {"IMG_7.heic", "IMG_7-1A2B.xmp", "A.CR2"});
    // A minute ahead, so that however slowly the test runs the folder has only just changed.
    const std::int64_t tick = std::chrono::duration_cast<std::chrono::seconds>(
                                  std::chrono::system_clock::now().time_since_epoch()).count() + 60;
    // Fixes the date before the first lookup, so that the same value can be set again after the
    // new files arrive.
    test::setModificationTime(dir.path(), tick);
    XMPSidecarManager manager;
    EXPECT_EQ(manager.sidecarURL(dir / "IMG_7.heic"), dir / "IMG_7-1A2B.xmp");  // no photo of that name yet
    // Together with the line above, this lookup puts the folder's state without the later files
    // into the cache.
    EXPECT_EQ(manager.sidecarURL(dir / "A.CR2"), std::nullopt);

    createFiles(dir.path(), {"IMG_7-1A2B.heic", "A.xmp"});
    // Creating the files has moved the folder's date; putting back the old value makes the folder
    // look unchanged to anything that compares dates alone.
    test::setModificationTime(dir.path(), tick);
    // The new photo bears the sidecar's exact name and now owns it, so IMG_7.heic has to give it
    // up.
    EXPECT_EQ(manager.sidecarURL(dir / "IMG_7.heic"), std::nullopt);
    EXPECT_EQ(manager.sidecarURL(dir / "A.CR2"), dir / "A.xmp");
}

TEST(XMPSidecarLookup, ListsAndSummarisesTheStandardNames) {
    test::SidecarTestScope scope;
    test::TempDir dir;
    // A-2.xmp is there to be left out of the list of standard names, and the hidden pair .D to be
    // left out of the folder's pairs.
    createFiles(dir.path(), {"A.CR2", "A.acr", "A.xmp", "A-2.xmp", "B.CR2", "B.acr", "C.CR2", ".D.CR2", ".D.xmp"});
    XMPSidecarManager manager;
    // The xmp file comes before the acr file, the same preference as in the lookup.
    EXPECT_EQ(manager.allSidecarURLs(dir / "A.CR2"), (std::vector{dir / "A.xmp", dir / "A.acr"}));
    EXPECT_EQ(manager.sidecarSummary(dir / "A.CR2"), "XMP metadata, ACR heavy edits");
    EXPECT_EQ(manager.sidecarSummary(dir / "B.CR2"), "ACR heavy edits");
    EXPECT_EQ(manager.sidecarSummary(dir / "C.CR2"), std::nullopt);

    auto pairs = manager.sidecarPairs(dir.path());
    // Sorted here because the test does not depend on the order in which the pairs are returned.
    std::sort(pairs.begin(), pairs.end(), [](const auto& a, const auto& b) { return a.image < b.image; });
    // A is paired once, with its xmp and not its acr. C has no sidecar and does not appear.
    EXPECT_EQ(pairs, (std::vector<XMPSidecarManager::SidecarPair>{{dir / "A.CR2", dir / "A.xmp"},
                                                                  {dir / "B.CR2", dir / "B.acr"}}));
}

TEST(XMPSidecarLookup, TheOverrideIsTheOnlyPlaceLookedAt) {
    test::SidecarTestScope scope;
    test::TempDir dir;
    createFiles(dir.path(), {"IMG.CR2", "IMG.xmp", "shadow/IMG.xmp"});
    std::optional<std::filesystem::path> redirect = dir / "shadow" / "IMG.xmp";
    // The override captures the variable by reference, so the assignments below change its answer
    // without installing it again.
    XMPSidecarRedirect::setSidecarURLOverride([&](const std::filesystem::path&) { return redirect; });
    XMPSidecarManager manager;
    EXPECT_EQ(manager.sidecarURL(dir / "IMG.CR2"), redirect);
    EXPECT_EQ(manager.allSidecarURLs(dir / "IMG.CR2"), std::vector{*redirect});
    // Writing has to follow the same redirect as reading; otherwise a change would go to a file
    // that is never read back.
    EXPECT_EQ(XMPWriter::sidecarURLForWriting(dir / "IMG.CR2"), *redirect);

    // The named file does not exist. The answer must be none, although IMG.xmp lies beside the
    // photo.
    redirect = dir / "shadow" / "missing.xmp";
    EXPECT_EQ(manager.sidecarURL(dir / "IMG.CR2"), std::nullopt);
    EXPECT_TRUE(manager.allSidecarURLs(dir / "IMG.CR2").empty());

    redirect.reset();  // no answer: the normal rules
    EXPECT_EQ(manager.sidecarURL(dir / "IMG.CR2"), dir / "IMG.xmp");
}

TEST(XMPWriterNaming, NamesTheSidecarAfterThePhoto) {
    test::SidecarTestScope scope;
    test::TempDir dir;
    // Every situation shares one folder, which works because each pair is told apart by its stem.
    createFiles(dir.path(), {"IMG_0001.JPG", "img_0001.cr2", "P.CR2", "P.JPG", "Q.JPG", ".R.NEF", "R.JPG", "README", "S.jpg",
                             "S.XMP"});
    struct Case {
        const char* image;
        const char* sidecar;
    } cases[] = {
        {"IMG_0001.JPG", "IMG_0001.JPG.xmp"}, {"img_0001.cr2", "img_0001.xmp"}, {"P.CR2", "P.xmp"},
        {"P.JPG", "P.JPG.xmp"},  {"Q.JPG", "Q.xmp"}, {"R.JPG", "R.xmp"},  // a hidden RAW file is no twin
        {"README", "README.xmp"},  {"S.jpg", "S.XMP"},  // written where the camera put it
    };
    // A photo normally takes its stem. Only a JPEG with a visible RAW file of the same stem moves
    // to its full name, so that P.CR2 and P.JPG never write to the same sidecar.
    for (const Case& c : cases) EXPECT_EQ(XMPWriter::sidecarURLForWriting(dir / c.image), dir / c.sidecar) << c.image;

    // A RAW file added later changes the folder's date, so the index is built again.
    test::setModificationTime(dir.path(), 1'000'000);
    // Q.JPG has no twin yet, so its stem is free. This call also leaves an index of the folder
    // under the old date.
    EXPECT_EQ(XMPWriter::sidecarBaseName(dir / "Q.JPG"), "Q");
    test::writeFile(dir / "Q.DNG", "raw");
    // Any date other than the one before will do; it is set by hand so that the change does not
    // depend on how fast the test runs.
    test::setModificationTime(dir.path(), 1'000'100);
    // With Q.DNG beside it the JPEG gives up the stem, and its sidecar would now be Q.JPG.xmp.
    EXPECT_EQ(XMPWriter::sidecarBaseName(dir / "Q.JPG"), "Q.JPG");
}

}  // namespace
}  // namespace vt
