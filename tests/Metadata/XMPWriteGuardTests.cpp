// SPDX-License-Identifier: GPL-3.0-or-later
#include "Metadata/Sidecar/XMPSidecarManager.h"
#include "Metadata/Sidecar/XMPWriteGuard.h"
#include "Metadata/Sidecar/XMPWriter.h"
#include "SidecarTestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace vt {
namespace {

namespace fs = std::filesystem;

// Roots are normalised when set: empty ones are dropped, a trailing slash goes, and dot segments
// are resolved. A path matches by whole components and by case, so SharedOther and shared are not
// below Shared. Its dot-dot segments are resolved before the comparison, which puts
// /Volumes/A/Shared/../Open outside the root.
TEST(XMPWriteGuard, RefusesPathsAtOrBelowARootOnly) {
    test::SidecarTestScope scope;
    XMPWriteGuard::setReadOnlyRoots({"/Volumes/A/Shared", "", "/Volumes/B/Trailing/", "/Volumes/C/./Dots/../Dots"});
    EXPECT_EQ(XMPWriteGuard::readOnlyRoots(),
              (std::vector<std::string>{"/Volumes/A/Shared", "/Volumes/B/Trailing", "/Volumes/C/Dots"}));
    struct Case {
        const char* path;
        bool readOnly;
    } cases[] = {
        {"/Volumes/A/Shared/x.jpg", true},  {"/Volumes/A/Shared", true},
        {"/Volumes/A/SharedOther/x.jpg", false}, {"/Volumes/A/shared/x.jpg", false},
        {"/Volumes/A/Shared/../Open/x.jpg", false}, {"/Volumes/B/Trailing/deep/x.jpg", true},
        {"/Volumes/C/Dots/x.jpg", true},
    };
    for (const Case& c : cases) EXPECT_EQ(XMPWriteGuard::isReadOnly(c.path), c.readOnly) << c.path;
    // Setting the roots replaces the earlier list, so an empty list lifts every refusal.
    XMPWriteGuard::setReadOnlyRoots({});
    EXPECT_FALSE(XMPWriteGuard::isReadOnly("/Volumes/A/Shared/x.jpg"));
}

// Every write is refused before anything happens: no file, no memo change, no hook; a link
// into the shared folder is no way round it.
TEST(XMPWriteGuard, EveryWriteIsRefusedWithTheSharedFolderText) {
    test::SidecarTestScope scope;
    test::TempDir dir;
    const fs::path shared = dir / "Shared";
    test::writeFile(shared / "IMG.jpg", "jpeg");
    // The path through the link does not start with the root's text, so the guard has to follow
    // the link to refuse it.
    fs::create_directory_symlink(shared, dir / "Link");
    XMPWriteGuard::setReadOnlyRoots({shared.string()});
    int hookCalls = 0;
    XMPSidecarRedirect::setSidecarWritten([&](const fs::path&) { ++hookCalls; });
    std::atomic<int> loads{0};
    test::CountingManager manager(loads);

    XMPMetadata xmp;
    xmp.basic.emplace().rating = 5;
    for (const fs::path& image : {shared / "IMG.jpg", dir / "Link" / "IMG.jpg"}) {
        SCOPED_TRACE(image.string());
        // This read fills the manager's memo, which the load count at the end relies on.
        manager.metadata(image);
        // The fourth call writes to a target outside the shared folder and must still fail,
        // because the image it belongs to lies inside.
        const XMPWriteStatus results[] = {
            XMPWriter::writeSidecar(xmp, image),
            XMPWriter::writeOrientation(6, false, image),
            XMPWriter::writeSidecarText("text", image),
            XMPWriter::writeSidecarText("text", dir / "outside.xmp", image),
            XMPWriter::writeEmbedded(xmp, image),
        };
        for (const XMPWriteStatus& result : results) {
            // Fatal, since the next lines read the error, which a successful status does not have.
            ASSERT_FALSE(result);
            ASSERT_TRUE(result.error().guardError());
            // The error names the image, not the sidecar or the other target.
            EXPECT_EQ(result.error().guardError()->fileName, "IMG.jpg");
            EXPECT_EQ(result.error().description(),
                      "\u201cIMG.jpg\u201d is in a folder shared with you as read-only. Ask the owner for editing access.");
        }
    }
    EXPECT_EQ(XMPWriteGuardError::localizationKey, "share.readOnly.cannotEdit");
    EXPECT_EQ(hookCalls, 0);
    EXPECT_FALSE(fs::exists(shared / "IMG.xmp"));
    EXPECT_FALSE(fs::exists(dir / "outside.xmp"));
    // The embedded write would have changed the image itself, so its bytes are compared.
    EXPECT_EQ(test::readFile(shared / "IMG.jpg"), "jpeg");
    // The count is copied first; had a refused write dropped the entry, the read below would load
    // again and raise it.
    const int before = loads;
    manager.metadata(shared / "IMG.jpg");
    EXPECT_EQ(loads, before) << "the memo entry stays";
}

}  // namespace
}  // namespace vt
