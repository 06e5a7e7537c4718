// SPDX-License-Identifier: GPL-3.0-or-later
// The participants window's model against the real service on the embedded back end.
#include "OwnerTestWorld.h"
#include "SharedFolders/Flows/FolderShareParticipantsModel.h"

#include <thread>

namespace vt::test {
namespace {

using World = OwnerWorld<cloud::test::EmbeddedServer>;
using ParticipantsModel = FolderShareParticipantsModel;

// Runs the participants model on a folder that set-up has already shared, and checks both what the
// model publishes and what the share holds afterwards. An action is started on the model, then
// settle drains the main queue until the published view is idle again. The services given to the
// model are closures over the fixture, so a test can change the environment between two calls and
// the model sees the new value the next time it asks.
class ParticipantsModelTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(w.ready());
        trip = w.seed("/Photos/Trip", 1);
        ASSERT_TRUE(w.service->shareBlocking(w.url(trip)));
        // Runs whatever the sharing put on the main queue now, before the model exists and its log
        // begins.
        platform::MainQueue::drain();
        ParticipantsModel::Services s;
        s.service = [this] { return w.service; };
        s.refreshBadges = [this] { ++badgeRefreshes; };
        s.environment = [this] { return environment; };
        s.copyText = [this](const std::string& text) { copied.push_back(text); };
        // A trailing slash names the same folder.
        model = ParticipantsModel::make(w.url(trip).string() + "/", std::move(s));
        // One entry is added per delivered view, even where busy did not change, so the length of
        // busyStates counts deliveries and not busy periods.
        busyLog = std::make_unique<platform::Subscription>(
            model->view.subscribe([this](const ParticipantsModel::View& v) { busyStates.push_back(v.busy); }));
    }

    // Runs the main queue until the model is idle and has answered.
    void settle(std::size_t changesBefore) {
        // Waiting for idle alone would end at once if the model had not gone busy yet, so at least
        // one new log entry is required too. The caller has to take changesBefore before it starts
        // the action. The turn limit turns a hang into failing checks.
        for (int i = 0; i < 1'000'000 && (model->view->busy || busyStates.size() == changesBefore); ++i) {
            platform::MainQueue::drain();
            std::this_thread::yield();
        }
    }
    void loadNow() {
        const auto before = busyStates.size();
        model->load();
        settle(before);
    }
    VTSharePerson invite(const std::string& email) {
        EXPECT_TRUE(w.server.open(email.substr(0, email.find('@'))));
        auto stored = w.shareOf(trip);
        auto identity = w.container->userIdentityBlocking(email);
        EXPECT_TRUE(identity);
        cloud::ShareParticipant invitee;
        invitee.userIdentity = *identity;
        invitee.permission = cloud::ShareParticipant::Permission::readOnly;
        // Written straight to the database and not through the model, so a test has to load again
        // before the model shows the new person.
        stored->participants.push_back(invitee);
        auto saved = w.database->saveShareBlocking(*stored);
        EXPECT_TRUE(saved);
        return VTSharePerson(saved->participants.back());
    }

    World w;
    SeededFolder trip;
    std::shared_ptr<ParticipantsModel> model;
    std::unique_ptr<platform::Subscription> busyLog;
    std::vector<bool> busyStates;
    int badgeRefreshes = 0;
    CloudKitEnvironment environment = CloudKitEnvironment::development;
    std::vector<std::string> copied;
};

