// SPDX-License-Identifier: GPL-3.0-or-later
// The share dialog's model against the real service on the embedded back end: the copied
// link, inviting by e-mail address and by phone number, and the failures it shows.
#include "OwnerTestWorld.h"
#include "SharedFolders/Flows/FolderShareDialogModel.h"

#include <thread>

namespace vt::test {
namespace {

using World = OwnerWorld<cloud::test::EmbeddedServer>;
using Model = FolderShareDialogModel;
using Permission = cloud::ShareParticipant::Permission;

// Each test starts with a Trip folder that is already shared, accounts for bob and carol to
// invite, and a model opened on that share. The tests compare two sides: what the model's view
// shows and what stored() reads back from the saved share.
class ShareDialogModelTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(w.ready());
        ASSERT_TRUE(w.server.open("bob"));
        // Carol's number is registered with spaces between its groups; the invitation test looks
        // her up with other punctuation.
        ASSERT_TRUE(w.server.open("carol", cloud::Environment::development, "+41 79 555 01 02"));
        trip = w.seed("/Photos/Trip", 1);
        auto share = w.service->shareBlocking(w.url(trip));
        ASSERT_TRUE(share);
        // Sharing may leave work on the main queue. Running it here keeps it from mixing with what
        // the model does later.
        platform::MainQueue::drain();
        model = makeModel(*share);
    }

    std::shared_ptr<Model> makeModel(const cloud::Share& share) {
        Model::Services s;
        s.service = [this] { return w.service; };
        // The environment is read through a callback, so the model sees the fixture's value at the
        // time it asks and not one fixed here.
        s.environment = [this] { return environment; };
        s.copyText = [this](const std::string& text) { copied.push_back(text); };
        return Model::make(w.url(trip), share, std::move(s));
    }

    // Adds and runs the main queue until the answer is in.
    void add(const std::string& address, std::int64_t permission) {
        bool answered = false;
        model->add(address, permission, [&] { answered = true; });
        // The answer may arrive before add() returns, in which case busy is already off. Otherwise
        // the view has to be busy from the very start.
        EXPECT_TRUE(model->view->busy || answered);
        // The main queue runs on this thread, so it must be drained here for the answer to arrive,
        // and yielding gives other threads time to work. The limit turns a lost answer into a
        // failed check instead of a hanging test.
        for (int i = 0; i < 1'000'000 && !answered; ++i) {
            platform::MainQueue::drain();
            std::this_thread::yield();
        }
        // A fatal failure in this helper ends the helper alone; the calling test carries on with
        // its next line.
        ASSERT_TRUE(answered);
        EXPECT_FALSE(model->view->busy);
    }

    // The saved share's participants other than the owner: e-mail address and permission.
    std::vector<std::pair<std::string, Permission>> stored() {
        std::vector<std::pair<std::string, Permission>> people;
        // The share is fetched again for each call, so the result shows what was really saved and
        // not what the model believes. With the owner left out, an empty list means that nobody
        // has been invited.
        const auto share = w.shareOf(trip);
        for (const auto& p : share->participants)
            if (p.role != cloud::ShareParticipant::Role::owner)
                people.emplace_back(p.userIdentity.emailAddress, p.permission);
        return people;
    }

    World w;
    SeededFolder trip;
    std::shared_ptr<Model> model;
    CloudKitEnvironment environment = CloudKitEnvironment::development;
    std::vector<std::string> copied;
};

TEST_F(ShareDialogModelTest, TheLinkIsCopiedMarkedOnlyInDevelopment) {
    const std::string url = w.shareOf(trip)->url;
    ASSERT_FALSE(url.empty());
    EXPECT_EQ(model->title(), "Share \u201cTrip\u201d");
    model->copyLink();
    ASSERT_EQ(copied.size(), 1u);
    EXPECT_EQ(copied[0], CloudKitEnvironment::decorateShareURL(url, CloudKitEnvironment::development));
    // The check above uses the same decorating function as its expected value, so the marker is
    // also looked for as literal text.
    EXPECT_NE(copied[0].find("~development"), std::string::npos);

    environment = CloudKitEnvironment::production;
    // The model is built again for the new environment, but copied still holds the development
    // link, which is why the next check looks at the last entry. In production the link must equal
    // the saved URL exactly.
    model = makeModel(*w.shareOf(trip));
    model->copyLink();
    EXPECT_EQ(copied.back(), url);
    EXPECT_TRUE(model->view->people.empty());
}

