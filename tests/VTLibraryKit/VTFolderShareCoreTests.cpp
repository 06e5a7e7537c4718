// SPDX-License-Identifier: GPL-3.0-or-later
// Zones, zone-wide shares and participants of a shared folder.
#include "FolderShareTestSupport.h"

#include "VTLibraryKit/FolderShare/VTSharePerson.h"
#include "VTLibraryKit/VTSchema.h"

#include <future>

namespace vt {
namespace {

using namespace vt::test;
using cloud::ShareParticipant;
namespace Core = VTFolderShareCore;
using Fault = cloud::FaultInjectingBackend::Fault;
using Op = cloud::FaultInjectingBackend::Operation;

// Builds a participant for the identity tests. A nullopt record name leaves the user without a
// record ID, while an empty string sets one whose name is empty; the cases below depend on that
// difference.
ShareParticipant person(std::optional<std::string> recordName, std::string email, std::string phone,
                        std::string given = {}, std::string family = {},
                        ShareParticipant::Role role = ShareParticipant::Role::privateUser) {
    ShareParticipant p;
    if (recordName) p.userIdentity.userRecordID = cloud::RecordID(*recordName);
    p.userIdentity.emailAddress = std::move(email);
    p.userIdentity.phoneNumber = std::move(phone);
    p.userIdentity.givenName = std::move(given);
    p.userIdentity.familyName = std::move(family);
    p.role = role;
    return p;
}

TEST(VTFolderShareParticipantTest, IdentityAndDisplayNameFollowTheirOrder) {
    struct Case {
        ShareParticipant participant;
        std::string id;
        std::optional<std::string> name;
    };
    const Case cases[] = {
        {person("_u1", "a@x", "+39", "Anna", "Rossi"), "_u1", "Anna Rossi"},
        {person("_u2", "a@x", "", "", "Rossi"), "_u2", "Rossi"},
        {person("_u3", "a@x", "", "Anna", ""), "_u3", "Anna"},
        {person(std::nullopt, "b@x", "+39"), "b@x", "b@x"},
        {person(std::nullopt, "", "+39 1"), "+39 1", "+39 1"},
        {person(std::nullopt, "", ""), "", std::nullopt},
        // An empty record name is still the identity; it is not a name.
        {person("", "c@x", ""), "", "c@x"},
    };
    for (const auto& c : cases) {
        // The ID is the record name if there is one, then the email, then the phone number. For
        // "_u1" the email and phone are ignored; without a record name, "b@x" wins over "+39".
        EXPECT_EQ(Core::participantID(c.participant), c.id);
        // The display name prefers the given and family names, joined without a stray space when
        // one is empty, then falls back to email and phone. With nothing to show it is nullopt
        // rather than an empty string.
        EXPECT_EQ(Core::participantDisplayName(c.participant), c.name) << c.id;
    }
}

TEST(VTFolderShareParticipantTest, PersonAndStateValues) {
    auto owner = person("_owner", "o@x", "", "Olga", "", ShareParticipant::Role::owner);
    owner.permission = ShareParticipant::Permission::readWrite;
    owner.acceptanceStatus = ShareParticipant::AcceptanceStatus::accepted;
    // The numbers are the permission and the acceptance status as stored values: 3 for readWrite,
    // 2 for accepted. The last argument marks the owner.
    EXPECT_EQ(VTSharePerson(owner), VTSharePerson("_owner", "Olga", 3, 2, true));
    auto guest = person(std::nullopt, "g@x", "");
    // A guest left at the default values has permission 2 and status 1, and the email serves as
    // both ID and name.
    EXPECT_EQ(VTSharePerson(guest), VTSharePerson("g@x", "g@x", 2, 1, false));

    VTFolderShareState onlyOwner{UUID::random(), "Trip", "shared-X", true, "u", {VTSharePerson(owner)}};
    EXPECT_TRUE(onlyOwner.nonOwnerParticipants().empty());
    // Only the participants differ between the two states, so the inequality below shows that
    // comparison includes them.
    VTFolderShareState both = onlyOwner;
    both.participants.push_back(VTSharePerson(guest));
    EXPECT_EQ(both.nonOwnerParticipants(), std::vector<VTSharePerson>{VTSharePerson(guest)});
    EXPECT_NE(both, onlyOwner);
}

TEST(VTFolderShareParticipantTest, ProxyZones) {
    const std::string shared = VTSchema::sharedZoneName(UUID::random());
    // The library zone gets a separate proxy zone under the same owner. The next two checks show
    // that a proxy zone and a shared zone map to themselves, so applying the function twice adds
    // no second suffix.
    EXPECT_EQ(Core::proxyZoneID(cloud::ZoneID("VantrelLibrary", "bob")), cloud::ZoneID("VantrelLibrary-proxies", "bob"));
    EXPECT_EQ(Core::proxyZoneID(Core::zoneID("VantrelLibrary-proxies")), Core::zoneID("VantrelLibrary-proxies"));
    EXPECT_EQ(Core::proxyZoneID(Core::zoneID(shared)), Core::zoneID(shared));
    EXPECT_EQ(Core::zoneID("z").ownerName, cloud::defaultOwnerName);
}

using VTFolderShareCoreTest = FolderShareFixture;

TEST_F(VTFolderShareCoreTest, ZoneLifecycleAndFailures) {
    const auto zone = Core::zoneID(VTSchema::sharedZoneName(UUID::random()));
    // The star unwraps the result and the bool is the answer: a missing zone is a successful "no",
    // not an error. Deleting it if present answers false in the same way.
    EXPECT_FALSE(*Core::zoneExistsBlocking(zone, *database));
    EXPECT_FALSE(*Core::deleteZoneIfPresentBlocking(zone, *database));
    ASSERT_TRUE(Core::createZoneBlocking(zone, *database));
    EXPECT_TRUE(*Core::zoneExistsBlocking(zone, *database));

    // A network failure is neither "absent" nor a reason to delete anything.
    faults->inject(Op::fetchZones, Fault{4, "offline", std::nullopt}, 2);
    // Each of the two injected faults is spent by one lookup, here and in the next call. The third
    // lookup gets through and shows that the zone was not deleted.
    EXPECT_EQ(cloudError(Core::zoneExistsBlocking(zone, *database).error()).code, 4);
    EXPECT_EQ(cloudError(Core::deleteZoneIfPresentBlocking(zone, *database).error()).code, 4);
    EXPECT_TRUE(*Core::zoneExistsBlocking(zone, *database));

    // A per-zone failure is that failure, not success.
    faults->injectForItem(Op::deleteZones, zone.zoneName, Fault{10, "denied", std::nullopt});
    // The fault is attached to this one zone, so the function has to look at the result for the
    // zone itself to report code 10.
    EXPECT_EQ(cloudError(Core::deleteZoneBlocking(zone, *database).error()).code, 10);
    const auto other = Core::zoneID("shared-other");
    faults->injectForItem(Op::saveZones, other.zoneName, Fault{25, "full", std::nullopt});
    EXPECT_EQ(cloudError(Core::createZoneBlocking(other, *database).error()).code, 25);

    // True means a zone was found and deleted, which also shows that the refused deletion above
    // left it in place.
    EXPECT_TRUE(*Core::deleteZoneIfPresentBlocking(zone, *database));
    EXPECT_FALSE(*Core::zoneExistsBlocking(zone, *database));
}

TEST_F(VTFolderShareCoreTest, ShareCreateFetchDelete) {
    const auto zone = Core::zoneID(VTSchema::sharedZoneName(UUID::random()));
    // The result holds an optional share. A missing zone and a zone without a share both give an
    // empty optional, not an error.
    EXPECT_FALSE(*Core::fetchZoneShareBlocking(zone, *database));  // no zone
    // The share of a missing zone fails for that one share: no URL.
    auto orphan = Core::createZoneShareBlocking(zone, "Trip", *database);
    ASSERT_FALSE(orphan);
    // The error is a variant, and std::get throws if it holds another alternative, such as a cloud
    // error.
    EXPECT_EQ(std::get<VTFolderShareCoreError>(orphan.error()), VTFolderShareCoreError::shareWithoutURL);

    ASSERT_TRUE(Core::createZoneBlocking(zone, *database));
    EXPECT_FALSE(*Core::fetchZoneShareBlocking(zone, *database));  // no share yet
    auto share = Core::createZoneShareBlocking(zone, "Trip", *database);
    ASSERT_TRUE(share);
    EXPECT_FALSE(share->url.empty());
    EXPECT_EQ(share->title, "Trip");
    EXPECT_EQ(share->publicPermission, ShareParticipant::Permission::none);
    auto fetched = Core::fetchZoneShareBlocking(zone, *database);
    // Two layers are checked in order, the call's success and then the presence of a share,
    // because the URL below is read through both.
    ASSERT_TRUE(fetched && *fetched);
    EXPECT_EQ((*fetched)->url, share->url);

    faults->inject(Op::fetchZones, Fault{3, "offline", std::nullopt});
    // A failed lookup must stay an error; an empty optional would tell the caller that the folder
    // is not shared.
    EXPECT_EQ(cloudError(Core::fetchZoneShareBlocking(zone, *database).error()).code, 3);

    ASSERT_TRUE(Core::deleteShareBlocking(*share, *database));
    EXPECT_FALSE(*Core::fetchZoneShareBlocking(zone, *database));
    // Deleting it again fails for that share and says so.
    EXPECT_EQ(cloudError(Core::deleteShareBlocking(*share, *database).error()).code, 11);
}

TEST_F(VTFolderShareCoreTest, PermissionAndRemovalTargetTheFirstNonOwner) {
    auto bob = openUser("bob");
    const auto zone = Core::zoneID(VTSchema::sharedZoneName(UUID::random()));
    ASSERT_TRUE(Core::createZoneBlocking(zone, *database));
    auto created = Core::createZoneShareBlocking(zone, "Trip", *database);
    ASSERT_TRUE(created);
    // The participant is added to a copy and saved. The tests below go on with the share that the
    // save returned, since its change tag is the current one.
    cloud::Share withBob = *created;
    withBob.participants.push_back(invitee("bob"));
    auto savedShare = database->saveShareBlocking(withBob);
    ASSERT_TRUE(savedShare) << savedShare.error().text();
    cloud::Share share = *savedShare;
    ASSERT_EQ(share.participants.size(), 2u);
    // The owner comes first and Bob, appended above, second; the IDs and the later permission
    // check rely on these positions.
    const std::string ownerID = Core::participantID(share.participants[0]);
    const std::string bobID = Core::participantID(share.participants[1]);

    // The owner is skipped: nothing matches, nothing is sent.
    EXPECT_EQ(*Core::setPermissionBlocking(3, ownerID, share, *database), std::nullopt);
    EXPECT_EQ(*Core::removeParticipantBlocking(ownerID, share, *database), std::nullopt);
    EXPECT_EQ(*Core::setPermissionBlocking(3, "nobody", share, *database), std::nullopt);
    // An unchanged change tag shows that none of the three calls above saved the share.
    EXPECT_EQ(database->fetchShareBlocking(zone)->changeTag, share.changeTag);

    // The call answers with the display name of the participant it changed. The value 3 is
    // readWrite, as the fetched share confirms below.
    EXPECT_EQ(*Core::setPermissionBlocking(3, bobID, share, *database), "bob Tester");
    auto afterChange = database->fetchShareBlocking(zone);
    ASSERT_TRUE(afterChange);
    EXPECT_EQ(afterChange->participants[1].permission, ShareParticipant::Permission::readWrite);

    // A stale share is refused, and the refusal is reported.
    EXPECT_EQ(cloudError(Core::setPermissionBlocking(2, bobID, share, *database).error()).code, 14);
    EXPECT_EQ(cloudError(Core::removeParticipantBlocking(bobID, share, *database).error()).code, 14);

    // The freshly fetched share has the current tag, so the removal is accepted and only the owner
    // remains.
    EXPECT_EQ(*Core::removeParticipantBlocking(bobID, *afterChange, *database), "bob Tester");
    EXPECT_EQ(database->fetchShareBlocking(zone)->participants.size(), 1u);
    (void)bob;
}

TEST_F(VTFolderShareCoreTest, AsyncFormsAnswerOnTheGivenQueue) {
    const auto zone = Core::zoneID(VTSchema::sharedZoneName(UUID::random()));
    auto queue = platform::DispatchQueue::serial("test.answers");
    // The test thread waits on this promise, which keeps the locals captured by reference alive
    // until the inner callback has run.
    std::promise<bool> answered;
    Core::createZone(zone, database, [&](VTFolderShareResult<void> created) {
        EXPECT_TRUE(created);
        // The lookup starts inside the first callback, because the zone is certain to exist only
        // once its creation has been answered.
        Core::zoneExists(zone, database, [&](VTFolderShareResult<bool> exists) {
            EXPECT_EQ(platform::DispatchQueue::currentQueue(), queue.get());
            // A failed lookup is passed on as false, without reading a value that is not there.
            answered.set_value(exists && *exists);
        }, queue);
    }, queue);
    EXPECT_TRUE(answered.get_future().get());
}

}  // namespace
}  // namespace vt
