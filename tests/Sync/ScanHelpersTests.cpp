// SPDX-License-Identifier: GPL-3.0-or-later
// The companions of the library scanner: folder identity, relative paths, file facts,
// fingerprints, the sidecar digest cache and the delta's summary line.
#include "Sync/Scan/FileFacts.h"
#include "Sync/Scan/FolderIdentity.h"
#include "Sync/Scan/ImagePathResolver.h"
#include "Sync/Scan/ScanPaths.h"
#include "Sync/Scan/SidecarDigestCache.h"
#include "Sync/Store/ScanDelta.h"
#include "VTLibraryKit/SyncState/VTFingerprint.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>

namespace vt {
namespace {

namespace fs = std::filesystem;

// The expected identifiers below were hashed with this exact device, so changing a digit
// invalidates them. Dereferencing the parse result requires the text to be a well-formed UUID.
const UUID kDevice = *UUID::parse("0F1E2D3C-4B5A-4978-8695-A4B3C2D1E0F0");

TEST(FolderIdentityTests, HashesTheDeviceAndThePathWithVersionAndVariantBitsSet) {
    // `printf 'vt.folder:<device>:<path>' | sha256sum`, first 16 bytes, byte 6 = 0x5?,
    // byte 8 = 0x80 | (b & 0x3F):
    //   /home/ann/Pictures/2024  427f22d595fb856e3c4af8b956c529b2…
    //   /Volumes/Archive/2024    58d3b88136482bb479470b3d64565925…
    EXPECT_EQ(folderIDForMacPath(kDevice, "/home/ann/Pictures/2024").string(), "427F22D5-95FB-556E-BC4A-F8B956C529B2");
    // Here byte 6 goes from 0x2b to 0x5b, and byte 8 from 0x79 to 0x80 | 0x39 = 0xb9. That is why
    // the groups read 5BB4 and B947 where the digest has 2bb4 and 7947.
    EXPECT_EQ(folderIDForMacPath(kDevice, "/Volumes/Archive/2024").string(), "58D3B881-3648-5BB4-B947-0B3D64565925");

    // Another installation browsing the same path keeps a folder of its own.
    const UUID other = *UUID::parse("0F1E2D3C-4B5A-4978-8695-A4B3C2D1E0F1");
    // The two devices differ only in their last hex digit, which is enough to give the same path
    // another identifier.
    EXPECT_NE(folderIDForMacPath(other, "/home/ann/Pictures/2024"), folderIDForMacPath(kDevice, "/home/ann/Pictures/2024"));
    EXPECT_NE(folderIDForMacPath(kDevice, "/home/ann/Pictures/2025"), folderIDForMacPath(kDevice, "/home/ann/Pictures/2024"));
}

TEST(ScanPathsTests, RelativePathsBelowAResolvedRoot) {
    test::TempDir dir;
    // The temporary directory may itself lie behind a symbolic link. Making the root canonical
    // first lets the resolvedPath checks at the end compare against root.string() directly.
    const fs::path root = fs::canonical(dir.path()) / "Trip";
    test::writeFile(root / "a.jpg", "a");
    test::writeFile(root / "sub" / "b.jpg", "b");
    test::writeFile(dir / "Trip2" / "c.jpg", "c");
    fs::create_directory_symlink(root, dir / "link");

    // An empty rel means the file is not strictly below the root. The missing.jpg row shows that a
    // file need not exist to get a relative path, and the row with "/" as root that the result
    // carries no leading slash: a root of /tmp/x/Trip gives tmp/x/Trip/a.jpg.
    const struct {
        fs::path file;
        fs::path root;
        std::optional<std::string> rel;
    } cases[] = {
        {root / "a.jpg", root, "a.jpg"},
        {root / "sub" / "b.jpg", root, "sub/b.jpg"},
        {root / "sub" / ".." / "a.jpg", root / ".", "a.jpg"},
        {dir / "link" / "a.jpg", root, "a.jpg"},  // links resolved on both sides
        {root / "a.jpg", dir / "link", "a.jpg"},
        {root / "missing.jpg", root, "missing.jpg"},
        {root, root, std::nullopt},                           // the root itself
        {dir / "Trip2" / "c.jpg", root, std::nullopt},       // a name that merely begins alike
        {dir / "a.jpg", root, std::nullopt},                 // outside
        {root / "a.jpg", "/", root.relative_path().string() + "/a.jpg"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file.string() + " under " + c.root.string());
        EXPECT_EQ(ScanPaths::relativePathUnderRoot(c.file, c.root), c.rel);
    }
    EXPECT_EQ(ScanPaths::resolvedPath(dir / "link"), root.string());
    // Appending an empty component adds a trailing separator, which must not survive into the
    // resolved path.
    EXPECT_EQ(ScanPaths::resolvedPath(dir / "link" / ""), root.string());
}

TEST(ScanPathsTests, TheImageResolverAgreesWithResolvingEachPath) {
    test::TempDir dir;
    const fs::path root = fs::canonical(dir.path());
    test::writeFile(root / "Trip" / "a.jpg", "a");
    test::writeFile(root / "Elsewhere" / "b.jpg", "bb");
    fs::create_directory_symlink(root / "Trip", root / "link");
    // The link's target holds two bytes and a.jpg only one, so facts taken from the wrong file
    // would show up in the size.
    fs::create_symlink(root / "Elsewhere" / "b.jpg", root / "Trip" / "b.jpg");
    // The target is not created anywhere in this test, so the link exists but leads to nothing.
    fs::create_symlink(root / "nowhere.jpg", root / "Trip" / "dangling.jpg");
    // A directory with an image's name: the path resolves, but there are no file facts for it.
    fs::create_directory(root / "Trip" / "folder.jpg");

    // One resolver serves all the paths below, so anything it keeps from one path must not change
    // its answer for the next.
    ImagePathResolver resolver;
    for (const fs::path& file : {root / "Trip" / "a.jpg", root / "link" / "a.jpg", root / "Trip" / "b.jpg",
                                 root / "Trip" / "dangling.jpg", root / "Trip" / "missing.jpg",
                                 root / "Trip" / "folder.jpg", root / "link" / ".." / "Trip" / "a.jpg", fs::path("/")}) {
        SCOPED_TRACE(file.string());
        const auto resolved = resolver.resolve(file);
        // The one-path functions act as the reference. The resolver has to match them for links,
        // missing files, directories and the file system root alike.
        EXPECT_EQ(resolved.path, ScanPaths::resolvedPath(file));
        EXPECT_EQ(resolved.facts, fileSizeAndModificationDate(file));
    }
}

TEST(ScanPathsTests, AReachableRootIsAnExistingDirectory) {
    test::TempDir dir;
    test::writeFile(dir / "file.jpg", "x");
    EXPECT_TRUE(ScanPaths::isRootReachable(dir.path()));
    EXPECT_FALSE(ScanPaths::isRootReachable(dir / "file.jpg"));
    EXPECT_FALSE(ScanPaths::isRootReachable(dir / "gone"));
    // A disk that is not plugged in: its mount point is absent.
    EXPECT_FALSE(ScanPaths::isRootReachable("/media/vantrel-absent-test-disk/2024"));
    // An absent volume is a narrower case than an unreachable root: the disk's mount point itself
    // is missing. A directory that exists is not on one, as the next check shows.
    EXPECT_TRUE(ScanPaths::isOnAbsentVolume("/media/vantrel-absent-test-disk/2024"));
    EXPECT_FALSE(ScanPaths::isOnAbsentVolume(dir.path()));
}

// Sets the access and the modification time to the same instant. A failing ASSERT only leaves this
// helper, not the calling test, and it needs the void return type to compile.
void setModificationTimeNs(const fs::path& file, long long seconds, long nanoseconds) {
    const timespec times[2] = {{seconds, nanoseconds}, {seconds, nanoseconds}};
    ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), times, 0), 0);
}

