// SPDX-License-Identifier: GPL-3.0-or-later
#include "PublishServiceTestSupport.h"

namespace vt::test {

namespace fs = std::filesystem;

// Sets up a CloudKitPublishService for tests on top of a given back end and runs publishes to
// their end. Each cloud call passes through the recorder, then the fault injector, then the back
// end, so a test can see requests and make them fail. The service gets its account status,
// sleeper, gallery list and exporter from the harness. Since its callbacks arrive on the main
// queue, publish() drains that queue until the completion came.
platform::Picture solidPicture(int width, int height) {
    auto buffer = platform::PictureBuffer::allocate(width, height, platform::PixelFormat::rgb8());
    EXPECT_TRUE(buffer.ok());
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width * 3; ++x) buffer->row(y)[x] = static_cast<std::uint8_t>((x * 7 + y) & 0xFF);
    return std::move(*buffer).freeze(platform::ColorSpace::sRGB());
}

PublishHarness::PublishHarness(std::shared_ptr<cloud::CloudBackend> backend) {
    faults = std::make_shared<cloud::FaultInjectingBackend>(std::move(backend));
    // The recorder sits outside the fault injector, so a modify that is made to fail is remembered
    // all the same.
    recorder = std::make_shared<RecordingBackend>(faults);
    container = cloud::Container::withBackend(cloud::Container::libraryContainerIdentifier,
                                              cloud::Environment::development, recorder);
    CloudKitPublishService::Dependencies dependencies;
    dependencies.container = container;
    // Asked anew each time, so a test may change status after the service was made.
    dependencies.accountStatus = [this] { return status; };
    dependencies.sleeper = sleeper;
    fs::create_directories(temporary);
    dependencies.temporaryDirectory = temporary;
    dependencies.galleryStore = galleries.get();
    // Takes copies of the folder and the shared width instead of this, so an exporter doesn't
    // depend on the harness being alive. The width is read per render, so a new value shows in the
    // next picture.
    dependencies.makeExporter = [dir = work.path(), width = renderWidth] {
        PublishExporter::Renderer renderer;
        renderer.renderForExport = [width](const fs::path& file, int) -> std::optional<platform::Picture> {
            if (file.filename().string().find("broken") != std::string::npos) return std::nullopt;
            return solidPicture(width->load(), 64);
        };
        return std::make_shared<PublishExporter>(renderer, [](std::string) {}, dir);
    };
    service = CloudKitPublishService::create(std::move(dependencies));
}

PublishHarness::~PublishHarness() {
    // Pending callbacks run while the service still exists; the second drain runs what its
    // destruction posted, before the other members go.
    platform::MainQueue::drain();
    service.reset();
    platform::MainQueue::drain();
}

std::vector<fs::path> PublishHarness::photos(std::size_t count) const {
    std::vector<fs::path> urls;
    for (std::size_t i = 0; i < count; ++i) urls.push_back(work.path() / ("photo" + std::to_string(i) + ".jpg"));
    return urls;
}

void PublishHarness::pumpUntil(const std::function<bool()>& done) {
    // The limit on rounds turns a completion that never comes into a failed test instead of a
    // hang. Callers have to check for themselves whether done held.
    for (int round = 0; round < 10000 && !done(); ++round) platform::MainQueue::drain();
}

PublishHarness::Outcome PublishHarness::publish(const std::string& title, std::vector<fs::path> urls,
                                                PublishLinkAccess access, PublishDestination destination) {
    // Shared with the callbacks, which may still run after this method gave up waiting and
    // returned.
    auto outcome = std::make_shared<Outcome>();
    service->publish(
        title, std::move(urls), PublishSizeOption::web, access, destination,
        [outcome](std::size_t index, PublishPhase phase) {
            EXPECT_TRUE(platform::MainQueue::isMainThread());
            outcome->progress.push_back({index, phase});
        },
        [outcome](Result<PublishedGalleryEntry, PublishError> result) {
            EXPECT_TRUE(platform::MainQueue::isMainThread());
            EXPECT_FALSE(outcome->result.has_value()) << "completion called twice";
            outcome->result = std::move(result);
        });
    pumpUntil([&] { return outcome->result.has_value(); });
    // One more drain, so that a second completion would be caught by the check above.
    platform::MainQueue::drain();
    return *outcome;
}

std::vector<cloud::RecordZone> PublishHarness::privateZones() const {
    auto zones = container->privateCloudDatabase()->fetchAllZonesBlocking();
    EXPECT_TRUE(zones) << zones.error().text();
    std::vector<cloud::RecordZone> galleries;
    // Keeps the zones whose name starts with VTGallery-, leaving out the default zone and others.
    if (zones)
        for (const auto& zone : *zones)
            if (zone.zoneID.zoneName.rfind("VTGallery-", 0) == 0) galleries.push_back(zone);
    return galleries;
}

}  // namespace vt::test
