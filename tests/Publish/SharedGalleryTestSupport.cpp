// SPDX-License-Identifier: GPL-3.0-or-later
#include "SharedGalleryTestSupport.h"

namespace vt::test {

namespace fs = std::filesystem;

namespace {

// Sets up two accounts on one embedded server and turns links into share metadata for either of
// them. The constructor follows the dependencies: back ends, fault wrappers around them,
// containers over the wrappers, services over the containers, and last the galleries. Links come
// at the end because a share has its URL only once it is saved. Setup problems are recorded with
// EXPECT, so a failed share leaves its link empty and the tests still run.
cloud::Share shareWithBea(const cloud::ZoneID& zone, const std::string& title) {
    cloud::Share share;
    // The fixed record name makes this a share of the whole zone, so no single record has to be
    // linked to it.
    share.recordID = cloud::RecordID(cloud::Share::zoneWideShareRecordName, zone);
    share.title = title;
    cloud::ShareParticipant bea;
    bea.userIdentity.emailAddress = "bea@example.com";
    bea.permission = cloud::ShareParticipant::Permission::readOnly;
    share.participants.push_back(bea);
    return share;
}

}  // namespace

SharedGalleryWorld::SharedGalleryWorld() {
    anna = server.open("anna");
    auto bea = server.open("bea");
    // The services reach the server through these wrappers, so a test can make a chosen operation
    // fail without touching stored data.
    annaFaults = std::make_shared<cloud::FaultInjectingBackend>(anna);
    beaFaults = std::make_shared<cloud::FaultInjectingBackend>(bea);
    annaContainer = cloud::Container::withBackend(cloud::Container::libraryContainerIdentifier,
                                                  cloud::Environment::development, annaFaults);
    beaContainer = cloud::Container::withBackend(cloud::Container::libraryContainerIdentifier,
                                                 cloud::Environment::development, beaFaults);
    annaService = std::make_unique<SharedGalleryService>(annaContainer, downloads / "anna");
    beaService = std::make_unique<SharedGalleryService>(beaContainer, downloads / "bea");
    annaRecordName = anna->userRecordID()->recordName;

    // The publisher gets Anna's bare back end, so faults injected for her service don't disturb
    // publishing.
    publisher = std::make_unique<PublishHarness>(anna);
    auto outcome = publisher->publish("Trip", publisher->photos(3));
    EXPECT_TRUE(outcome.result && outcome.result->ok());
    if (outcome.result && outcome.result->ok()) tripURL = outcome.result->value().link;

    const fs::path fixtures = fixturesDir();
    const fs::path jpeg = fixtures / "exempi-2.6.3/BlueSquare.jpg";
    const fs::path pngNamedJpeg = fixtures / "gwenview-25.04.3/png-with-jpeg-extension.jpg";
    const fs::path text = downloads / "bashrc.txt";
    writeFile(text, "alias ls='rm -rf ~'\n");

    auto db = annaContainer->privateCloudDatabase();
    const cloud::ZoneID hand("VTGallery-hand"), empty("VTGallery-empty");
    // The zones have to exist before records can be saved into them.
    for (const auto& zone : {hand, empty}) EXPECT_TRUE(db->saveZonesBlocking({cloud::RecordZone{zone}})[0].result);

    cloud::Record gallery("Gallery", cloud::RecordID("g", hand));
    gallery.set("title", std::string("Hand-made"));
    cloud::Record a("Photo", cloud::RecordID("p-a", hand));
    a.set("sortOrder", std::int64_t(2));
    a.set("filename", std::string("a.jpg"));
    a.set("width", std::int64_t(640));
    a.set("height", std::int64_t(480));
    a.set("thumb", cloud::Asset(jpeg));
    a.set("image", cloud::Asset(jpeg));
    cloud::Record b("Photo", cloud::RecordID("p-b", hand));
    b.set("sortOrder", std::int64_t(0));
    b.set("filename", std::string("../../.bashrc"));
    b.set("image", cloud::Asset(text));
    cloud::Record c("Photo", cloud::RecordID("p-c", hand));
    c.set("image", cloud::Asset(pngNamedJpeg));
    c.set("thumb", cloud::Asset(pngNamedJpeg));
    cloud::ModifyRequest request;
    // The order of this list matters: p-b comes before p-c and both count as order 0, so the
    // sorting test expects them to stay that way round.
    request.recordsToSave = {gallery, a, b, c};
    auto saved = db->modifyRecordsBlocking(request);
    EXPECT_FALSE(saved.error) << saved.error->text();

    // The zone holds a photo but no Gallery record, so a reader gets records back and must still
    // report that there is no gallery.
    cloud::Record lonely("Photo", cloud::RecordID("p-lonely", empty));
    lonely.set("filename", std::string("lonely.jpg"));
    cloud::ModifyRequest second;
    second.recordsToSave = {lonely};
    EXPECT_FALSE(db->modifyRecordsBlocking(second).error);

    auto handShare = db->saveShareBlocking(shareWithBea(hand, ""));
    auto emptyShare = db->saveShareBlocking(shareWithBea(empty, "Nothing here"));
    EXPECT_TRUE(handShare && emptyShare);
    // The URL is taken from the share that came back, as the local one was built without any.
    if (handShare) handURL = handShare->url;
    if (emptyShare) emptyURL = emptyShare->url;
}

// Runs the work still queued while the services and containers exist; the members are destroyed
// only after this body.
SharedGalleryWorld::~SharedGalleryWorld() { platform::MainQueue::drain(); }

cloud::ShareMetadata SharedGalleryWorld::beaMetadata(const std::string& url) const {
    // Bea's container asks, so the metadata describes the link as an invited person sees it.
    auto metadata = beaContainer->fetchShareMetadataBlocking(url);
    EXPECT_TRUE(metadata) << metadata.error().text();
    return metadata ? *metadata : cloud::ShareMetadata{};
}

cloud::ShareMetadata SharedGalleryWorld::annaMetadata(const std::string& url) const {
    // The same link asked for by its owner, which is what leads accept to the private database.
    auto metadata = annaContainer->fetchShareMetadataBlocking(url);
    EXPECT_TRUE(metadata) << metadata.error().text();
    return metadata ? *metadata : cloud::ShareMetadata{};
}

}  // namespace vt::test
