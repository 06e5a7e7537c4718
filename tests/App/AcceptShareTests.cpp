// SPDX-License-Identifier: GPL-3.0-or-later
// Accepted share invitations: a gallery opens its viewer, a library folder is accepted here.
#include "App/AppDelegate.h"
#include "Cloud/Backend/FaultInjectingBackend.h"
#include "Cloud/Client/Container.h"
#include "Cloud/Embedded/EmbeddedBackend.h"
#include "Platform/Dispatch/MainQueue.h"
#include "Platform/Foundation/UUID.h"
#include "Publish/SharedGallery/SharedGalleryService.h"
#include "VTLibraryKit/VTSchema.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

namespace vt {
namespace {

// Tests where AppDelegate::acceptShare sends an invitation. A share from a foreign container is
// dropped, a gallery reaches the viewer callback, and a library folder is accepted through the
// shared gallery service. Callbacks arrive on the main queue, which the tests drain by hand before
// they look at results. The folder test plays owner and invitee on one embedded account store and
// makes the first acceptance fail.
cloud::ShareMetadata galleryMetadata(const std::string& container, const std::string& zone) {
    cloud::ShareMetadata metadata;
    metadata.containerIdentifier = container;
    metadata.share.recordID = cloud::RecordID(cloud::Share::zoneWideShareRecordName, cloud::ZoneID(zone, "anna"));
    return metadata;
}

TEST(AcceptShare, OtherContainersAreIgnoredAndGalleriesOpenTheirViewerLater) {
    AppDelegate delegate;
    std::vector<std::string> opened;
    delegate.onOpenSharedGallery = [&](const cloud::ShareMetadata& m) { opened.push_back(m.share.recordID.zoneID.zoneName); };
    // The two identifiers differ only in one capital letter, so this also shows that the
    // comparison is case-sensitive.
    delegate.acceptShare(galleryMetadata("iCloud.ostrelapp.Plumbrook", "VTGallery-1"));
    delegate.acceptShare(galleryMetadata("iCloud.ostrelapp.plumbrook", "VTGallery-2"));
    EXPECT_TRUE(opened.empty());  // queued, not called from inside acceptShare
    platform::MainQueue::drain();
    EXPECT_EQ(opened, (std::vector<std::string>{"VTGallery-2"}));
}

TEST(AcceptShare, ALibraryFolderIsAcceptedHereAndAFailureIsOnlyLogged) {
    test::TempDir dir;
    auto open = [&](const std::string& user) -> std::shared_ptr<cloud::CloudBackend> {
        // Both users open the same directory, which is how bea can find the share that anna saves.
        auto backend = cloud::embedded::EmbeddedBackend::open({dir / "account", user, nullptr},
                                                              {user + "@example.com", user + " Tester"});
        // An ASSERT cannot be used in a lambda that returns a value, so failure is recorded and
        // null returned.
        EXPECT_TRUE(backend);
        return backend ? std::shared_ptr<cloud::CloudBackend>(*backend) : nullptr;
    };
    auto anna = open("anna");
    auto bea = std::make_shared<cloud::FaultInjectingBackend>(open("bea"));
    const cloud::ZoneID zone(VTSchema::sharedZoneName(UUID::random()));
    ASSERT_TRUE(anna->saveZones(cloud::DatabaseScope::privateScope, {cloud::RecordZone{zone}})[0].result);
    cloud::Share share;
    share.recordID = cloud::RecordID(cloud::Share::zoneWideShareRecordName, zone);
    cloud::ShareParticipant invitee;
    // Must equal the address that open() builds for bea.
    invitee.userIdentity.emailAddress = "bea@example.com";
    share.participants.push_back(invitee);
    auto saved = anna->saveShare(share);
    ASSERT_TRUE(saved);

    auto container = cloud::Container::withBackend(cloud::Container::libraryContainerIdentifier,
                                                   cloud::Environment::development, bea);
    SharedGalleryService service(container, dir / "downloads");
    AppDelegate delegate;
    // The delegate gets a plain pointer; the service is declared first and so outlives it.
    delegate.sharedGalleryService = &service;
    bool openedViewer = false;
    delegate.onOpenSharedGallery = [&](const cloud::ShareMetadata&) { openedViewer = true; };
    std::vector<std::pair<std::string, std::optional<std::string>>> accepted;
    delegate.onLibraryFolderShareAccepted = [&](const cloud::ZoneID& z, const std::optional<std::string>& owner) {
        accepted.emplace_back(z.zoneName, owner);
    };
    auto metadata = container->fetchShareMetadataBlocking(saved->url);
    ASSERT_TRUE(metadata);

    // The fault hits one call only: the same acceptance succeeds when repeated below.
    bea->inject(cloud::FaultInjectingBackend::Operation::acceptShare, {4, "offline", std::nullopt});
    // Capture starts before the call, because its log lines are what is checked.
    testing::internal::CaptureStdout();
    delegate.acceptShare(*metadata);
    // The acceptance's answer is the only work that reaches the main queue.
    for (int i = 0; i < 1000000 && platform::MainQueue::drain() == 0; ++i) {
    }
    const std::string log = testing::internal::GetCapturedStdout();
    EXPECT_NE(log.find("🔗 SHARE: a FOLDER of the library (" + zone.zoneName + ")"), std::string::npos) << log;
    EXPECT_NE(log.find("🔗 SHARE: invitation not accepted — offline"), std::string::npos) << log;
    // A failed acceptance must not report a folder.
    EXPECT_TRUE(accepted.empty());

    delegate.acceptShare(*metadata);
    // The bounded loop turns a callback that never comes into a failed assertion rather than a
    // hang.
    for (int i = 0; i < 100000 && accepted.empty(); ++i) platform::MainQueue::drain();
    ASSERT_EQ(accepted.size(), 1u);
    EXPECT_EQ(accepted[0].first, zone.zoneName);
    // The owner is reported by the display name given to open(), not by the user name.
    EXPECT_EQ(accepted[0].second, "anna Tester");
    // Gives a viewer callback queued by mistake the chance to run before the check.
    platform::MainQueue::drain();
    EXPECT_FALSE(openedViewer);
}

}  // namespace
}  // namespace vt
