// SPDX-License-Identifier: GPL-3.0-or-later
// Reading a gallery someone shared: acceptance, the zone listing, and downloads that never
// let a peer's names choose where a file goes.
#include "SharedGalleryTestSupport.h"
#include "support/BufferedLogCapture.h"

#include "Publish/GalleryRecords.h"
#include "Publish/SharedGallery/SharedDownloadFolder.h"
#include "Publish/SharedGallery/SharedThumbnailDecoder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <sys/stat.h>

namespace vt {
namespace {

namespace fs = std::filesystem;
using test::SharedGalleryWorld;
using Acceptance = SharedGalleryService::Acceptance;

using test::anyLineContains;

// Runs the reading side of a shared gallery against the embedded server in SharedGalleryWorld. A
// link gives share metadata, accepting it gives a zone ID and a database scope, loading reads that
// zone's records, and a download fetches one photo's file. The order matters, because loading
// needs the zone and scope that acceptance returned. GoogleTest builds a new fixture for each
// test, so injected faults and downloaded files don't carry over. The tests without the fixture
// call the record reader, the download folder and the thumbnail decoder directly on temporary
// files or bytes in memory.
class SharedGalleryServiceTest : public ::testing::Test {
protected:
    // The service answers through a completion, so await pumps the main queue and hands the answer
    // back as a plain value. Capturing by reference works because await calls the lambda before it
    // returns.
    SharedGalleryResult<Acceptance> accept(const SharedGalleryService& service, const cloud::ShareMetadata& metadata) {
        return SharedGalleryWorld::await<Acceptance>([&](auto done) { service.accept(metadata, done); });
    }
    // Zone and scope go on just as acceptance returned them, so the same helper reads Bea's shared
    // database and Anna's private one.
    SharedGalleryResult<SharedGallery> load(const SharedGalleryService& service, const Acceptance& where) {
        return SharedGalleryWorld::await<SharedGallery>([&](auto done) { service.loadGallery(where.zoneID, where.scope, done); });
    }
    // The default scope fits the callers here, which all download as Bea.
    SharedGalleryResult<fs::path> download(const SharedGalleryService& service, const SharedPhoto& photo,
                                           cloud::DatabaseScope scope = cloud::DatabaseScope::sharedScope) {
        return SharedGalleryWorld::await<fs::path>([&](auto done) { service.downloadImage(photo, scope, done); });
    }
    // Helpers that return a value can't use ASSERT, which returns void, so a failed load is
    // recorded with EXPECT and an empty gallery comes back.
    SharedGallery handGallery() {
        auto accepted = accept(*world.beaService, world.beaMetadata(world.handURL));
        EXPECT_TRUE(accepted);
        auto gallery = load(*world.beaService, *accepted);
        EXPECT_TRUE(gallery) << gallery.error().localizedDescription();
        return gallery ? *gallery : SharedGallery{};
    }

    SharedGalleryWorld world;
};

TEST_F(SharedGalleryServiceTest, BeaAcceptsThePublishedGalleryAndReadsItsPhotosWithThumbnails) {
    const cloud::ShareMetadata metadata = world.beaMetadata(world.tripURL);
    std::optional<SharedGalleryResult<Acceptance>> accepted;
    std::optional<SharedGalleryResult<SharedGallery>> gallery;
    // An ASSERT inside the lambda leaves only the lambda. Both results therefore live outside it
    // as optionals, and acceptance is asserted again below before gallery is dereferenced, as it
    // is still unset if acceptance failed.
    auto lines = test::bufferedLogLines([&] {
        accepted = accept(*world.beaService, metadata);
        ASSERT_TRUE(*accepted) << accepted->error().localizedDescription();
        gallery = load(*world.beaService, accepted->value());
    });
    ASSERT_TRUE(*accepted);
    EXPECT_EQ(accepted->value().scope, cloud::DatabaseScope::sharedScope);
    // The zone belongs to Anna, so Bea's zone ID has to carry Anna's record name as owner; the
    // zone name alone wouldn't find it in the shared database.
    EXPECT_EQ(accepted->value().zoneID.ownerName, world.annaRecordName);
    ASSERT_TRUE(*gallery) << gallery->error().localizedDescription();
    const SharedGallery& trip = gallery->value();
    EXPECT_EQ(trip.title, "Trip");
    ASSERT_EQ(trip.photos.size(), 3u);
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(trip.photos[i].sortOrder, std::int64_t(i));
        ASSERT_TRUE(trip.photos[i].thumbnailData);
        // Decoding shows that the bytes form a picture, where the check above shows only that
        // there are some.
        EXPECT_TRUE(SharedThumbnailDecoder::decode(*trip.photos[i].thumbnailData, 260));
    }
    const std::string zone = accepted->value().zoneID.zoneName;
    EXPECT_TRUE(anyLineContains(lines, "🔗 SHARE: accepting the share " + zone + " of anna Tester"));
    EXPECT_TRUE(anyLineContains(lines, "🔗 SHARE: gallery “Trip” read — 3 photos"));