TEST(FileFactsTests, SizeAndNanosecondDateOfRegularFilesOnly) {
    test::TempDir dir;
    test::writeFile(dir / "a.jpg", "12345");
    setModificationTimeNs(dir / "a.jpg", 1700000000, 123456789);
    const auto facts = fileSizeAndModificationDate(dir / "a.jpg");
    ASSERT_TRUE(facts);
    EXPECT_EQ(facts->byteSize, 5);
    // The expected instant is cast to Date's own resolution, so the comparison holds even if Date
    // cannot store single nanoseconds.
    EXPECT_EQ(facts->modifiedAt.time_since_epoch(),
              std::chrono::duration_cast<Date::duration>(std::chrono::nanoseconds(1700000000123456789LL)));
    EXPECT_FALSE(fileSizeAndModificationDate(dir / "missing.jpg"));
    // A directory has a size and a date too, but it is not a regular file and so yields nothing.
    EXPECT_FALSE(fileSizeAndModificationDate(dir.path()));

    const Date t = facts->modifiedAt;
    // Dates less than one millisecond apart count as equal in either direction; 999 microseconds
    // pass and a full millisecond does not.
    EXPECT_TRUE(sameModificationDate(t, t + std::chrono::microseconds(999)));
    EXPECT_TRUE(sameModificationDate(t + std::chrono::microseconds(999), t));
    EXPECT_FALSE(sameModificationDate(t, t + std::chrono::milliseconds(1)));
}

