// SPDX-License-Identifier: GPL-3.0-or-later
#include "Publish/Galleries/PublishedGalleriesViewModel.h"

#include "Platform/Dispatch/MainQueue.h"
#include "Publish/Galleries/PublishedGalleriesAlerts.h"
#include "Publish/Galleries/PublishedGalleryTexts.h"
#include "Publish/Store/PublishedGalleryStore.h"
#include "PublishedGalleriesFakes.h"
#include "support/BufferedLogCapture.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

namespace vt {
namespace {

using GalleryKind = PublishedGalleryKind;
using Access = PublishLinkAccess;
using Alert = PublishedGalleriesAlert;
using Button = PublishedGalleriesAlert::Button;
using test::galleryEntry;

// Checks the published galleries list from its texts up to the view model that runs copy, link
// access, invite, republish and unpublish. The fixture joins a real store and view model to fakes,
// so an action leaves a pending call in the service fake and the test then plays its result. Each
// result is followed into the store's order, the per-gallery errors, the busy state and the alerts
// shown. This helper reduces a list to its IDs, which makes both order and membership visible in
// one comparison.
std::vector<std::string> ids(const std::vector<PublishedGalleryEntry>& entries) {
    std::vector<std::string> out;
    for (const auto& e : entries) out.push_back(e.id);
    return out;
}

class PublishedGalleriesModel : public ::testing::Test {
protected:
    void SetUp() override { makeModel(std::make_shared<test::FakeSharingPublishService>()); }

    // Builds the model again around another service while store, alerts and pasteboard stay the
    // same. The cast leaves sharing null when the service has no share operations, so tests that
    // pass a plain fake must not touch it.
    void makeModel(std::shared_ptr<test::FakePublishService> service) {
        fake = service;
        sharing = std::dynamic_pointer_cast<test::FakeSharingPublishService>(service);
        // Copied text lands in pasteboard through the callback, so no system clipboard is
        // involved.
        model = PublishedGalleriesViewModel::make(store, service,
                                                  {alerts, [this](const std::string& text) { pasteboard.push_back(text); }});
        model->window = window;
    }
    // Newest first: the share on top.
    void fill() {
        // A newly added gallery goes to the front of the store, so adding L, W, S gives the order
        // S, W, L that the tests expect.
        store->upsert(legacy);
        store->upsert(web);
        store->upsert(share);
    }

    // The members with initializers are built before SetUp runs, so makeModel can already use the
    // store, alerts and window.
    std::shared_ptr<PublishedGalleryStore> store = std::make_shared<PublishedGalleryStore>(std::nullopt);
    std::shared_ptr<test::FakeAlertPresenter> alerts = std::make_shared<test::FakeAlertPresenter>();
    std::shared_ptr<test::FakeAlertWindow> window = std::make_shared<test::FakeAlertWindow>();
    std::vector<std::string> pasteboard;
    std::shared_ptr<test::FakePublishService> fake;
    std::shared_ptr<test::FakeSharingPublishService> sharing;
    std::shared_ptr<PublishedGalleriesViewModel> model;