    // The listing leaves the full-size images on the server.
    auto records = world.beaService->fetchZoneRecords(accepted->value().zoneID, *world.beaContainer->sharedCloudDatabase());
    ASSERT_TRUE(records);
    // The check covers each record of the zone whatever its type, so it needs no filter for
    // photos.
    for (const auto& record : *records) EXPECT_FALSE(record.field("image")) << record.recordID().recordName;
}

TEST_F(SharedGalleryServiceTest, PhotosSortByOrderKeepingArrivalOrderAndMissingFieldsTakeDefaults) {
    const SharedGallery gallery = handGallery();
    EXPECT_EQ(gallery.title, "Hand-made");
    ASSERT_EQ(gallery.photos.size(), 3u);
    std::vector<std::string> names;
    std::vector<std::int64_t> orders;
    for (const auto& p : gallery.photos) {
        names.push_back(p.id.recordName);
        orders.push_back(p.sortOrder);
    }
    // The records were saved as p-a (order 2), p-b (order 0) and p-c (no order, read as 0).
    // Sorting puts the two zeros first, and the tie keeps p-b ahead of p-c because it was saved
    // earlier; a sort that isn't stable could swap them.
    EXPECT_EQ(names, (std::vector<std::string>{"p-b", "p-c", "p-a"}));
    EXPECT_EQ(orders, (std::vector<std::int64_t>{0, 0, 2}));
    const SharedPhoto& c = gallery.photos[1];
    EXPECT_EQ(c.filename, "p-c");  // no "filename": the record name
    EXPECT_EQ(c.width, 0);
    EXPECT_FALSE(c.captureDate);
    // p-b was saved without a thumb, which leaves the field empty and the photo still listed.
    EXPECT_FALSE(gallery.photos[0].thumbnailData);
    EXPECT_EQ(gallery.photos[2].width, 640);
}

TEST_F(SharedGalleryServiceTest, PhotoFieldsOfTheWrongTypeOrAnUnreadableThumbTakeDefaults) {
    // The record never goes to a server, so the zone "z" needn't exist; fromRecord works on the
    // fields alone.
    cloud::Record record("Photo", cloud::RecordID("odd", cloud::ZoneID("z")));
    record.set("filename", std::int64_t(7));
    // The text "3" isn't converted: the expected order below is 0, the same as for a missing
    // field.
    record.set("sortOrder", std::string("3"));
    record.set("captureDate", std::string("yesterday"));
    // No file is written under this name, so reading the thumb fails. The photo must still come
    // out, only without thumbnail data.
    record.set("thumb", cloud::Asset(world.downloads / "missing.jpg"));
    const SharedPhoto photo = SharedPhoto::fromRecord(record);
    // The number 7 isn't turned into text either; the name falls back to the record name, as it
    // does when the field is missing.
    EXPECT_EQ(photo.filename, "odd");
    EXPECT_EQ(photo.sortOrder, 0);
    EXPECT_FALSE(photo.captureDate);
    EXPECT_FALSE(photo.thumbnailData);
}

TEST(SharedPhotoThumbnail, IsReadUpToItsBoundAndALargerOneIsRefused) {
    test::TempDir dir;
    const std::uint64_t cap = GalleryRecords::maxThumbBytes;
    // The two sizes sit on either side of the bound, which is inclusive: exactly cap bytes are
    // kept, and one byte more is refused.
    for (const std::uint64_t size : {cap, cap + 1}) {
        SCOPED_TRACE(size);
        const fs::path file = dir.path() / ("thumb-" + std::to_string(size) + ".jpg");
        // The content is no image, which doesn't matter here: fromRecord passes the bytes on
        // undecoded and looks only at their number.
        test::writeFile(file, std::string(size, 'j'));
        cloud::Record record("Photo", cloud::RecordID("photo-" + std::to_string(size), cloud::ZoneID("z")));
        record.set("thumb", cloud::Asset(file));

        std::optional<SharedPhoto> photo;
        const auto lines = test::bufferedLogLines([&] { photo = SharedPhoto::fromRecord(record); });
        const bool refused = size > cap;
        EXPECT_EQ(photo->thumbnailData.has_value(), !refused);
        if (!refused) {
            EXPECT_EQ(photo->thumbnailData->size(), cap);
        }
        // Comparing with refused tests both directions: the log line must appear for the larger
        // file and must be absent for the one at the bound.
        EXPECT_EQ(anyLineContains(lines, "thumbnail of photo-" + std::to_string(size) + " refused — " +
                                             std::to_string(size) + " bytes, more than the " + std::to_string(cap) +
                                             " allowed"),
                  refused);
    }
}

TEST_F(SharedGalleryServiceTest, AnnasOwnLinkReadsHerPrivateDatabaseWithoutAccepting) {
    // Any acceptance would fail: the owner's path must not ask for one.
    world.annaFaults->inject(cloud::FaultInjectingBackend::Operation::acceptShare, {10, "no", std::nullopt}, 5);
    std::optional<SharedGalleryResult<Acceptance>> accepted;
    auto lines = test::bufferedLogLines([&] { accepted = accept(*world.annaService, world.annaMetadata(world.tripURL)); });
    ASSERT_TRUE(*accepted) << accepted->error().localizedDescription();
    // The owner's zone lives in her own private database, so a shared scope here would send the
    // following load to the wrong place.
    EXPECT_EQ(accepted->value().scope, cloud::DatabaseScope::privateScope);
    EXPECT_TRUE(anyLineContains(lines, "🔗 SHARE: link of MY gallery (" + accepted->value().zoneID.zoneName +
                                           ") — read from the private database"));
    auto gallery = load(*world.annaService, accepted->value());
    ASSERT_TRUE(gallery);
    EXPECT_EQ(gallery->photos.size(), 3u);
}

TEST_F(SharedGalleryServiceTest, AlreadySharedCountsAsAcceptedAndOtherErrorsPassOn) {
    const auto metadata = world.beaMetadata(world.handURL);
    // This first acceptance really goes through and puts the zone in Bea's shared database.
    // Without it the load further down would find nothing, since the next acceptance is answered
    // by an injected error.
    ASSERT_TRUE(accept(*world.beaService, metadata));
    world.beaFaults->inject(cloud::FaultInjectingBackend::Operation::acceptShare, {30, "already shared", std::nullopt});
    auto again = accept(*world.beaService, metadata);
    ASSERT_TRUE(again);
    EXPECT_EQ(again->scope, cloud::DatabaseScope::sharedScope);
    EXPECT_TRUE(load(*world.beaService, *again));

    world.beaFaults->inject(cloud::FaultInjectingBackend::Operation::acceptShare, {4, "The network went away.", std::nullopt});
    auto failed = accept(*world.beaService, metadata);
    ASSERT_FALSE(failed);
    // The original CloudError is still reachable inside the failure with its code unchanged, so
    // callers can tell the causes apart.
    EXPECT_EQ(failed.error().as<cloud::CloudError>()->code, 4);
}

TEST_F(SharedGalleryServiceTest, AZoneWithoutGalleryFailsWithTheNoGalleryTextAndTheDevelopmentHint) {
    // Accepting works, because the share itself is in order. That the zone has no Gallery record
    // shows only when it is read.
    auto accepted = accept(*world.beaService, world.beaMetadata(world.emptyURL));
    ASSERT_TRUE(accepted);
    auto gallery = load(*world.beaService, *accepted);
    ASSERT_FALSE(gallery);
    // The error type tells a zone without a gallery from a failed request, which carries a
    // CloudError.
    ASSERT_TRUE(gallery.error().as<SharedGalleryError>());
    const std::string noGallery =
        "This gallery isn't available any more — the person who shared it may have removed it.";
    // Passing the environment explicitly keeps both checks independent of the one this process
    // uses.
    EXPECT_EQ(SharedGalleryService::acceptanceFailureText(gallery.error(), CloudKitEnvironment::production), noGallery);
    const std::string development =
        SharedGalleryService::acceptanceFailureText(gallery.error(), CloudKitEnvironment::development);
    // Searching backwards from position 0 can match only at the start, so this is a prefix test:
    // the result is 0 or npos. The wording after the first sentence of the hint stays free to
    // change.
    EXPECT_EQ(development.rfind(noGallery + "\n\nThis copy of Vantrel works in the Development cloud database.", 0), 0u);
}

TEST_F(SharedGalleryServiceTest, DownloadsLandInThePrivateFolderUnderASafeNameAndReplaceTheLastCopy) {
    const SharedGallery gallery = handGallery();
    const SharedPhoto& bashrc = gallery.photos[0];
    // The gallery keeps the name exactly as the peer sent it; it is cleaned only when a file name
    // is made from it. The rest of the test depends on this raw value.
    ASSERT_EQ(bashrc.filename, "../../.bashrc");
    const fs::path folder = world.beaService->downloadFolder();

    auto first = download(*world.beaService, bashrc);
    ASSERT_TRUE(first) << first.error().localizedDescription();
    // The directories are cut from "../../.bashrc", leaving ".bashrc", which goes behind the
    // prefix "VTShared-" and the record name "p-b".
    EXPECT_EQ(*first, folder / "VTShared-p-b-.bashrc");
    EXPECT_EQ(test::readFile(*first), "alias ls='rm -rf ~'\n");
    struct stat info {};
    // lstat describes the entry itself, so a link standing in for the folder would not pass with
    // its target's mode.
    ASSERT_EQ(::lstat(folder.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0700u);

    // Changing the copy on disk makes the second download prove that it writes the file anew; if
    // it kept the existing one, "stale" would be read back.
    test::writeFile(*first, "stale");
    auto second = download(*world.beaService, bashrc);
    ASSERT_TRUE(second);
    EXPECT_EQ(test::readFile(*second), "alias ls='rm -rf ~'\n");
    std::size_t files = 0;
    for (const auto& entry : fs::directory_iterator(folder)) files += entry.is_regular_file() ? 1 : 0;
    EXPECT_EQ(files, 1u);  // no temporary left behind
}

TEST_F(SharedGalleryServiceTest, ADownloadFailsForAMissingImageOrAFetchError) {
    SharedGallery gallery = handGallery();
    // Only the record name changes, so zone and scope stay valid and the failure can come only
    // from the missing record.
    SharedPhoto ghost = gallery.photos[2];
    ghost.id.recordName = "nobody";
    auto missing = download(*world.beaService, ghost);
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().as<cloud::CloudError>()->code, 11);

    // The fault is set after the gallery has been read, so it meets the download and not the
    // listing.
    world.beaFaults->inject(cloud::FaultInjectingBackend::Operation::fetchRecords, {6, "Service unavailable.", std::nullopt});
    auto failed = download(*world.beaService, gallery.photos[2]);
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().localizedDescription(), "Service unavailable.");
}