TEST(FileFactsTests, FingerprintReadsTheHeadAndTakesTheGivenSize) {
    test::TempDir dir;
    // Exactly as long as the part the fingerprint reads, so the tails appended below lie just
    // beyond it.
    const std::string head(VTFingerprint::headByteCount, 'h');
    test::writeFile(dir / "short.jpg", "tiny");
    test::writeFile(dir / "a.jpg", head + "tail A");
    test::writeFile(dir / "b.jpg", head + "tail B");

    // The file is shorter than the head, so the fingerprint covers the four bytes there are.
    EXPECT_EQ(fingerprintOfFile(dir / "short.jpg", 4), VTFingerprint::make(4, "tiny"));
    // Same head and size: the same fingerprint, though the files differ after the head.
    const auto a = fingerprintOfFile(dir / "a.jpg", static_cast<std::int64_t>(head.size() + 6));
    // Two empty results would compare equal, so without this check the next line could pass with
    // neither file read.
    ASSERT_TRUE(a);
    EXPECT_EQ(a, fingerprintOfFile(dir / "b.jpg", static_cast<std::int64_t>(head.size() + 6)));
    EXPECT_EQ(*a, VTFingerprint::make(static_cast<std::int64_t>(head.size() + 6), head));
    // The size comes from the caller's facts, not from the bytes read.
    EXPECT_EQ(fingerprintOfFile(dir / "short.jpg", 99), VTFingerprint::make(99, "tiny"));
    EXPECT_FALSE(fingerprintOfFile(dir / "missing.jpg", 4));
    EXPECT_FALSE(fingerprintOfFile(dir.path(), 4));  // a directory cannot be read

    const auto handle = fileHandleForReading(dir / "missing.jpg");
    ASSERT_FALSE(handle);
    // The error keeps the errno of the failed open, so callers can tell a missing file from other
    // failures.
    EXPECT_EQ(handle.error().code, ENOENT);
}

