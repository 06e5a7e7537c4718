// SPDX-License-Identifier: GPL-3.0-or-later
#include "GalleryServerProcess.h"

#include "Platform/Image/ImageDestination.h"
#include "Platform/Image/Picture.h"
#include "Platform/Foundation/UUID.h"

#include <algorithm>
#include <charconv>

namespace vt::gallery::test {

namespace fs = std::filesystem;

// Launches the gallery server as a child process and, separately, fills a store with galleries for
// it to serve. The constructor writes cloud.json into the home folder before the launch, then
// takes the port from the child's first line of output. publishGallery makes JPEG files with
// writeSolidJPEG, wraps them as assets in Photo records and saves those after the Gallery record
// they refer to. The two halves meet only in the store: callers use the names publishGallery
// returns to ask the process for pages.
GalleryServerProcess::GalleryServerProcess(const fs::path& home, const std::string& cloudJSON,
                                           const std::vector<std::string>& extraArguments) {
    vt::test::writeFile(home / "config" / "Plumbrook" / "cloud.json", cloudJSON);
    // Port 0 leaves the choice to the system, so the real number has to be read back from the
    // child below.
    std::vector<std::string> arguments{VANTREL_GALLERY_SERVER, "--port", "0"};
    arguments.insert(arguments.end(), extraArguments.begin(), extraArguments.end());
    // The config folder named here must stay the one cloud.json was written to above. Data and
    // cache go under the same home, so two servers with different homes share none of these
    // folders.
    process_ = std::make_unique<cloud::test::ChildProcess>(
        arguments, std::map<std::string, std::string>{{"HOME", home.string()},
                                                      {"XDG_CONFIG_HOME", (home / "config").string()},
                                                      {"XDG_DATA_HOME", (home / "data").string()},
                                                      {"XDG_CACHE_HOME", (home / "cache").string()}});
    if (!process_->started()) return;
    // The first line is the port it got; it listens from the moment it prints it.
    const std::string line = process_->readLine();
    int port = 0;
    // The number counts only if it fills the whole line: "43127" is taken, while "43127 ready" or
    // an empty line leaves port_ at 0, which callers read as a failed start.
    auto [end, ec] = std::from_chars(line.data(), line.data() + line.size(), port);
    if (ec == std::errc() && end == line.data() + line.size()) port_ = port;
}

// Returns the path it wrote, or an empty path when the buffer or the file could not be made, so
// callers test the result with empty().
fs::path writeSolidJPEG(const fs::path& file, int width, int height, std::uint8_t r, std::uint8_t g, std::uint8_t b) {
    auto buffer = platform::PictureBuffer::allocate(width, height, platform::PixelFormat::rgb8());
    if (!buffer) return {};
    for (int y = 0; y < height; ++y) {
        std::uint8_t* row = buffer->row(y);
        for (int x = 0; x < width; ++x) {
            // Three bytes make a pixel in this format, so pixel 2 of a row takes bytes 6, 7 and 8.
            row[3 * x] = r;
            row[3 * x + 1] = g;
            row[3 * x + 2] = b;
        }
    }
    fs::create_directories(file.parent_path());
    auto picture = std::move(*buffer).freeze(platform::ColorSpace::sRGB());
    platform::EncodeOptions options;
    options.quality = 0.95;
    if (!platform::ImageDestination::write(picture, file, platform::ImageFormat::jpeg, options)) return {};
    return file;
}

std::optional<PublishedGallery> publishGallery(cloud::CloudBackend& backend, const fs::path& workFolder, const std::string& title,
                                               const std::vector<PhotoSpec>& photos) {
    using namespace cloud;
    PublishedGallery published;
    published.name = UUID::random().string();
    const fs::path folder = workFolder / published.name;
    const RecordID galleryID(published.name);
    Record gallery("Gallery", galleryID);
    gallery.set("title", title);
    gallery.set("photoCount", static_cast<std::int64_t>(photos.size()));
    gallery.set("schemaVersion", std::int64_t{1});
    std::vector<Record> photoRecords;
    // Records are saved in the order given, but the result lists photos by sortOrder, so the two
    // orders are kept apart.
    std::vector<std::pair<std::int64_t, PublishedPhoto>> order;
    for (std::size_t i = 0; i < photos.size(); ++i) {
        const PhotoSpec& spec = photos[i];
        PublishedPhoto photo;
        photo.recordName = UUID::random().string();
        // A folder for each index keeps the equal file names of different photos from overwriting
        // each other.
        const fs::path own = folder / std::to_string(i);
        photo.thumb = writeSolidJPEG(own / "thumb.jpg", 512, 512, spec.rgb[0], spec.rgb[1], spec.rgb[2]);
        const fs::path thumb256 = writeSolidJPEG(own / "thumb256.jpg", 256, 256, spec.rgb[0], spec.rgb[1], spec.rgb[2]);
        photo.image = writeSolidJPEG(own / "image.jpg", 900, 600, spec.rgb[0], spec.rgb[1], spec.rgb[2]);
        if (photo.thumb.empty() || thumb256.empty() || photo.image.empty()) return std::nullopt;
        Record record("Photo", RecordID(photo.recordName));
        record.set("gallery", Reference{galleryID, Reference::Action::deleteSelf});
        record.set("image", Asset(photo.image));
        record.set("thumb", Asset(photo.thumb));
        record.set("thumb256", Asset(thumb256));
        record.set("filename", spec.filename);
        record.set("sortOrder", spec.sortOrder);
        record.set("width", std::int64_t{900});
        record.set("height", std::int64_t{600});
        record.set("schemaVersion", std::int64_t{1});
        record.set("captureDate", Date(std::chrono::seconds(1714572180)));  // 2024-05-01 14:03 UTC
        photoRecords.push_back(std::move(record));
        order.emplace_back(spec.sortOrder, std::move(photo));
    }
    // With sort orders 2, 0, 1 the second photo given comes first. A stable sort leaves photos
    // with equal sortOrder in the order given.
    std::stable_sort(order.begin(), order.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    for (auto& [position, photo] : order) published.photos.push_back(std::move(photo));
    // The cover is the first photo in gallery order, as the publisher sets it.
    if (!published.photos.empty()) gallery.set("coverThumb", Asset(published.photos[0].thumb));
    // The gallery is saved in a request of its own before the photos, because each photo holds a
    // reference to it.
    ModifyRequest saveGallery;
    saveGallery.recordsToSave = {gallery};
    if (backend.modifyRecords(DatabaseScope::publicScope, saveGallery).error) return std::nullopt;
    ModifyRequest savePhotos;
    savePhotos.recordsToSave = std::move(photoRecords);
    if (backend.modifyRecords(DatabaseScope::publicScope, savePhotos).error) return std::nullopt;
    return published;
}

}  // namespace vt::gallery::test