TEST_F(ParticipantsModelTest, ListsInviteesAndChangesReachTheShare) {
    EXPECT_EQ(model->folderURL(), w.url(trip));
    loadNow();
    ASSERT_TRUE(model->view->state);
    EXPECT_TRUE(model->view->state->isShared);
    EXPECT_TRUE(model->view->state->nonOwnerParticipants().empty());
    ASSERT_TRUE(model->view->state->url);

    invite("bob@example.com");
    loadNow();
    auto people = model->view->state->nonOwnerParticipants();
    ASSERT_EQ(people.size(), 1u);
    EXPECT_EQ(ParticipantsModel::statusText(people[0].acceptance), "Invitation sent");
    EXPECT_EQ(people[0].permission, 2);

    // The permission the person has already: no call, never busy.
    busyStates.clear();
    model->changePermission(people[0], 2);
    EXPECT_TRUE(busyStates.empty());

    // From here people[0] is a copy read before the change and keeps permission 2; the new value
    // has to be read from the model's state.
    auto before = busyStates.size();
    model->changePermission(people[0], 3);
    // Checked before the queue is drained, so the model has to turn busy inside the call itself.
    EXPECT_TRUE(model->view->busy);
    settle(before);
    EXPECT_EQ(model->view->state->nonOwnerParticipants().at(0).permission, 3);
    EXPECT_FALSE(model->view->busy);

    before = busyStates.size();
    model->removeParticipant(people[0]);
    settle(before);
    EXPECT_TRUE(model->view->state->nonOwnerParticipants().empty());
}

TEST_F(ParticipantsModelTest, RepairShowsItsFailureThenRecreatesTheShare) {
    ASSERT_TRUE(VTFolderShareCore::deleteShareBlocking(*w.shareOf(trip), *w.database));
    // Without the cloud the zone-marked folder reads as shared without an invitation.
    w.entitled = false;
    loadNow();
    ASSERT_TRUE(model->view->state);
    EXPECT_FALSE(model->view->state->isShared);
    EXPECT_FALSE(model->view->state->url);

    auto before = busyStates.size();
    model->repair();
    settle(before);
    EXPECT_TRUE(model->view->repairError);
    EXPECT_FALSE(model->view->state->isShared);
    // A failed repair refreshes the badges as well: the count is 1 here and 2 after the repair
    // that succeeds.
    EXPECT_EQ(badgeRefreshes, 1);

    w.entitled = true;
    before = busyStates.size();
    model->repair();
    settle(before);
    EXPECT_FALSE(model->view->repairError);
    EXPECT_TRUE(model->view->state->isShared);
    EXPECT_TRUE(model->view->state->url);
    EXPECT_EQ(badgeRefreshes, 2);
}

TEST_F(ParticipantsModelTest, TextsAndTheCopiedLink) {
    // Codes 1 to 3 have texts of their own; 0 and a code beyond them, such as 7, both read
    // "Unknown".
    const struct {
        std::int64_t acceptance;
        std::string text;
    } statuses[] = {{0, "Unknown"}, {1, "Invitation sent"}, {2, "Accepted"}, {3, "Removed"}, {7, "Unknown"}};
    for (const auto& s : statuses) EXPECT_EQ(ParticipantsModel::statusText(s.acceptance), s.text);
    EXPECT_EQ(ParticipantsModel::displayName(VTSharePerson("p", std::nullopt, 2, 1, false)), "Invited person");
    EXPECT_EQ(ParticipantsModel::displayName(VTSharePerson("p", "", 2, 1, false)), "Invited person");
    // Markup in a name comes back unchanged, so it is up to the widget to show it as plain text.
    EXPECT_EQ(ParticipantsModel::displayName(VTSharePerson("p", "<b>x</b>", 2, 1, false)), "<b>x</b>");
    EXPECT_EQ(ParticipantsModel::windowTitle("/Photos/Trip/"), "\u201cTrip\u201d \u2014 Shared With");

    // The same link is copied twice with the environment switched in between: the first copy gains
    // the marker, the second is left as it was.
    model->copyLink("https://share.example/x#abc");
    environment = CloudKitEnvironment::production;
    model->copyLink("https://share.example/x#abc");
    ASSERT_EQ(copied.size(), 2u);
    EXPECT_NE(copied[0].find("~development"), std::string::npos);
    EXPECT_EQ(copied[1], "https://share.example/x#abc");
}

}  // namespace
}  // namespace vt::test