TEST(SharedDownloadFolder, PeerNamesBecomeOneSafeComponent) {
    // What counts is the part after the last slash: "a/.." gives ".." and "dir/" gives nothing,
    // and both become "photo". A control character gives up the whole name instead of being
    // stripped, while other UTF-8 text is kept.
    const std::pair<std::string, std::string> cases[] = {
        {"IMG_1.jpg", "IMG_1.jpg"}, {"../../.bashrc", ".bashrc"}, {"/etc/passwd", "passwd"},
        {"", "photo"},              {".", "photo"},                {"..", "photo"},
        {"a/..", "photo"},          {"dir/", "photo"},             {"bad\nname.jpg", "photo"},
        {"tab\t.jpg", "photo"},     {"del\x7f.jpg", "photo"},      {"Ünïcode ✓.jpg", "Ünïcode ✓.jpg"},
    };
    for (const auto& [given, expected] : cases) EXPECT_EQ(SharedDownloadFolder::safeComponent(given), expected) << given;
    EXPECT_EQ(SharedDownloadFolder::copyName("rec", "../x.png"), "VTShared-rec-x.png");
    // The given name alone has 405 bytes, more than the 255 that Linux file systems commonly allow
    // for one component. The cut must fall before the extension, so that ".jpeg" survives.
    const std::string longName = SharedDownloadFolder::copyName("rec", std::string(400, 'a') + ".jpeg");
    EXPECT_LE(longName.size(), 255u);
    EXPECT_EQ(longName.substr(longName.size() - 5), ".jpeg");
}

