// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "FakePublishService.h"
#include "Platform/Foundation/ISO8601.h"
#include "Publish/Galleries/PublishedGalleriesAlert.h"
#include "Publish/Service/PublishService.h"
#include "Publish/Service/PublishShareOperations.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace vt::test {

// Stands in for the publish service, the alert presenter and the alert window so that gallery code
// can be tested without a cloud or a screen. Share requests are queued with their callbacks and
// nothing completes by itself: a test picks a queued call and runs its completion with the result
// it wants to play. Alerts work the same way, as each one is stored with its answer callback until
// the test presses a button by title. The entry builder at the end supplies galleries whose fields
// follow from an ID and a kind, so expected texts can be written out literally.
class FakeSharingPublishService final : public FakePublishService, public PublishShareOperations {
public:
    struct AccessCall {
        PublishLinkAccess access;
        PublishedGalleryEntry entry;
        EntryCompletion completion;
    };
    struct InviteCall {
        std::string address;
        std::string galleryID;
        NameCompletion completion;
    };
    struct MigrateCall {
        PublishedGalleryEntry entry;
        MigrationProgress progress;
        MigrationCompletion completion;
    };

    void setLinkAccess(PublishLinkAccess access, PublishedGalleryEntry entry, EntryCompletion completion) override {
        accessCalls.push_back({access, std::move(entry), std::move(completion)});
    }
    void invite(std::string address, PublishedGalleryEntry entry, NameCompletion completion) override {
        // Only the ID of the gallery is kept, unlike the other two calls, which store the whole
        // entry.
        inviteCalls.push_back({std::move(address), entry.id, std::move(completion)});
    }
    void migrateToShare(PublishedGalleryEntry entry, MigrationProgress progress, MigrationCompletion completion) override {
        migrateCalls.push_back({std::move(entry), std::move(progress), std::move(completion)});
    }

    std::size_t shareCallCount() const { return accessCalls.size() + inviteCalls.size() + migrateCalls.size(); }

    std::vector<AccessCall> accessCalls;
    std::vector<InviteCall> inviteCalls;
    std::vector<MigrateCall> migrateCalls;
};

// Keeps every alert with the window it attached to; a test answers the latest one.
class FakeAlertPresenter final : public PublishedGalleriesAlertPresenter {
public:
    struct Shown {
        PublishedGalleriesAlert alert;
        bool asSheet = false;
        Answer answer;
    };

    void present(const PublishedGalleriesAlert& alert, PublishedGalleriesAlertWindow* sheetWindow,
                 Answer answer) override {
        // The window is reduced to whether there was one, since a null sheetWindow means the alert
        // stands alone.
        shown.push_back({alert, sheetWindow != nullptr, std::move(answer)});
    }
    const Shown& last() const { return shown.back(); }
    std::vector<std::string> titles() const {
        std::vector<std::string> out;
        for (const auto& s : shown) out.push_back(s.alert.title);
        return out;
    }
    // Answers the latest alert with its button of this title.
    void answer(const std::string& button, const std::string& fieldText = {}) {
        // This is a copy because the callback may present another alert, which grows shown and can
        // move its elements. At least one alert must have been shown. Answering does not remove
        // the alert, so it can be answered again.
        const Shown current = shown.back();
        for (std::size_t i = 0; i < current.alert.buttons.size(); ++i)
            if (current.alert.buttons[i].title == button) {
                // The callback gets the button's position, so the first button with a matching
                // title wins.
                current.answer(i, fieldText);
                return;
            }
        ADD_FAILURE() << "no button " << button << " in " << current.alert.title;
    }

    std::vector<Shown> shown;
};

class FakeAlertWindow final : public PublishedGalleriesAlertWindow {
public:
    bool isVisible() const override { return visible; }
    bool visible = true;
};

inline PublishedGalleryEntry galleryEntry(const std::string& id, PublishedGalleryKind kind,
                                          std::optional<PublishLinkAccess> access = std::nullopt,
                                          std::int64_t photoCount = 3) {
    PublishedGalleryEntry entry;
    entry.id = id;
    entry.title = "Gallery " + id;
    entry.photoCount = photoCount;
    // The fixed time lets tests compare dates exactly.
    entry.createdAt = *platform::parseISO8601("2024-05-01T09:03:04Z");
    entry.kind = kind;
    entry.linkAccess = access;
    entry.link = kind == PublishedGalleryKind::iCloudShare ? "https://share.test/s/" + id
                                                           : "https://galleries.test/gallery/?g=" + id;
    // Only shares get a zone name; web galleries leave it absent.
    if (kind == PublishedGalleryKind::iCloudShare) entry.zoneName = "VTGallery-" + id;
    return entry;
}

}  // namespace vt::test
