// SPDX-License-Identifier: GPL-3.0-or-later
// A develop change as a visitor of the public page sees it: the photo is published to the
// embedded back end, served by the real gallery server, developed anew and republished.
#include "BackendServers.h"
#include "GalleryServerProcess.h"

#include "Cache/MultiResolutionCache.h"
#include "Cloud/Client/Container.h"
#include "Metadata/Sidecar/XMPWriter.h"
#include "Platform/Dispatch/MainQueue.h"
#include "Platform/Image/ImageSource.h"
#include "Publish/PublishExporter.h"
#include "Publish/Republish/WebRepublisher.h"
#include "Publish/Service/CloudKitPublishService.h"
#include "Publish/Store/PublishedGalleryStore.h"
#include "Publish/WebPublishActivity.h"

#include <gtest/gtest.h>
#include <httplib.h>

namespace vt::gallery::test {
namespace {

namespace fs = std::filesystem;
using cloud::test::EmbeddedServer;

// Gives up after 10000 rounds and returns whether or not the condition came true, so each caller
// has to check the condition again afterwards.
void pumpUntil(const std::function<bool()>& done) {
    for (int round = 0; round < 10000 && !done(); ++round) platform::MainQueue::drain();
}

// The mean of each channel over the whole picture.
std::array<double, 3> meanColour(const std::string& jpeg) {
    // Stays all zero when the bytes can't be opened or decoded. The checks are EXPECT because
    // gtest's ASSERT macros need a function returning void, hence the explicit early returns.
    std::array<double, 3> mean{};
    auto source = platform::ImageSource::fromBytes(jpeg);
    EXPECT_TRUE(source.ok());
    if (!source) return mean;
    auto picture = source->decode();
    EXPECT_TRUE(picture.ok());
    if (!picture) return mean;
    // Used as the step between pixels in a row, so a picture with a fourth channel still lines up
    // while only the first three are summed.
    const int channels = int(picture->format().channels);
    for (int y = 0; y < picture->height(); ++y)
        for (int x = 0; x < picture->width(); ++x)
            for (int c = 0; c < 3; ++c) mean[c] += picture->row(y)[x * channels + c];
    for (auto& m : mean) m /= double(picture->width()) * picture->height();
    return mean;
}

TEST(RepublishThroughGalleryServer, ADevelopChangeGivesTheServedImageANewETagAndNewPixels) {
    // Declared first and therefore destroyed last: the five-second wait below is passed by calls
    // to advance() rather than by sleeping.
    vt::test::ManualClockScope clock;
    EmbeddedServer server;
    vt::test::TempDir home, work;
    auto backend = server.open("alice");
    ASSERT_TRUE(backend);

    // The service as the program builds it, exporting through the develop renderer.
    PublishedGalleryStore store(std::nullopt);
    CloudKitPublishService::Dependencies dependencies;
    dependencies.container = cloud::Container::withBackend(cloud::Container::libraryContainerIdentifier,
                                                           cloud::Environment::development, backend);
    dependencies.accountStatus = [] { return cloud::CloudResult<cloud::AccountStatus>(cloud::AccountStatus::available); };
    dependencies.temporaryDirectory = work.path();
    dependencies.galleryStore = &store;
    // The folder is captured as the lambda's own copy, since the lambda is moved into the service
    // and runs later.
    dependencies.makeExporter = [dir = work.path()] {
        PublishExporter::Renderer renderer;
        // Offers no cached picture, so the pixels have to come from renderForExport.
        renderer.cachedImage = [](const fs::path&, Resolution) { return std::optional<platform::Picture>(); };
        renderer.renderForExport = [](const fs::path& image, int longEdge) {
            return MultiResolutionCache::renderForExport(image, longEdge);
        };
        return std::make_shared<PublishExporter>(renderer, [](std::string) {}, dir);
    };
    auto service = CloudKitPublishService::create(std::move(dependencies));

    const fs::path photo = writeSolidJPEG(work.path() / "photos" / "Lake.jpg", 600, 400, 90, 110, 130);
    ASSERT_FALSE(photo.empty());
    // The outer optional tells "no answer yet" from an answer that is an error; the assertion
    // after the pump tests both layers and prints whichever applies.
    std::optional<Result<PublishedGalleryEntry, PublishError>> published;
    service->publish("Lake", {photo}, PublishSizeOption::web, PublishLinkAccess::anyoneWithLink,
                     PublishDestination::publicWeb, nullptr,
                     [&](Result<PublishedGalleryEntry, PublishError> result) { published = std::move(result); });
    pumpUntil([&] { return published.has_value(); });
    ASSERT_TRUE(published && *published) << (published ? published->error().errorDescription() : "no answer");
    const PublishedGalleryEntry entry = published->value();
    // The service and the republisher point at this same store, so the entry is in place before
    // the develop change is reported.
    store.upsert(entry);
    // Guards the [0] used to build the asset address.
    ASSERT_EQ(entry.photoRecordNames.size(), 1u);

    // The server is given the embedded back end's own root folder, so it reads what the service
    // publishes there, both now and after the republish.
    GalleryServerProcess process(home.path(), R"({"accountFolder": ")" + server.root().string() + R"("})");
    ASSERT_NE(process.port(), 0) << "the gallery server did not start";
    httplib::Client client("127.0.0.1", process.port());
    client.set_connection_timeout(10);
    client.set_read_timeout(30);
    // Built once and used for every request: the republished picture has to appear under the same
    // record name, not under a new one.
    const std::string asset = "/gallery/asset/" + entry.photoRecordNames[0] + "/image?env=development";
    auto before = client.Get(asset);
    ASSERT_TRUE(before);
    ASSERT_EQ(before->status, 200);
    const std::string etagBefore = before->get_header_value("ETag");
    ASSERT_FALSE(etagBefore.empty());

    // Two stops brighter, then the quiet time the republisher waits for.
    XMPMetadata developed;
    // The settings must be created before the arrow accesses below may touch them.
    developed.cameraRawSettings.emplace();
    developed.cameraRawSettings->hasSettings = true;
    developed.cameraRawSettings->exposure2012 = 2.0;
    // The edit goes into a sidecar, and it has to be on disk before the change is reported,
    // because the new rendering is what the last checks measure.
    ASSERT_TRUE(XMPWriter::writeSidecar(developed, photo).ok());

    WebPublishActivity activity;
    WebRepublisher::Services services;
    services.store = &store;
    services.activity = &activity;
    services.assetID = [](const fs::path&) { return std::optional<std::string>(); };
    // Captures by reference, so the service has to stay alive for as long as a republish may be
    // started.
    services.republishPhoto = [&](const fs::path& url, WebRepublisher::Progress progress,
                                  WebRepublisher::Completion completion) {
        service->republishPhoto(url, std::move(progress), std::move(completion));
    };
    int beeps = 0;
    services.beep = [&] { ++beeps; };
    auto republisher = WebRepublisher::make(std::move(services));
    republisher->noteDevelopChanged(photo);
    platform::MainQueue::drain();
    ASSERT_TRUE(republisher->isWaiting(photo));
    // 4.9 and then 0.2 more make 5.1 seconds, so the two steps land on either side of the
    // five-second mark.
    clock.advance(4.9);
    EXPECT_TRUE(republisher->isWaiting(photo)) << "not before five quiet seconds";
    clock.advance(0.2);
    EXPECT_FALSE(republisher->isWaiting(photo));
    // The end of the wait only starts the work; its completion arrives through the main queue. The
    // assertion that follows catches a pump that ran out of rounds.
    pumpUntil([&] { return !republisher->isRunning(); });
    ASSERT_FALSE(republisher->isRunning());
    EXPECT_EQ(beeps, 0) << "the republish failed";

    auto after = client.Get(asset);
    ASSERT_TRUE(after);
    ASSERT_EQ(after->status, 200);
    EXPECT_NE(after->get_header_value("ETag"), etagBefore);
    // The old ETag no longer answers "not modified".
    auto revalidated = client.Get(asset, {{"If-None-Match", etagBefore}});
    ASSERT_TRUE(revalidated);
    EXPECT_EQ(revalidated->status, 200);

    const auto darker = meanColour(before->body);
    const auto brighter = meanColour(after->body);
    // From a solid 90, 110, 130 the means must pass roughly 130, 150 and 170. That is far more
    // than recompression could cause, so a new ETag on unchanged pixels would not pass.
    for (int c = 0; c < 3; ++c) EXPECT_GT(brighter[c], darker[c] + 40) << "channel " << c;

    // Released and drained while the store, the back end and the folders still exist, so work left
    // on the queue doesn't run after they are gone.
    service.reset();
    platform::MainQueue::drain();
}

}  // namespace
}  // namespace vt::gallery::test
