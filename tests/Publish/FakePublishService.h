// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Publish/Service/PublishService.h"

#include <optional>
#include <string>
#include <vector>

namespace vt::test {

// Keeps the calls and their callbacks so a test decides when and how each one answers.
// Without share operations: the service as a window might hold it.
class FakePublishService : public PublishService {
public:
    // The arguments of one publish call, filled by position in publish(), so the order of the
    // members has to follow that braced list. The callbacks stay stored after they ran, so a test
    // can report progress several times for one call.
    struct PublishCall {
        std::string title;
        std::vector<std::filesystem::path> urls;
        PublishSizeOption size;
        PublishLinkAccess linkAccess;
        PublishDestination destination;
        Progress progress;
        Completion completion;
    };

    std::vector<AccountCompletion> accountChecks;
    std::vector<PublishCall> publishes;
    int cancels = 0;

    void checkAccount(AccountCompletion completion) override { accountChecks.push_back(std::move(completion)); }
    void publish(std::string title, std::vector<std::filesystem::path> urls, PublishSizeOption size,
                 PublishLinkAccess linkAccess, PublishDestination destination, Progress progress,
                 Completion completion) override {
        publishes.push_back({std::move(title), std::move(urls), size, linkAccess, destination, std::move(progress),
                             std::move(completion)});
    }
    void cancel() override { ++cancels; }
    // Stays false even while publishes wait for their answer, so a caller can't learn from it that
    // one is pending.
    bool isPublishing() const override { return false; }
    void unpublish(PublishedGalleryEntry entry, UnpublishCompletion completion) override {
        // Both lists grow together: the id at index i belongs to the completion at index i.
        unpublished.push_back(entry.id);
        unpublishCompletions.push_back(std::move(completion));
    }

    std::vector<std::string> unpublished;
    std::vector<UnpublishCompletion> unpublishCompletions;

    // Answers the last account check.
    void answerAccount(Result<void, PublishError> result) {
        // Copied out first, because the callback may start another account check, and that
        // push_back could move the stored callbacks while this one runs. A check must have been
        // made before, as back() needs a non-empty list.
        auto completion = accountChecks.back();
        completion(result);
    }
    void progress(std::size_t index, PublishPhase phase) { publishes.back().progress(index, std::move(phase)); }
    void complete(Result<PublishedGalleryEntry, PublishError> result) {
        // Copied for the same reason as in answerAccount: a completion that publishes again may
        // reallocate the list it is stored in.
        auto completion = publishes.back().completion;
        completion(std::move(result));
    }
};

inline PublishedGalleryEntry sampleGalleryEntry(PublishedGalleryKind kind = PublishedGalleryKind::publicWeb) {
    PublishedGalleryEntry entry;
    entry.id = "G1";
    entry.title = "Trip";
    entry.photoCount = 3;
    entry.link = "https://gallery.example/g/G1";
    entry.kind = kind;
    return entry;
}

}  // namespace vt::test
