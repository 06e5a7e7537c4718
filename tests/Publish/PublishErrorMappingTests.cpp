// SPDX-License-Identifier: GPL-3.0-or-later
#include "Publish/Service/GalleryTitle.h"
#include "Publish/Service/PublishErrorMapping.h"

#include <gtest/gtest.h>

namespace vt {
namespace {

using cloud::CloudError;
using cloud::ErrorCode;
using namespace PublishErrorMapping;

// Checks how failures from the cloud layer turn into the errors and texts shown to users, and how
// a gallery title is cleaned up. withRetry() and partial() build the two kinds of cloud error that
// carry more than a code: a waiting time, or one error per record name. A table drives mapError
// through single errors and partial failures, then the same partial errors are asked about one
// record at a time and about whether the records are gone. The title test works on UTF-8 text and
// measures its limit in visible characters rather than bytes.
CloudError withRetry(ErrorCode code, double seconds) {
    CloudError error(code);
    error.retryAfterSeconds = seconds;
    return error;
}

// std::map keeps the items in key order, which settles what the last error is in the table below:
// B comes after A.
CloudError partial(std::map<std::string, CloudError> items) {
    CloudError error(ErrorCode::partialFailure, "some items failed");
    error.partialErrors = std::move(items);
    return error;
}

TEST(PublishErrorMapping, MapsEveryKindOfErrorToWhatUsersSee) {
    const CloudError serverChanged(ErrorCode::serverRecordChanged, "changed meanwhile");
    // PublishFailure takes a PublishError, a TaskCancellation, a CloudError or a
    // PublishServiceError, so one table covers them all. The 22s in the row names are
    // batchRequestFailed items, caught up in the failure of another. They give way to a real
    // cause, so C's quota error wins over A, B and D.
    struct Case {
        const char* name;
        PublishFailure failure;
        PublishError expected;
    } cases[] = {
        {"publish error unchanged", PublishError::quotaExceeded(), PublishError::quotaExceeded()},
        {"stopped wait", TaskCancellation{}, PublishError::cancelled()},
        {"network unavailable", CloudError(ErrorCode::networkUnavailable), PublishError::network()},
        {"network failure with wait", withRetry(ErrorCode::networkFailure, 4), PublishError::network(4.0)},
        {"service unavailable", CloudError(ErrorCode::serviceUnavailable), PublishError::network()},
        {"rate limited", withRetry(ErrorCode::requestRateLimited, 12.4), PublishError::network(12.4)},
        {"zone busy", CloudError(ErrorCode::zoneBusy), PublishError::network()},
        {"not authenticated", CloudError(ErrorCode::notAuthenticated), PublishError::notSignedIn()},
        {"operation cancelled", CloudError(ErrorCode::operationCancelled), PublishError::cancelled()},
        {"quota", CloudError(ErrorCode::quotaExceeded), PublishError::quotaExceeded()},
        {"other code", serverChanged, PublishError::underlying("changed meanwhile")},
        {"service error", PublishServiceError::busy(),
         PublishError::underlying("Another gallery is being published. Wait for it to finish.")},
        {"partial: 22s and one 25",
         partial({{"A", CloudError(ErrorCode::batchRequestFailed)}, {"B", CloudError(ErrorCode::batchRequestFailed)},
                  {"C", CloudError(ErrorCode::quotaExceeded)}, {"D", CloudError(ErrorCode::batchRequestFailed)}}),
         PublishError::quotaExceeded()},
        {"partial: only 22s maps the last",
         partial({{"A", CloudError(ErrorCode::batchRequestFailed)}, {"B", CloudError(ErrorCode::batchRequestFailed, "last")}}),
         PublishError::underlying("last")},
        {"partial without items", partial({}), PublishError::underlying("some items failed")},
    };
    for (const auto& c : cases) EXPECT_EQ(mapError(c.failure), c.expected) << c.name;
}

TEST(PublishErrorMapping, ItemTextsAndGoneRecords) {
    const auto failure = PublishFailure(partial({{"A", CloudError(ErrorCode::batchRequestFailed)},
                                                 {"B", CloudError(ErrorCode::quotaExceeded)}}));
    EXPECT_EQ(itemErrorText(cloud::RecordID("B"), failure), PublishError::quotaExceeded().errorDescription());
    EXPECT_EQ(itemErrorText(cloud::RecordID("A"), failure), std::nullopt);  // only caught up in the batch
    EXPECT_EQ(itemErrorText(cloud::RecordID("Z"), failure), std::nullopt);
    // A failure that isn't partial holds no errors for single records, so there is no text for B
    // either.
    EXPECT_EQ(itemErrorText(cloud::RecordID("B"), PublishFailure(PublishError::cancelled())), std::nullopt);

    EXPECT_TRUE(isRecordGone(PublishFailure(CloudError(ErrorCode::unknownItem))));
    EXPECT_TRUE(isRecordGone(PublishFailure(partial({{"A", CloudError(ErrorCode::unknownItem)}, {"B", CloudError(ErrorCode::unknownItem)}}))));
    // One item that failed for another reason is enough to say no, since nothing shows that record
    // B is gone.
    EXPECT_FALSE(isRecordGone(PublishFailure(partial({{"A", CloudError(ErrorCode::unknownItem)}, {"B", CloudError(ErrorCode::batchRequestFailed)}}))));
    // An empty list must not pass for "all items are gone".
    EXPECT_FALSE(isRecordGone(PublishFailure(partial({}))));
    EXPECT_FALSE(isRecordGone(PublishFailure(PublishError::network())));
}

TEST(GalleryTitle, TrimsFallsBackAndCutsAtUserPerceivedCharacters) {
    EXPECT_EQ(GalleryTitle::galleryTitle("  Summer in Liguria \n"), "Summer in Liguria");
    EXPECT_EQ(GalleryTitle::galleryTitle("   "), "Untitled gallery");
    EXPECT_EQ(GalleryTitle::galleryTitle(""), "Untitled gallery");
    EXPECT_EQ(GalleryTitle::galleryTitle("\t\u3000\n"), "Untitled gallery");  // ideographic space too

    EXPECT_EQ(GalleryTitle::galleryTitle(std::string(250, 'a')), std::string(200, 'a'));
    // "e" + combining acute is one character of two code points; a flag is one of two.
    std::string accented, expected;
    // 250 letters make 500 code points and 750 bytes. The cut keeps 200 letters, that is 600
    // bytes; counting code points would leave only 100 letters.
    for (int i = 0; i < 250; ++i) accented += "e\u0301";
    for (int i = 0; i < 200; ++i) expected += "e\u0301";
    EXPECT_EQ(GalleryTitle::galleryTitle(accented), expected);
    std::string flags;
    // Each flag is two code points of four bytes, so 201 flags take 1608 bytes and the cut must
    // leave 1600. A cut inside a pair would leave half a flag.
    for (int i = 0; i < 201; ++i) flags += "\U0001F1EE\U0001F1F9";
    const std::string cut = GalleryTitle::galleryTitle(flags);
    EXPECT_EQ(cut.size(), flags.size() / 201 * 200);
    // Exactly 200 characters is still within the limit, so nothing is cut.
    EXPECT_EQ(GalleryTitle::galleryTitle(std::string(200, 'b')), std::string(200, 'b'));
}

}  // namespace
}  // namespace vt
