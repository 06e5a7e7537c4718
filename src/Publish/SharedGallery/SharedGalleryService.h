// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Cloud/Client/Container.h"
#include "Publish/SharedGallery/SharedGallery.h"
#include "Utils/CloudKit/CloudKitEnvironment.h"

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace vt {

// Turns an accepted invitation to someone's gallery into data the viewer shows: accepts the
// share (or notices the user's own link), reads the gallery zone, and downloads one photo's
// full-size image on request. It keeps no state between calls. The asynchronous forms run
// on a user-initiated worker and complete exactly once on the main queue; the blocking forms
// are for code that already runs on a worker.
class SharedGalleryService {
public:
    static constexpr const char* containerIdentifier = "iCloud.ostrelapp.plumbrook";

    struct Acceptance {
        cloud::ZoneID zoneID;
        cloud::DatabaseScope scope = cloud::DatabaseScope::sharedScope;
    };
    template <class T>
    using Completion = std::function<void(SharedGalleryResult<T>)>;

    // Over the application's container in this process's environment.
    static SharedGalleryService& shared();
    // `downloadFolder`: where photo copies go (the private temporary folder by default).
    explicit SharedGalleryService(std::shared_ptr<cloud::Container> container,
                                  std::filesystem::path downloadFolder = {});

    const std::shared_ptr<cloud::Container>& container() const { return container_; }
    const std::filesystem::path& downloadFolder() const { return downloadFolder_; }

    // The fields the zone listing asks for; the full-size "image" is not among them.
    static const std::vector<std::string>& listingKeys();
    // The owner's given and family name; nothing when both are empty.
    static std::optional<std::string> ownerName(const cloud::UserIdentity& owner);

    void accept(cloud::ShareMetadata metadata, Completion<Acceptance> done) const;
    void loadGallery(cloud::ZoneID zoneID, cloud::DatabaseScope scope, Completion<SharedGallery> done) const;
    void downloadImage(SharedPhoto photo, cloud::DatabaseScope scope, Completion<std::filesystem::path> done) const;

    SharedGalleryResult<Acceptance> acceptBlocking(const cloud::ShareMetadata& metadata) const;
    SharedGalleryResult<SharedGallery> loadGalleryBlocking(const cloud::ZoneID& zoneID, cloud::DatabaseScope scope) const;
    // Every record of the zone in arrival order; nothing of a failed fetch is kept.
    SharedGalleryResult<std::vector<cloud::Record>> fetchZoneRecords(const cloud::ZoneID& zoneID,
                                                                     const cloud::Database& database) const;
    SharedGalleryResult<std::filesystem::path> downloadImageBlocking(const SharedPhoto& photo,
                                                                     cloud::DatabaseScope scope) const;

    // What the user reads for a failed acceptance or gallery read; in the development
    // environment it ends with a paragraph about where the invitation may have come from.
    static std::string acceptanceFailureText(const SharedGalleryFailure& failure);
    static std::string acceptanceFailureText(const SharedGalleryFailure& failure, CloudKitEnvironment environment);

private:
    std::shared_ptr<cloud::Database> database(cloud::DatabaseScope scope) const;

    std::shared_ptr<cloud::Container> container_;
    std::filesystem::path downloadFolder_;
};

}  // namespace vt
