// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "BackendServers.h"
#include "PublishServiceTestSupport.h"

#include "Cloud/Backend/FaultInjectingBackend.h"
#include "Cloud/Client/Container.h"
#include "Publish/SharedGallery/SharedGalleryService.h"

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

namespace vt::test {

// Two users on one embedded account folder. Anna publishes "Trip" (three photos) with the
// publishing service, and writes two zones by hand that she shares with Bea by e-mail:
// "VTGallery-hand" (share title empty) and "VTGallery-empty" (no Gallery record).
//
// "VTGallery-hand" holds, in this order: "p-a" (sortOrder 2, "a.jpg", real JPEG thumb and
// image), "p-b" (sortOrder 0, "../../.bashrc", a text file as image), "p-c" (no fields but a
// PNG image whose bytes are named .jpg in the fixture).
class SharedGalleryWorld {
public:
    SharedGalleryWorld();
    ~SharedGalleryWorld();

    // What an invitation URL opens for Bea, or Anna.
    cloud::ShareMetadata beaMetadata(const std::string& url) const;
    cloud::ShareMetadata annaMetadata(const std::string& url) const;

    // Runs `start` and pumps the main queue until its answer came.
    template <class T>
    static SharedGalleryResult<T> await(const std::function<void(SharedGalleryService::Completion<T>)>& start) {
        std::optional<SharedGalleryResult<T>> answer;
        start([&](SharedGalleryResult<T> result) { answer.emplace(std::move(result)); });
        PublishHarness::pumpUntil([&] { return answer.has_value(); });
        EXPECT_TRUE(answer.has_value()) << "no answer";
        return answer ? std::move(*answer) : SharedGalleryResult<T>(SharedGalleryFailure(cloud::CloudError(1, "none")));
    }

    cloud::test::EmbeddedServer server;
    std::shared_ptr<cloud::CloudBackend> anna;
    std::shared_ptr<cloud::FaultInjectingBackend> annaFaults;
    std::shared_ptr<cloud::FaultInjectingBackend> beaFaults;
    std::shared_ptr<cloud::Container> annaContainer;
    std::shared_ptr<cloud::Container> beaContainer;
    std::unique_ptr<PublishHarness> publisher;
    TempDir downloads;
    std::unique_ptr<SharedGalleryService> annaService;
    std::unique_ptr<SharedGalleryService> beaService;

    std::string tripURL;   // the published gallery's link
    std::string handURL;   // VTGallery-hand, share title empty
    std::string emptyURL;  // VTGallery-empty
    std::string annaRecordName;
};

}  // namespace vt::test