TEST(SharedDownloadFolder, RefusesALinkOrAFileAndNarrowsItsOwnFolder) {
    test::TempDir dir;
    const fs::path elsewhere = dir / "elsewhere";
    fs::create_directories(elsewhere);
    // The link leads to a usable directory, so following it would succeed; it must be refused for
    // being a link.
    fs::create_directory_symlink(elsewhere, dir / "link");
    EXPECT_FALSE(SharedDownloadFolder::prepare(dir / "link"));
    test::writeFile(dir / "file", "x");
    EXPECT_FALSE(SharedDownloadFolder::prepare(dir / "file"));

    fs::create_directories(dir / "open");
    ::chmod((dir / "open").c_str(), 0777);
    // An existing directory is accepted, but its mode is narrowed from 0777 to 0700, so prepare
    // can't rely on having created the folder itself.
    ASSERT_TRUE(SharedDownloadFolder::prepare(dir / "open"));
    struct stat info {};
    ::lstat((dir / "open").c_str(), &info);
    EXPECT_EQ(info.st_mode & 07777, 0700u);

    // A link planted under the copy's name is replaced, never followed.
    test::writeFile(dir / "source", "photo bytes");
    test::writeFile(dir / "victim", "keep");
    fs::create_symlink(dir / "victim", dir / "open" / "VTShared-r-x.jpg");
    auto copy = SharedDownloadFolder::placeCopy(dir / "source", dir / "open", "VTShared-r-x.jpg");
    ASSERT_TRUE(copy);
    EXPECT_FALSE(fs::is_symlink(*copy));
    EXPECT_EQ(test::readFile(*copy), "photo bytes");
    // Writing through the link would have put "photo bytes" into this file.
    EXPECT_EQ(test::readFile(dir / "victim"), "keep");
}