TEST_F(ShareDialogModelTest, InvitesByEmailAndByPhoneIntoTheSavedShare) {
    add("  bob@example.com ", Model::canView);
    EXPECT_FALSE(model->view->error) << *model->view->error;
    // Carol is found by her phone number, written another way than she gave it.
    add("+41 (79) 555-0102", Model::canEdit);
    EXPECT_FALSE(model->view->error) << *model->view->error;
    // The model's canView and canEdit end up as readOnly and readWrite in the share, and
    // participants are expected in the order they were added.
    EXPECT_EQ(stored(), (std::vector<std::pair<std::string, Permission>>{{"bob@example.com", Permission::readOnly},
                                                                        {"carol@example.com", Permission::readWrite}}));
    const auto& people = model->view->people;
    ASSERT_EQ(people.size(), 2u);
    EXPECT_EQ(people[0].name, "bob Tester");
    EXPECT_EQ(people[0].address, "bob@example.com");
    EXPECT_EQ(people[1].name, "carol Tester");
    EXPECT_EQ(people[1].permission, Model::canEdit);
    EXPECT_EQ(people[1].acceptance, 1);
    EXPECT_EQ(model->view->added, 2u);

    // Inviting someone again changes their permission instead of listing them twice.
    add("BOB@example.com", Model::canEdit);
    // The address in capitals has to match the participant already saved. Bob keeps his first
    // place and goes from readOnly to readWrite, and the list stays at two.
    EXPECT_EQ(stored().size(), 2u);
    EXPECT_EQ(stored()[0].second, Permission::readWrite);
}

TEST_F(ShareDialogModelTest, NobodyFoundAndAFailedSaveAreShownAndSaveNothing) {
    struct Case {
        std::string address;
        // Runs just before the invitation and sets up the failure it will meet. Nothing resets a
        // scripted failure afterwards, so the test counts on one attempt using it up; otherwise
        // the successful addition at the end would fail too.
        std::function<void()> arrange;
        std::string error;
    };
    const std::vector<Case> cases = {
        {"nobody@example.com", [] {},
         "Nobody could be found as \u201cnobody@example.com\u201d. Check the e-mail address or phone number."},
        {"not a number", [] {},
         "Nobody could be found as \u201cnot a number\u201d. Check the e-mail address or phone number."},
        {"bob@example.com",
         [this] { w.scripted->shareSaveFailure = cloud::CloudError(cloud::ErrorCode::networkFailure, "the line broke"); },
         "The share couldn't be saved (network failure (4): the line broke)."},
        // The store knows the address only as a claim nobody has had verified.
        {"bob@example.com",
         [this] { w.scripted->lookUpFailure = cloud::CloudError(cloud::ErrorCode::participantMayNeedVerification, "not verified"); },
         "\u201cbob@example.com\u201d isn't verified on this cloud store yet. Ask the store's administrator to verify it for "
         "its owner, then invite again."},
        {"+1 555 0100",
         [this] { w.scripted->lookUpFailure = cloud::CloudError(cloud::ErrorCode::requestRateLimited, "too many look-ups"); },
         "Too many people were looked up in a short time. Wait a while, then invite again."},
    };
    // One model goes through all the cases, so each message must replace the one before it, and a
    // participant left behind by one case would show up in the next.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.address);
        c.arrange();
        add(c.address, Model::canView);
        // This must be a fatal check, because the next line dereferences the optional.
        ASSERT_TRUE(model->view->error);
        EXPECT_EQ(*model->view->error, c.error);
        EXPECT_TRUE(stored().empty());
        EXPECT_EQ(model->view->added, 0u);
    }
    // The next addition clears the message.
    add("bob@example.com", Model::canView);
    EXPECT_FALSE(model->view->error);
    // One participant after five failed attempts and one success shows that the failures left
    // nothing waiting to be saved.
    EXPECT_EQ(stored().size(), 1u);
}

}  // namespace
}  // namespace vt::test