TEST(SidecarDigestCacheTests, MatchesDatesWithinAMillisecondAndEmptiesWhenFull) {
    SidecarDigestCache cache;
    const Date t{std::chrono::seconds(1700000000)};
    cache.insert("/a.xmp", t, SidecarState{"d1", std::nullopt, std::nullopt});
    // The lookup date need not be the stored one: 500 microseconds off still hits, while two
    // milliseconds off misses.
    EXPECT_EQ(cache.lookup("/a.xmp", t + std::chrono::microseconds(500))->digest, "d1");
    EXPECT_FALSE(cache.lookup("/a.xmp", t + std::chrono::milliseconds(2)));
    EXPECT_FALSE(cache.lookup("/b.xmp", t));

    // Counting starts at 1 because /a.xmp already takes one place: 1 plus limit - 1 entries is
    // exactly the limit, which must not yet empty the cache.
    for (std::size_t i = 1; i < SidecarDigestCache::limit; ++i)
        cache.insert("/f" + std::to_string(i) + ".xmp", t, SidecarState{"d", std::nullopt, std::nullopt});
    EXPECT_EQ(cache.size(), SidecarDigestCache::limit);
    // The 20,001st distinct sidecar empties the cache before it is stored.
    cache.insert("/new.xmp", t, SidecarState{"d2", std::nullopt, std::nullopt});
    // Only the new entry is left. The earlier ones are dropped together rather than one at a time.
    EXPECT_EQ(cache.size(), 1u);
    EXPECT_FALSE(cache.lookup("/a.xmp", t));
    EXPECT_EQ(cache.lookup("/new.xmp", t)->digest, "d2");
}

// The changes are a bit set, so one entry can carry several. Zero makes an entry without any
// change, which the summary counts as brought in line.
ScanEntry entryWith(std::int64_t changes) {
    ScanEntry e;
    e.changes.rawValue = changes;
    return e;
}

TEST(ScanDeltaSummaryTests, CountsEachChangeAnEntryCarries) {
    ScanDelta delta;
    // The five basic counts are written even when they are zero; the later parts appear only when
    // there is something to tell.
    EXPECT_EQ(delta.summary(), "+0 new, ~0 content, →0 moved, xmp0, -0 gone");

    delta.entries = {entryWith(ScanChange::newAsset), entryWith(ScanChange::newAsset), entryWith(0)};
    EXPECT_EQ(delta.summary(), "+2 new, ~0 content, →0 moved, xmp0, -0 gone, 1 brought in line");

    // The counts overlap, since an entry adds to each change it carries. The first gives new and
    // xmp, the second moved, content and xmp, so xmp is 2. Then come one tiers entry and two
    // without changes: five entries in all, but counts that add up to eight.
    delta.entries = {entryWith(ScanChange::newAsset | ScanChange::xmp),
                     entryWith(ScanChange::moved | ScanChange::content | ScanChange::xmp),
                     entryWith(ScanChange::tiers), entryWith(0), entryWith(0)};
    delta.deleted = {ScanDeletion{}, ScanDeletion{}, ScanDeletion{}};
    delta.deletionsSkippedReason = "2 with their parent folder missing";
    EXPECT_EQ(delta.summary(),
              "+1 new, ~1 content, →1 moved, xmp2, -3 gone, 1 with new levels, 2 brought in line "
              "(deletions skipped: 2 with their parent folder missing)");
    EXPECT_EQ(delta.xmpEntries().size(), 2u);
    EXPECT_EQ(delta.movedEntries().size(), 1u);
    EXPECT_EQ(delta.tierEntries().size(), 1u);
    EXPECT_EQ(delta.realignedEntries().size(), 2u);
    // Entries are chosen by testing a bit, not by comparing the whole value, so the new entry is
    // found although it also carries xmp, and it keeps both bits.
    EXPECT_EQ(delta.newEntries().front().changes.rawValue, ScanChange::newAsset | ScanChange::xmp);

    // The entries and deletions from above are still set, yet none of them is mentioned: an
    // unavailable root overrides the rest of the summary.
    delta.rootUnavailable = true;
    EXPECT_EQ(delta.summary(), "root not available — no change, no deletion");
}

}  // namespace
}  // namespace vt
