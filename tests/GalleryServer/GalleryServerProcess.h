// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "ChildProcess.h"
#include "Cloud/Backend/CloudBackend.h"
#include "Cloud/Values/Environment.h"
#include "support/TestEnvironment.h"

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace vt::gallery::test {

// vantrel-gallery-server started on port 0 over a cloud.json of its own, in a home folder of
// its own; stopped when this goes.
class GalleryServerProcess {
public:
    GalleryServerProcess(const std::filesystem::path& home, const std::string& cloudJSON,
                         const std::vector<std::string>& extraArguments = {});
    // 0 when it did not start.
    int port() const { return port_; }
    std::string address() const { return "http://127.0.0.1:" + std::to_string(port_); }

private:
    std::unique_ptr<cloud::test::ChildProcess> process_;
    int port_ = 0;
};

// A published gallery as the publish flow leaves it: a Gallery record and its Photo records
// in the public database's default zone, each photo with real image files.
struct PublishedPhoto {
    std::string recordName;
    std::filesystem::path thumb;  // the uploaded "thumb" file
    std::filesystem::path image;  // the uploaded "image" file
};
struct PublishedGallery {
    std::string name;
    std::vector<PublishedPhoto> photos;  // in sortOrder
};

// Solid-colour JPEG files stand in for the exported renditions.
std::filesystem::path writeSolidJPEG(const std::filesystem::path& file, int width, int height, std::uint8_t r, std::uint8_t g,
                                     std::uint8_t b);

struct PhotoSpec {
    std::string filename;
    std::uint8_t rgb[3];
    // Saved in the order given; this decides where the page shows it.
    std::int64_t sortOrder = 0;
};

// Publishes through the back end's public database, as the given user.
std::optional<PublishedGallery> publishGallery(cloud::CloudBackend& backend, const std::filesystem::path& workFolder,
                                               const std::string& title, const std::vector<PhotoSpec>& photos);

}  // namespace vt::gallery::test