    // The share is recorded as open to anyone with the link, so asking for that access again
    // counts as no change, while invitedOnly is a real one.
    PublishedGalleryEntry share = galleryEntry("S", GalleryKind::iCloudShare, Access::anyoneWithLink, 1);
    PublishedGalleryEntry web = galleryEntry("W", GalleryKind::publicWeb, std::nullopt, 0);
    PublishedGalleryEntry legacy = galleryEntry("L", GalleryKind::webLink, std::nullopt, 25);
};

// Compares whole alerts against literal texts, so any change of wording, button order or button
// flags must be made here too. The photo counts 1 and 0 cover the singular and the plural inside
// the sentences.
TEST(PublishedGalleriesAlerts, TitlesMessagesAndButtonsOfEveryAlert) {
    namespace a = publishedGalleriesAlerts;
    const auto share = galleryEntry("S", GalleryKind::iCloudShare, Access::anyoneWithLink, 1);
    const auto web = galleryEntry("W", GalleryKind::publicWeb, std::nullopt, 0);
    const auto legacy = galleryEntry("L", GalleryKind::webLink, std::nullopt, 1);
    const Button ok{"OK"};
    // Confirmations set the third value on Cancel, while the invite alert has a plain Cancel.
    // Unpublish and Remove from List set the second value instead.
    const Button cancelOnReturn{"Cancel", false, true};
    // Both unpublish messages end with this text; only the sentence about where the gallery is
    // removed from differs between web galleries and shares.
    const std::string unpublishEnd = "Anyone with the link will no longer be able to open it. This can't be undone.";
    struct Case {
        Alert alert;
        Alert::Style style;
        std::string title;
        std::string message;
        std::vector<Button> buttons;
    };
    const Case cases[] = {
        {a::linkAccessFailed(share, "Boom."), Alert::Style::informational, "Couldn't change who can open “Gallery S”",
         "Boom.", {ok}},
        {a::invite(share), Alert::Style::informational, "Invite someone to “Gallery S”",
         "Type the email address or phone number of their account on the cloud store set in cloud.json. They'll be "
         "able to open the gallery in Vantrel — view only.",
         {Button{"Invite"}, Button{"Cancel"}}},
        {a::invited(share, "Anna Rossi"), Alert::Style::informational, "Invited Anna Rossi",
         "They'll find “Gallery S” in Vantrel once they open the link.", {ok}},
        {a::inviteFailed("bea@example.com", "The cloud store doesn't know an account for “bea@example.com”."),
         Alert::Style::informational, "Couldn't invite bea@example.com",
         "The cloud store doesn't know an account for “bea@example.com”.", {ok}},
        {a::republishConfirmation(legacy), Alert::Style::informational, "Republish “Gallery L” as a cloud share?",
         "Its 1 photo will be downloaded from the old public copy and uploaded again as a cloud share, then the "
         "public copy is removed.\n\nThe link CHANGES: the old one stops working, so anyone you already sent it to "
         "will need the new one.",
         {Button{"Republish"}, cancelOnReturn}},
        {a::republishFailed(legacy, "Publishing was cancelled."), Alert::Style::informational,
         "Couldn't republish “Gallery L”",
         "Publishing was cancelled.\n\nThe gallery is unchanged: the old link still works.", {ok}},
        {a::republishedOldCopyRemoved(legacy), Alert::Style::informational, "“Gallery L” is now a cloud share",
         "The new link is in the list. The old web link no longer works.", {ok}},
        {a::republishedOldCopyStillOnline(legacy, "Server busy."), Alert::Style::informational,
         "“Gallery L” is now a cloud share",
         "The old public gallery couldn't be removed (Server busy.) and is still online. It stays in this list so you "
         "can try “Unpublish…” again.",
         {ok}},
        {a::unpublishConfirmation(web), Alert::Style::warning, "Unpublish “Gallery W”?",
         "The gallery and its 0 photos will be removed from the public site. " + unpublishEnd,
         {Button{"Unpublish", true, false}, cancelOnReturn}},
        {a::unpublishConfirmation(share), Alert::Style::warning, "Unpublish “Gallery S”?",
         "The gallery and its 1 photo will be removed from the cloud store, including for anyone who already opened the "
         "share. " + unpublishEnd,
         {Button{"Unpublish", true, false}, cancelOnReturn}},
        {a::unpublishFailed(share, "Sign in to the cloud store to publish galleries."), Alert::Style::warning,
         "Couldn't unpublish “Gallery S”",
         "Sign in to the cloud store to publish galleries.\n\nThe gallery is still online and stays in this list so you can "
         "try again. “Remove from List Only” forgets it here without taking it offline.",
         {ok, Button{"Remove from List Only"}}},
        {a::removeFromListConfirmation(web), Alert::Style::warning, "Remove “Gallery W” from this list only?",
         "The gallery stays online and anyone with the link can still open it. You will no longer be able to "
         "unpublish it from Vantrel; only the administrator of the cloud store set in cloud.json can still delete "
         "it.\n\nLink: "
         "https://galleries.test/gallery/?g=W",
         {Button{"Remove from List", true, false}, cancelOnReturn}},
    };
    for (const Case& c : cases) {
        // Adds the expected title to a failure, which tells the table rows apart.
        SCOPED_TRACE(c.title);
        EXPECT_EQ(c.alert.style, c.style);
        EXPECT_EQ(c.alert.title, c.title);
        EXPECT_EQ(c.alert.message, c.message);
        EXPECT_EQ(c.alert.buttons, c.buttons);
    }
    // The table does not compare text fields, so the one of the invite alert is checked here. The
    // assertion has to come first, because the next line dereferences the optional.
    const auto invite = a::invite(share);
    ASSERT_TRUE(invite.textField);
    EXPECT_EQ(*invite.textField, (Alert::TextField{260, 24, "name@example.com"}));
    // A legacy web link is a web gallery too.
    EXPECT_TRUE(a::unpublishConfirmation(legacy).message.starts_with(
        "The gallery and its 1 photo will be removed from the public site. Anyone"));
}

// Covers the small text builders used by the list. Zero takes the plural for photos and galleries
// alike, and large counts are written without a thousands separator.
TEST(PublishedGalleriesTexts, PhotoPhraseSizeFooterAndBadges) {
    EXPECT_EQ(publishedGalleryPhotoPhrase(1), "1 photo");
    EXPECT_EQ(publishedGalleryPhotoPhrase(0), "0 photos");
    EXPECT_EQ(publishedGalleryPhotoPhrase(1234), "1234 photos");
    EXPECT_EQ(publishedGallerySizeText(PublishSizeOption::web), "Web 2048 px");
    EXPECT_EQ(publishedGallerySizeText(PublishSizeOption::fullRes), "Full resolution");
    EXPECT_EQ(publishedGallerySizeText(PublishSizeOption::original), "Original files");
    EXPECT_EQ(publishedGalleriesFooterText(1), "1 gallery");
    EXPECT_EQ(publishedGalleriesFooterText(2), "2 galleries");
    EXPECT_EQ(publishedGalleriesFooterText(0), "0 galleries");
    // The entry builder sets no size, so the middle part shows the default web size. The date part
    // is built with the same function and locale, which keeps the comparison independent of the
    // local time zone.
    EXPECT_EQ(publishedGalleryDetailsLine(galleryEntry("A", GalleryKind::publicWeb, std::nullopt, 1), "en_US"),
              "1 photo · Web 2048 px · " + publishedGalleryDateText(galleryEntry("A", GalleryKind::publicWeb).createdAt, "en_US"));
    // Abbreviated date and short time, in local time.
    const std::string date = publishedGalleryDateText(galleryEntry("A", GalleryKind::publicWeb).createdAt, "en_US");
    // Only the day is compared because the clock part depends on the time zone. 09:03 UTC is still
    // May 1 anywhere from UTC-9 to UTC+14.
    EXPECT_TRUE(date.starts_with("May 1, 2024")) << date;

    using Tint = PublishedGalleryBadge::Tint;
    struct Case {
        GalleryKind kind;
        std::optional<Access> access;
        std::optional<PublishedGalleryBadge> badge;
    };
    // A legacy web link keeps its badge whatever access is recorded. A share gets a badge only
    // when it is limited to invited people; open or unknown access shows none.
    const Case cases[] = {
        {GalleryKind::webLink, std::nullopt, PublishedGalleryBadge{"web link (legacy)", Tint::secondary}},
        {GalleryKind::webLink, Access::invitedOnly, PublishedGalleryBadge{"web link (legacy)", Tint::secondary}},
        {GalleryKind::publicWeb, std::nullopt, PublishedGalleryBadge{"public web page", Tint::orange}},
        {GalleryKind::iCloudShare, Access::invitedOnly, PublishedGalleryBadge{"invited only", Tint::orange}},
        {GalleryKind::iCloudShare, Access::anyoneWithLink, std::nullopt},
        {GalleryKind::iCloudShare, std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(publishedGalleryBadge(galleryEntry("X", c.kind, c.access)), c.badge);
}

// The mark must follow the latest copy, so the timer of an earlier copy may not clear it. The
// copies happen at 0 and 1.0 s, which puts their ends at 1.5 and 2.5 s.
TEST_F(PublishedGalleriesModel, TheCopiedMarkClearsOneAndAHalfSecondsAfterTheLatestCopy) {
    test::ManualClockScope clock;
    model->copyLink(share);
    clock.advance(1.0);
    model->copyLink(web);
    EXPECT_EQ(pasteboard, (std::vector<std::string>{share.link, web.link}));
    EXPECT_EQ(model->copiedID.get(), "W");
    clock.advance(0.6);  // the first copy's 1.5 s are over
    // At 1.6 s the end of the first copy has passed, and W must survive it.
    EXPECT_EQ(model->copiedID.get(), "W");
    clock.advance(0.95);
    // The clock now stands at 2.55 s, just past the end of the second copy.
    EXPECT_EQ(model->copiedID.get(), std::nullopt);
}

// Follows a link access change through its skipped, successful and failed outcomes. The service is
// asked only for shares, and only when the access differs or is unknown.
TEST_F(PublishedGalleriesModel, LinkAccessCallsOnlyForAChangeAndReplacesTheEntryWhereItStands) {
    fill();
    model->errors.set({{"S", "Earlier failure."}});
    model->setLinkAccess(Access::anyoneWithLink, share);  // already recorded
    model->setLinkAccess(Access::invitedOnly, web);        // not a share
    EXPECT_EQ(sharing->shareCallCount(), 0u);
    // A skipped request leaves the old error too, since errors are cleared only when a call really
    // starts.
    EXPECT_EQ(model->errors->at("S"), "Earlier failure.");

    model->setLinkAccess(Access::invitedOnly, share);
    ASSERT_EQ(sharing->accessCalls.size(), 1u);
    EXPECT_FALSE(model->errors->count("S"));
    // An access change in flight does not make the gallery busy, unlike unpublishing or
    // republishing.
    EXPECT_FALSE(model->isBusy(share));
    auto updated = share;
    updated.linkAccess = Access::invitedOnly;
    // Adding a known gallery again moves it to the front, so the order turns from S, W, L into W,
    // S, L while the access call is pending.
    store->upsert(web);  // the share is no longer first
    sharing->accessCalls[0].completion(updated);
    // The result replaces the share in second place. Storing it with upsert would have moved S
    // back to the front.
    EXPECT_EQ(ids(store->entries.get()), (std::vector<std::string>{"W", "S", "L"}));
    EXPECT_EQ(store->entries->at(1).linkAccess, Access::invitedOnly);
    EXPECT_TRUE(alerts->shown.empty());

    // No recorded access always asks the service.
    auto unknown = share;
    unknown.linkAccess = std::nullopt;
    model->setLinkAccess(Access::anyoneWithLink, unknown);
    ASSERT_EQ(sharing->accessCalls.size(), 2u);
    // A failure shows up twice: as the error kept for the gallery and as an alert.
    sharing->accessCalls[1].completion(PublishError::notSignedIn());
    EXPECT_EQ(model->errors->at("S"), "Sign in to the cloud store to publish galleries.");
    EXPECT_EQ(alerts->last().alert.title, "Couldn't change who can open “Gallery S”");
    EXPECT_TRUE(alerts->last().asSheet);
}

// Store changes must not depend on the model being alive, because the service may finish after the
// window is gone. Three operations are left pending, then the model is dropped and each result is
// played.
TEST_F(PublishedGalleriesModel, ResultsAfterTheWindowClosedChangeTheListButShowNothing) {
    fill();
    model->setLinkAccess(Access::invitedOnly, share);
    model->startUnpublish(web);
    model->startRepublishAsShare(legacy);
    // Drops the fixture's model while the service fake still holds the callbacks, which stands for
    // closing the window.
    model.reset();

    auto updated = share;
    updated.linkAccess = Access::invitedOnly;
    sharing->accessCalls[0].completion(updated);
    EXPECT_EQ(store->entries->front().linkAccess, Access::invitedOnly);

    // With nobody left to see an alert, the log is the only trace of the failure, so its full line
    // is checked.
    const auto lines = test::bufferedLogLines([&] { fake->unpublishCompletions[0](PublishError::network()); });
    EXPECT_NE(std::find(lines.begin(), lines.end(),
                        "⚠️ UNPUBLISH: “Gallery W” failed with the window closed — it stays in the list: Couldn't reach the "
                        "server. Check the connection and try again."),
              lines.end());
    // A failed unpublish keeps W, since the gallery is still online.
    EXPECT_EQ(ids(store->entries.get()), (std::vector<std::string>{"S", "W", "L"}));

    auto fresh = galleryEntry("N", GalleryKind::iCloudShare, Access::anyoneWithLink);
    // Late progress has no model to update and must simply do nothing.
    sharing->migrateCalls[0].progress("Downloading 10 of 25…");
    sharing->migrateCalls[0].completion(RepublishResult{fresh, std::nullopt});
    // The new share goes to the front and the legacy entry leaves, because the result reports no
    // trouble with removing the old copy.
    EXPECT_EQ(ids(store->entries.get()), (std::vector<std::string>{"N", "S", "W"}));
    EXPECT_TRUE(alerts->shown.empty());
}

// Runs one invite alert through blank, cancelled and valid answers, then a second one through a
// failure. Only a valid answer may reach the service.
TEST_F(PublishedGalleriesModel, InvitingTrimsTheAddressAndSendsNothingForABlankOne) {
    fill();
    // A web gallery has no one to invite, so not even the question appears.
    model->invite(web);
    EXPECT_TRUE(alerts->shown.empty());
    model->invite(share);
    ASSERT_TRUE(alerts->last().alert.textField);
    alerts->answer("Invite", "  \n\t ");
    // The blank answer showed no new alert, so this still answers the same invite alert. The
    // address given along with Cancel must be ignored.
    alerts->answer("Cancel", "anna@example.com");
    EXPECT_TRUE(sharing->inviteCalls.empty());

    model->errors.set({{"S", "Earlier failure."}});
    // Whitespace is trimmed at both ends, including the newline, before the address is sent.
    alerts->answer("Invite", " anna@example.com\n");
    ASSERT_EQ(sharing->inviteCalls.size(), 1u);
    EXPECT_EQ(sharing->inviteCalls[0].address, "anna@example.com");
    // A pending invitation does not block other actions on the gallery.
    EXPECT_FALSE(model->isBusy(share));
    sharing->inviteCalls[0].completion(std::string("Anna Rossi"));
    EXPECT_EQ(alerts->last().alert.title, "Invited Anna Rossi");

    model->invite(share);
    // Only the outer whitespace goes; the spaces inside the number stay, as the title of the
    // failure alert shows.
    alerts->answer("Invite", "+39 333 000\n");
    sharing->inviteCalls[1].completion(PublishError::underlying("The cloud store doesn't know an account for “+39 333 000”."));
    EXPECT_EQ(alerts->last().alert.title, "Couldn't invite +39 333 000");
    EXPECT_EQ(alerts->last().alert.message, "The cloud store doesn't know an account for “+39 333 000”.");
    EXPECT_EQ(model->errors->at("S"), "Earlier failure.");  // an invitation leaves errors alone
}

// Republishing has three endings: the old copy stays online, the whole attempt fails, or the old
// copy is removed. The legacy entry may leave the list only in the last one, as it is what lets
// the user try again.
TEST_F(PublishedGalleriesModel, ARepublishWhoseOldCopyStaysOnlineKeepsBothGalleries) {
    fill();
    model->confirmRepublishAsShare(share);  // only legacy web links
    EXPECT_TRUE(alerts->shown.empty());
    model->errors.set({{"L", "Earlier failure."}});
    model->confirmRepublishAsShare(legacy);
    alerts->answer("Republish");
    ASSERT_EQ(sharing->migrateCalls.size(), 1u);
    // This text fills the row until the service reports its first progress.
    EXPECT_EQ(model->republishing->at("L"), "Starting…");
    // Starting a republish clears the error of an earlier attempt.
    EXPECT_FALSE(model->errors->count("L"));
    EXPECT_TRUE(model->isBusy(legacy));
    sharing->migrateCalls[0].progress("Downloading 10 of 25…");
    EXPECT_EQ(model->republishing->at("L"), "Downloading 10 of 25…");

    auto fresh = galleryEntry("N", GalleryKind::iCloudShare, Access::anyoneWithLink);
    // A result with an error text is still a success for the new share; the text only says why the
    // old copy could not be removed.
    sharing->migrateCalls[0].completion(RepublishResult{fresh, std::string("Server busy.")});
    EXPECT_TRUE(model->republishing->empty());
    // The new gallery is added in front and L stays, so both are listed. L can then be unpublished
    // or republished again.
    EXPECT_EQ(ids(store->entries.get()), (std::vector<std::string>{"N", "S", "W", "L"}));
    EXPECT_EQ(model->errors->at("L"), "Server busy.");
    EXPECT_TRUE(alerts->last().alert.message.starts_with("The old public gallery couldn't be removed (Server busy.)"));

    // The second try removes the old copy; a failure leaves the gallery as it was.
    model->startRepublishAsShare(legacy);
    sharing->migrateCalls[1].completion(PublishError::cancelled());
    EXPECT_EQ(model->errors->at("L"), "Publishing was cancelled.");
    EXPECT_EQ(alerts->last().alert.title, "Couldn't republish “Gallery L”");
    model->startRepublishAsShare(legacy);
    sharing->migrateCalls[2].completion(RepublishResult{fresh, std::nullopt});
    // The result carries the same N as before, which replaces the stored one instead of being
    // listed twice, and L is now gone.
    EXPECT_EQ(ids(store->entries.get()), (std::vector<std::string>{"N", "S", "W"}));
    EXPECT_EQ(alerts->last().alert.message, "The new link is in the list. The old web link no longer works.");
}

// Takes one gallery through a successful unpublish and another through a failure that ends in
// forgetting it locally. The service must be asked once for each, and only after the user agreed
// or the unpublish was started directly.
TEST_F(PublishedGalleriesModel, UnpublishRemovesOnSuccessAndOffersRemoveFromListOnlyAfterAFailure) {
    fill();
    const auto lines = test::bufferedLogLines([&] {
        model->confirmUnpublish(web);
        alerts->answer("Cancel");
        EXPECT_TRUE(fake->unpublished.empty());
        model->confirmUnpublish(web);
        alerts->answer("Unpublish");
    });
    EXPECT_NE(std::find(lines.begin(), lines.end(), "🗑️ UNPUBLISH: asked for “Gallery W” (W, 0 photos)"),
              lines.end());
    // The ID stays in this set from the start of the call until its result arrives.
    EXPECT_EQ(model->unpublishingIDs.get(), (std::set<std::string>{"W"}));
    model->confirmUnpublish(web);  // refused while in flight
    // Two alerts came from the cancelled and the accepted confirmation; the refused call adds
    // none.
    EXPECT_EQ(alerts->shown.size(), 2u);
    // A default Result is the success case, as there is no value to return.
    fake->unpublishCompletions[0](Result<void, PublishError>{});
    EXPECT_TRUE(model->unpublishingIDs->empty());
    EXPECT_EQ(ids(store->entries.get()), (std::vector<std::string>{"S", "L"}));

    model->startUnpublish(share);
    fake->unpublishCompletions[1](PublishError::quotaExceeded());
    EXPECT_EQ(model->errors->at("S"), "Not enough online storage to publish this gallery.");
    EXPECT_EQ(alerts->last().alert.title, "Couldn't unpublish “Gallery S”");
    // Failure leaves S in the list, because forgetting it would take away the way to try again.
    EXPECT_EQ(ids(store->entries.get()), (std::vector<std::string>{"S", "L"}));
    const std::size_t before = alerts->shown.size();
    // The failure alert already explained the choice, so its button removes the entry at once,
    // without the confirmation that removeFromListOnly shows otherwise.
    const auto forgotten = test::bufferedLogLines([&] { alerts->answer("Remove from List Only"); });
    EXPECT_EQ(alerts->shown.size(), before);  // no second question
    EXPECT_EQ(ids(store->entries.get()), (std::vector<std::string>{"L"}));
    EXPECT_FALSE(model->errors->count("S"));
    EXPECT_NE(std::find(forgotten.begin(), forgotten.end(),
                        "🗑️ UNPUBLISH: “Gallery S” (S) taken ONLY off the local list — it stays online"),
              forgotten.end());
    // W appears once although it was asked for several times, and S is not sent again when it is
    // taken off the list.
    EXPECT_EQ(fake->unpublished, (std::vector<std::string>{"W", "S"}));
}

// The second argument tells whether the user has already agreed. With false, the entry leaves only
// after Remove from List is pressed.
TEST_F(PublishedGalleriesModel, RemoveFromListOnlyAsksFirstUnlessConfirmed) {
    fill();
    model->removeFromListOnly(web, false);
    EXPECT_EQ(alerts->last().alert.title, "Remove “Gallery W” from this list only?");
    alerts->answer("Cancel");
    EXPECT_EQ(store->entries->size(), 3u);
    model->removeFromListOnly(web, false);
    alerts->answer("Remove from List");
    EXPECT_EQ(ids(store->entries.get()), (std::vector<std::string>{"S", "L"}));
    // Taking a gallery off the list never reaches the service, so it stays online.
    EXPECT_TRUE(fake->unpublished.empty());
}

// Makes the share busy with an unpublish and the legacy gallery busy with a republish, then tries
// the remaining actions. Refusals are silent: no service call, no alert and no change to the list.
TEST_F(PublishedGalleriesModel, ABusyGalleryRefusesEveryOtherAction) {
    fill();
    model->startUnpublish(share);
    model->startRepublishAsShare(legacy);
    model->setLinkAccess(Access::invitedOnly, share);
    model->invite(share);
    // True skips the question, so only the busy check can stop these two removals.
    model->removeFromListOnly(share, true);
    model->removeFromListOnly(legacy, true);
    model->confirmRepublishAsShare(legacy);
    EXPECT_EQ(sharing->shareCallCount(), 1u);  // the republish itself
    EXPECT_TRUE(alerts->shown.empty());
    EXPECT_EQ(store->entries->size(), 3u);
    // Unpublish is refused only while an unpublish runs.
    model->confirmUnpublish(legacy);
    // L is being republished, not unpublished, so the question still appears, and it is the only
    // alert of the test.
    EXPECT_EQ(alerts->titles(), (std::vector<std::string>{"Unpublish “Gallery L”?"}));
}

// The plain fake offers no share operations, so the cast in makeModel leaves sharing null and this
// test looks only at fake, the alerts and the model.
TEST_F(PublishedGalleriesModel, WithoutShareOperationsOnlyCopyAndUnpublishAct) {
    makeModel(std::make_shared<test::FakePublishService>());
    fill();
    EXPECT_FALSE(model->hasShareOperations());
    model->setLinkAccess(Access::invitedOnly, share);
    model->invite(share);
    model->confirmRepublishAsShare(legacy);
    // Skips the confirmation, which shows that the start itself checks for share operations; no
    // progress row may be left behind.
    model->startRepublishAsShare(legacy);
    EXPECT_TRUE(alerts->shown.empty());
    EXPECT_TRUE(model->republishing->empty());
    model->confirmUnpublish(legacy);
    alerts->answer("Unpublish");
    EXPECT_EQ(fake->unpublished, (std::vector<std::string>{"L"}));
}

// An alert attaches to the window only if there is one and it is visible. The three calls cover a
// visible window, a hidden one and none at all, and the alert must be shown in each case.
TEST_F(PublishedGalleriesModel, AlertsAreSheetsOnlyWhileTheWindowIsVisible) {
    model->showAlert("A", "B");
    window->visible = false;
    model->showAlert("C", "D");
    model->window.reset();
    model->showAlert("E", "F");
    ASSERT_EQ(alerts->shown.size(), 3u);
    EXPECT_TRUE(alerts->shown[0].asSheet);
    EXPECT_FALSE(alerts->shown[1].asSheet);
    EXPECT_FALSE(alerts->shown[2].asSheet);
    EXPECT_EQ(alerts->shown[0].alert.buttons, (std::vector<Button>{Button{"OK"}}));
}

}  // namespace
}  // namespace vt