TEST(SharedThumbnailDecoder, RefusesBytesThatAreNoImageOrClaimTooManyPixels) {
    EXPECT_FALSE(SharedThumbnailDecoder::decode({}, 260));
    EXPECT_FALSE(SharedThumbnailDecoder::decode(Bytes{'n', 'o', 'p', 'e'}, 260));
    // A PNG header that claims 100000 × 100000 pixels.
    Bytes huge{0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n', 0, 0, 0, 13, 'I', 'H', 'D', 'R',
               0x00, 0x01, 0x86, 0xA0, 0x00, 0x01, 0x86, 0xA0, 8, 2, 0, 0, 0, 0, 0, 0, 0};
    EXPECT_FALSE(SharedThumbnailDecoder::decode(huge, 260));
    // A real picture shows that the refusals above don't come from a decoder that refuses
    // everything.
    const std::string jpeg = test::readFile(test::fixturesDir() / "exempi-2.6.3/BlueSquare.jpg");
    auto picture = SharedThumbnailDecoder::decode(Bytes(jpeg.begin(), jpeg.end()), 100);
    ASSERT_TRUE(picture);
    // The second argument bounds the longer side, so the test holds for upright and wide pictures
    // alike.
    EXPECT_LE(std::max(picture->width(), picture->height()), 100);
}

}  // namespace
}  // namespace vt
