// SPDX-License-Identifier: GPL-3.0-or-later
#include "Metadata/Rating/XMPColorLabel.h"
#include "Metadata/Rating/XMPRatingService.h"
#include "Metadata/Sidecar/XMPWriter.h"
#include "Platform/Dispatch/Clock.h"
#include "Platform/Image/ImageDestination.h"
#include "RatingServiceFixture.h"
#include "SidecarServiceTestSupport.h"
#include "SidecarTestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <barrier>
#include <functional>
#include <thread>

namespace vt {
namespace {

namespace fs = std::filesystem;

// Drives the rating service with real files in a temporary folder and checks the traces a change
// leaves: the sidecar, the operation log, the notification and the undo report. Most tests change
// an image through the service and then read the sidecar back through a separate manager, so the
// service's own answer is not the only evidence. Refused and failed changes are checked for the
// opposite, that the file stays as it was and nothing is announced. The concurrency and colour
// label tests at the end do without this fixture.
struct RatingFixture : test::RatingServiceFixture {
    // An existing file is left as it is, so a loop can ask for the same image again without
    // touching its content or date. The content is no real picture, which is enough as long as a
    // test needs only a path that exists.
    fs::path image(const std::string& name = "IMG_1.CR2") {
        const fs::path path = dir / name;
        if (!fs::exists(path)) test::writeFile(path, "raw");
        return path;
    }
    // Uses a manager made for this call instead of the service. The result can be empty, so a
    // caller that dereferences it at once relies on a write that has already succeeded.
    std::optional<XMPMetadata> reread(const fs::path& img) { return XMPSidecarManager().loadMetadata(img, std::nullopt); }
    // True when the image's memo entry is gone (the next read loads again).
    bool memoDropped(const fs::path& img) {
        // The counter goes up once for each load: a read answered from the memo leaves it at 0, a
        // read that has to load brings it to 1.
        std::atomic<int> loads{0};
        test::CountingManager(loads).metadata(img);
        return loads == 1;
    }
};

TEST_F(RatingFixture, RatingsZeroToFiveAreWrittenLoggedAndAnnounced) {
    const fs::path img = image();
    // Has to exist before the first change, because the posts are matched to the ratings by
    // position further down.
    test::NotificationRecorder posts("XMPRatingChanged");
    const char* details[] = {"Rating: 0 stars", "Rating: 1 star",  "Rating: 2 stars",
                             "Rating: 3 stars", "Rating: 4 stars", "Rating: 5 stars"};
    for (int rating = 0; rating <= 5; ++rating) {
        ASSERT_TRUE(service.setRating(rating, img)) << rating;
        EXPECT_EQ(service.rating(img), rating);
        EXPECT_EQ(reread(img)->basic->rating, rating);  // 0 is stored, not removed
    }
    // Each write adds one entry, so the entry at index n belongs to rating n. The size is asserted
    // first because the loop below indexes without a check.
    const auto entries = log.entries();
    ASSERT_EQ(entries.size(), 6u);
    for (int rating = 0; rating <= 5; ++rating) {
        EXPECT_EQ(entries[rating].operation, "SET_RATING");
        EXPECT_EQ(entries[rating].fileName, "IMG_1.CR2");
        EXPECT_EQ(entries[rating].details, details[rating]);
        // The whole map is compared, so an extra or missing key fails as well as a wrong value.
        EXPECT_EQ(posts.posts()[rating], (ValueMap{{"imageURL", Value(img)}, {"rating", Value(rating)}}));
    }
    // Six reports of the same image, one for each write: repeated changes to one file are not
    // merged outside a gesture.
    EXPECT_EQ(undo.outside(), std::vector<fs::path>(6, img));
}

TEST_F(RatingFixture, InvalidRatingsAreRefusedAndDropTheMemo) {
    const fs::path img = image();
    // This one valid change gives the refusals something to leave alone. It also accounts for the
    // single log entry and the single undo report expected at the end.
    ASSERT_TRUE(service.setRating(2, img));
    // Created after the valid change, so the recorder must stay empty.
    test::NotificationRecorder posts("XMPRatingChanged");
    // The values next to the range 0 to 5 on both sides, and one far above it.
    for (const int rating : {-1, 6, 100}) {
        service.rating(img);  // fills the memo
        const auto status = service.setRating(rating, img);
        ASSERT_FALSE(status) << rating;
        // The accessor gives null when the error is of another kind, so it is asserted before the
        // next line dereferences it.
        ASSERT_NE(status.error().ratingError(), nullptr);
        EXPECT_EQ(*status.error().ratingError(), XMPRatingError::invalidRating);
        EXPECT_TRUE(memoDropped(img)) << rating;
    }
    // The stored 2 has survived three refusals, each of which dropped the memo.
    EXPECT_EQ(service.rating(img), 2);
    EXPECT_EQ(log.entries().size(), 1u);
    EXPECT_TRUE(posts.posts().empty());
    EXPECT_EQ(undo.outside().size(), 1u);
}

// A repeated rating is a full write with its own log entry and notification. Labels behave
// differently: setting the label that is already stored does nothing.
TEST_F(RatingFixture, SameRatingTwiceWritesTwice) {
    const fs::path img = image();
    test::NotificationRecorder posts("XMPRatingChanged");
    ASSERT_TRUE(service.setRating(3, img));
    ASSERT_TRUE(service.setRating(3, img));
    EXPECT_EQ(log.entries().size(), 2u);
    EXPECT_EQ(posts.posts().size(), 2u);
}

TEST_F(RatingFixture, ImageWithoutXMPGetsOnlyABasicBlockWithTheDates) {
    const fs::path img = image();
    ASSERT_TRUE(service.setRating(4, img));
    const auto xmp = reread(img);
    ASSERT_TRUE(xmp && xmp->basic);
    EXPECT_EQ(xmp->basic->rating, 4);
    ASSERT_TRUE(xmp->basic->modifyDate);
    // The distance is absolute, so a date up to a second on either side of the fixture's clock
    // passes.
    EXPECT_LT(std::chrono::abs(*xmp->basic->modifyDate - clock.clock().now()), std::chrono::seconds(1));
    EXPECT_FALSE(xmp->basic->label);
    EXPECT_FALSE(xmp->tiffOrientation);
    // The raw text is searched because the parsed model need not show every property in the file.
    // The colon limits the search to names with that prefix; a declaration such as xmlns:crs= does
    // not match.
    const std::string text = test::readFile(XMPWriter::sidecarURLForWriting(img));
    EXPECT_EQ(text.find("crs:"), std::string::npos) << text;
}

// IMG_7-1A2B.xmp begins like IMG_7's own name but is the sidecar of the photo beside it.
TEST_F(RatingFixture, ARatingNeverLandsInAnotherPhotosSidecarWhoseNameExtendsThisOne) {
    const fs::path img = image("IMG_7.heic");
    const fs::path other = image("IMG_7-1A2B.jpg");
    // Both a rating and a label are present, so either one would show up if it were carried over
    // into the first photo's sidecar.
    const std::string othersText = test::describedPacket(R"(xmp:Rating="2" xmp:Label="Red")");
    test::writeFile(dir / "IMG_7-1A2B.xmp", othersText);

    ASSERT_TRUE(service.setRating(4, img));
    EXPECT_EQ(test::readFile(dir / "IMG_7-1A2B.xmp"), othersText);
    const auto own = reread(img);
    ASSERT_TRUE(own && own->basic);
    EXPECT_EQ(own->basic->rating, 4);
    EXPECT_FALSE(own->basic->label);  // nothing of the other photo's copied over
    // Once IMG_7.xmp exists the lookup has to settle on it and not on the longer name.
    EXPECT_EQ(XMPSidecarManager().sidecarURL(img), dir / "IMG_7.xmp");
    EXPECT_EQ(service.rating(other), 2);
}

TEST_F(RatingFixture, ReadOnlyShareRefusesBothSettersBeforeAnyOtherCheck) {
    const fs::path img = image();
    XMPWriteGuard::setReadOnlyRoots({dir.path().string()});
    // Rating 9 is out of range and removing a label that is not there normally does nothing, yet
    // both must report the guard. That shows the guard is asked before the value is looked at. All
    // three calls have run before the loop body starts.
    for (const auto& status : {service.setRating(9, img), service.setLabel("Red", img), service.setLabel({}, img)}) {
        ASSERT_FALSE(status);
        ASSERT_NE(status.error().guardError(), nullptr);
        EXPECT_EQ(status.error().guardError()->fileName, "IMG_1.CR2");
    }
    // The refusal comes before a sidecar is created, so the folder holds no trace of the three
    // attempts.
    EXPECT_FALSE(fs::exists(XMPWriter::sidecarURLForWriting(img)));
    EXPECT_TRUE(undo.outside().empty());
    EXPECT_TRUE(log.entries().empty());
}

TEST_F(RatingFixture, WriterFailurePassesThroughUnchangedWithoutLogOrNotification) {
    const fs::path img = image();
    test::writeFile(dir / "IMG_1.xmp", "this is not a packet");
    test::NotificationRecorder ratingPosts("XMPRatingChanged");
    test::NotificationRecorder labelPosts("XMPLabelChanged");
    // Kept as functions so that each change runs inside the loop, after the memo has been filled
    // for it.
    const std::function<XMPRatingStatus()> changes[] = {[&] { return service.setRating(3, img); },
                                                        [&] { return service.setLabel("Red", img); }};
    for (const auto& change : changes) {
        service.rating(img);  // fills the memo
        const auto status = change();
        ASSERT_FALSE(status);
        // The error must still say that the writer failed. Together with the null guard error
        // below, this shows that the service neither rewraps it nor turns it into another kind.
        ASSERT_NE(status.error().writerError(), nullptr);
        EXPECT_EQ(status.error().guardError(), nullptr);
        EXPECT_TRUE(memoDropped(img));
    }
    EXPECT_EQ(test::readFile(dir / "IMG_1.xmp"), "this is not a packet");
    EXPECT_TRUE(log.entries().empty());
    EXPECT_TRUE(ratingPosts.posts().empty());
    EXPECT_TRUE(labelPosts.posts().empty());
}

// A sidecar the parser refuses holds data the model cannot see: merging into it would drop
// the other basic property, so each write fails and the file stays byte for byte.
TEST_F(RatingFixture, ASidecarTheParserRefusesIsLeftAloneAndTheWriteFails) {
    const std::string packetBody =
        R"(<x:xmpmeta xmlns:x="adobe:ns:meta/"><rdf:RDF xmlns:rdf="http://www.w3.org/1999/02/22-rdf-syntax-ns#">)"
        R"(<rdf:Description rdf:about="" xmlns:xmp="http://ns.adobe.com/xap/1.0/" xmp:Rating="2" xmp:Label="Blue"/>)"
        R"(</rdf:RDF></x:xmpmeta>)";
    // The first text is a complete packet behind a document type with an entity. The second loses
    // its last 12 characters, which is exactly the closing tag </x:xmpmeta>, so the root element
    // stays open.
    const std::string sidecars[] = {
        R"(<?xml version="1.0"?><!DOCTYPE x [<!ENTITY e "Green">]>)" + packetBody,
        packetBody.substr(0, packetBody.size() - 12),  // cut short
    };
    for (const std::string& text : sidecars) {
        // Both rounds use the same image; only the sidecar beside it is replaced.
        const fs::path img = image();
        test::writeFile(dir / "IMG_1.xmp", text);
        EXPECT_FALSE(service.setRating(3, img)) << text;
        EXPECT_FALSE(service.setLabel("Red", img)) << text;
        EXPECT_EQ(test::readFile(dir / "IMG_1.xmp"), text);
    }
    EXPECT_TRUE(log.entries().empty());
}

TEST_F(RatingFixture, RatingAndLabelWritesRefreshAnExistingMetadataDate) {
    const fs::path img = image();
    // The old date lies decades back, so a date that was merely kept cannot pass the two-second
    // check.
    test::writeFile(dir / "IMG_1.xmp",
                    R"(<x:xmpmeta xmlns:x="adobe:ns:meta/"><rdf:RDF xmlns:rdf="http://www.w3.org/1999/02/22-rdf-syntax-ns#">)"
                    R"(<rdf:Description rdf:about="" xmlns:xmp="http://ns.adobe.com/xap/1.0/" xmp:Rating="2")"
                    R"( xmp:MetadataDate="2001-01-01T00:00:00Z"/></rdf:RDF></x:xmpmeta>)");
    ASSERT_TRUE(service.setRating(4, img));
    const auto afterRating = reread(img)->basic->metadataDate;
    ASSERT_TRUE(afterRating);
    // Asks for the current clock on each call, so the later comparison sees the time after the
    // advance.
    const auto now = [] { return platform::Clock::current().now(); };
    EXPECT_LT(now() - *afterRating, std::chrono::seconds(2));
    // Without a refresh by the label write, the date left by the rating write would now be 60
    // seconds old, well past the 2 allowed.
    clock.advance(60);
    ASSERT_TRUE(service.setLabel("Red", img));
    const auto afterLabel = reread(img)->basic->metadataDate;
    ASSERT_TRUE(afterLabel);
    EXPECT_LT(now() - *afterLabel, std::chrono::seconds(2));
    // The label write merges into the sidecar, so the rating written before it is still there.
    EXPECT_EQ(reread(img)->basic->rating, 4);
}

// Each step: the text given, the label stored afterwards, and whether it wrote (one log
// entry with these details and one notification with this label).
TEST_F(RatingFixture, LabelSetRemoveAndUnchanged) {
    const fs::path img = image();
    test::NotificationRecorder posts("XMPLabelChanged");
    struct Step {
        std::optional<std::string> given;
        std::optional<std::string> stored;
        const char* details;  // null: nothing happens
        // Null exactly when details is null. An empty text announces a removal.
        const char* posted;
    };
    // The steps share one image and each starts from the label the previous one left, so their
    // order matters: the plain "Red" is unchanged only because the trimmed one before it was
    // stored.
    const Step steps[] = {
        {std::nullopt, std::nullopt, nullptr, nullptr},    // removing when there is none
        {"   ", std::nullopt, nullptr, nullptr},           // blanks count as none
        {" \n Red \t", "Red", "Label: Red", "Red"},        // trimmed
        {"Red", "Red", nullptr, nullptr},                  // unchanged
        {"red", "red", "Label: red", "red"},               // case-sensitive comparison
        {"Violet", "Violet", "Label: Violet", "Violet"},   // free text is kept as given
        {" \n", std::nullopt, "Label: none", ""},          // removal
        {std::nullopt, std::nullopt, nullptr, nullptr},
    };
    // Ends at 4, for Red, red, Violet and the removal.
    std::size_t expectedWrites = 0;
    for (const Step& step : steps) {
        // Success is also the answer when there was nothing to do, so the status alone does not
        // tell whether a write took place.
        ASSERT_TRUE(service.setLabel(step.given, img)) << step.given.value_or("<none>");
        EXPECT_EQ(service.label(img), step.stored) << step.given.value_or("<none>");
        if (step.details) {
            ++expectedWrites;
            const auto entries = log.entries();
            ASSERT_EQ(entries.size(), expectedWrites);
            EXPECT_EQ(entries.back().operation, "SET_LABEL");
            EXPECT_EQ(entries.back().details, step.details);
            EXPECT_EQ(posts.posts().back(), (ValueMap{{"imageURL", Value(img)}, {"label", Value(step.posted)}}));
        }
        // Checked after the quiet steps too, where both counts must stand still.
        EXPECT_EQ(posts.posts().size(), expectedWrites);
        EXPECT_EQ(undo.outside().size(), expectedWrites);
    }
    // Removing the label leaves the basic block in place, and this line relies on that when it
    // dereferences it.
    EXPECT_FALSE(reread(img)->basic->label);
}

// A label carried only by the XMP embedded in the image stays when no sidecar exists where
// the writer would write.
TEST_F(RatingFixture, RemovingAnEmbeddedOnlyLabelDoesNothing) {
    // Embedding needs a file that really is a JPEG, so the placeholder content used elsewhere will
    // not do.
    auto buffer = platform::PictureBuffer::allocate(2, 2, platform::PixelFormat::rgb8());
    ASSERT_TRUE(buffer);
    const fs::path img = dir / "photo.jpg";
    ASSERT_TRUE(platform::ImageDestination::write(std::move(buffer).value().freeze(platform::ColorSpace::sRGB()), img,
                                                  platform::ImageFormat::jpeg));
    XMPMetadata embedded;
    embedded.basic.emplace().label = "Blue";
    ASSERT_TRUE(XMPWriter::writeEmbedded(embedded, img));
    // Makes the next read go to the file instead of to anything remembered from before the
    // embedding.
    XMPSidecarManager::clearCaches();
    // Shows that the label can be read before the removal; otherwise the test would pass with
    // nothing to remove.
    ASSERT_EQ(service.label(img), "Blue");

    ASSERT_TRUE(service.setLabel(std::nullopt, img));
    EXPECT_FALSE(fs::exists(XMPWriter::sidecarURLForWriting(img)));
    EXPECT_EQ(service.label(img), "Blue");
    EXPECT_TRUE(log.entries().empty());
}

TEST_F(RatingFixture, ReadsTrimAndDefault) {
    const fs::path a = image("A.CR2");
    const fs::path b = image("B.CR2");
    test::writeFile(dir / "A.xmp", test::describedPacket("xmp:Rating=\"7\" xmp:Label=\"  \""));
    EXPECT_EQ(service.rating(a), 7);  // no range check on reading
    EXPECT_EQ(service.label(a), std::nullopt);
    // An image without a sidecar reads as 0, the same as one that was rated 0.
    EXPECT_EQ(service.rating(b), 0);
    // The image given twice has one entry in the result, so three paths give two ratings.
    EXPECT_EQ(service.ratings({a, b, a}), (std::map<fs::path, std::int64_t>{{a, 7}, {b, 0}}));
}

TEST_F(RatingFixture, ChangesInsideAGestureJoinItsTransaction) {
    const fs::path img = image();
    auto transaction = std::make_shared<test::RecordingTransaction>();
    // The test keeps its own reference to the transaction so that it can look at it after the
    // gesture has ended.
    SidecarUndoHook::setBeginTransaction([&](const std::string&) { return transaction; });
    SidecarUndoHook::perform("Set Rating", [&] {
        ASSERT_TRUE(service.setRating(5, img));
        ASSERT_TRUE(service.setLabel("Green", img));
        ASSERT_TRUE(service.setLabel("Green", img));  // unchanged: not reported
    });
    // Two changes to one image are recorded twice; the repeated label adds no third.
    EXPECT_EQ(transaction->recorded(), std::vector<fs::path>(2, img));
    // The transaction is finished once for the whole gesture, not after each change.
    EXPECT_EQ(transaction->finishes(), 1);
    EXPECT_TRUE(undo.outside().empty());
}

TEST(XMPRatingServiceConcurrency, ConcurrentRatingAndLabelOnOneSidecarBothSurvive) {
    test::SidecarTestScope scope;
    test::TempDir dir;
    XMPRatingService& service = XMPRatingService::shared();
    // Each round has its own image and sidecar, so it starts from rating 1 without a label and
    // owes nothing to the round before.
    for (int round = 0; round < 12; ++round) {
        const fs::path img = dir / ("IMG" + std::to_string(round) + ".CR2");
        test::writeFile(img, "raw");
        test::writeFile(dir / ("IMG" + std::to_string(round) + ".xmp"), test::sidecarWithRating(1));
        // Reads the old state into the memo first. A write that merged into this remembered state
        // instead of the current file would lose the other thread's change.
        service.rating(img);
        // Holds both threads until the other has arrived. Without it the first could be done
        // before the second starts, and the writes would not meet.
        std::barrier start(2);
        std::thread rating([&] {
            start.arrive_and_wait();
            EXPECT_TRUE(service.setRating(5, img));
        });
        std::thread label([&] {
            start.arrive_and_wait();
            EXPECT_TRUE(service.setLabel("Red", img));
        });
        // Both threads capture the round's locals by reference and must have ended before the
        // result is read and the round is left.
        rating.join();
        label.join();
        const auto xmp = XMPSidecarManager().loadMetadata(img, std::nullopt);
        ASSERT_TRUE(xmp && xmp->basic) << round;
        EXPECT_EQ(xmp->basic->rating, 5) << round;
        EXPECT_EQ(xmp->basic->label, "Red") << round;
    }
    // Runs what the writes left on the main queue before the shared log is cleared. The second
    // drain does the same for whatever the clearing queued, so later tests start without
    // leftovers.
    platform::MainQueue::drain();
    XMPOperationsLogger::shared().clear();
    platform::MainQueue::drain();
}

TEST(XMPColorLabel, RawValuesAndTolerantMapping) {
    // In the order of allXMPColorLabels, because the loop pairs the two by index. A label added
    // there needs its name here at the same place.
    const char* raws[] = {"Red", "Yellow", "Green", "Blue", "Purple"};
    for (std::size_t i = 0; i < allXMPColorLabels.size(); ++i) {
        EXPECT_EQ(rawValue(allXMPColorLabels[i]), raws[i]);
        EXPECT_EQ(xmpColorLabel(raws[i]), allXMPColorLabels[i]);
    }
    // This mapping wants the exact spelling, unlike the tolerant one below, which trims, ignores
    // case and takes violet for purple.
    EXPECT_EQ(xmpColorLabel("red"), std::nullopt);
    EXPECT_EQ(xmpColorLabel("Violet"), std::nullopt);

    const std::pair<std::optional<std::string>, std::optional<XMPColorLabel>> mapped[] = {
        {" VIOLET \n", XMPColorLabel::purple}, {"purple", XMPColorLabel::purple}, {"\tyellow", XMPColorLabel::yellow},
        {"GREEN", XMPColorLabel::green},        {"Blue", XMPColorLabel::blue},    {"rEd", XMPColorLabel::red},
        {"orange", std::nullopt},               {"", std::nullopt},               {std::nullopt, std::nullopt},
    };
    for (const auto& [text, label] : mapped) EXPECT_EQ(xmpColorLabelFromLabelText(text), label) << text.value_or("<none>");
}

}  // namespace
}  // namespace vt
