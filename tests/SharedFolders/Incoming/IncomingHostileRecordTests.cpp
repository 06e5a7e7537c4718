// SPDX-License-Identifier: GPL-3.0-or-later
#include "IncomingTestDevice.h"

#include "Platform/Files/FileUtil.h"
#include "SharedFolders/Catalog/SharedFolderRoots.h"

#include <gtest/gtest.h>

#include <set>

namespace vt::test {
namespace {

namespace fs = std::filesystem;

// Delivers one batch of folders and photos with awkward names, such as parent references,
// separators and overlong text, and then inspects the disk. filesBelow lists the paths under a
// directory before and after the delivery, and the difference is what the delivery made. Each new
// path has to lie in one of the permitted roots. After that each photo is looked up by ID, and its
// preview and sidecar have to be in its own folder's directory.
std::set<fs::path> filesBelow(const fs::path& folder) {
    std::set<fs::path> out;
    std::error_code ignored;
    // When the directory cannot be opened, the error code makes the iterator equal to the end
    // iterator, so the result is an empty set.
    for (auto it = fs::recursive_directory_iterator(folder, ignored); it != fs::recursive_directory_iterator(); ++it)
        out.insert(it->path());
    return out;
}

// Names a peer chooses for folders and photos are data: whatever they say, every file and
// folder made lies inside the local-copy roots.
TEST(IncomingHostileRecordTests, PeerNamesNeverLeadOutsideTheLocalCopies) {
    TempDir home;
    const fs::path images = home / "images";
    const fs::path thumb = heicOfSize(images, 320, 240);
    IncomingTestDevice device(home.path());
    // 300 characters exceed the 255 that common file systems allow for one name, so this one
    // cannot be used at full length.
    const std::string longName(300, 'n');
    const std::vector<std::string> hostile = {"..", "/", "../../x", "../..", longName, "a/../../b", ".incoming",
                                              "index.json", longName + "/" + longName};

    // Taken after the image and the device were made, so that what the setup wrote is not judged.
    const std::set<fs::path> before = filesBelow(home.path());
    std::vector<cloud::Record> records;
    // Folder ID and photo ID of each photo. The local names are chosen during the delivery, so the
    // checks below have to go by ID.
    std::vector<std::pair<UUID, UUID>> photos;
    for (const std::string& name : hostile) {
        FolderSpec top = FolderSpec::named(name, "/" + name);
        // The same text serves as top and as subfolder, which puts it at both levels: ".." gives
        // the path "/../..".
        FolderSpec sub = FolderSpec::named(name, "/" + name + "/" + name);
        const cloud::ZoneID zone = sharedZone(top.id);
        records.push_back(folderRecord(top, zone));
        records.push_back(folderRecord(sub, zone));
        // Both folders get a photo that bears the folder's own name, so file names go through the
        // same cases.
        for (const FolderSpec* folder : {&top, &sub}) {
            AssetSpec photo =
                AssetSpec::in(folder->id, name).thumb(512, thumb).sidecar("<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"/>");
            records.push_back(assetRecord(photo, zone));
            photos.emplace_back(folder->id, photo.id);
        }
    }
    // Device folders whose names and paths are just as hostile.
    const std::string otherMac = "DDDDDDDD-1111-4111-8111-111111111111";
    for (const std::string& name : hostile) {
        // The name is used three times here: as folder name, at the end of the path and as the
        // device name, from which a directory is made too.
        FolderSpec folder = FolderSpec::named(name, "/" + name).onDevice(otherMac, "mistgarden://" + UUID::random().string() + "/" + name, name);
        records.push_back(folderRecord(folder, libraryZone()));
        AssetSpec photo = AssetSpec::in(folder.id, name).thumb(512, thumb).onDevice(otherMac, folder.macPath).sidecar(
            "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"/>");
        records.push_back(assetRecord(photo, libraryZone()));
        photos.emplace_back(folder.id, photo.id);
    }
    // Nine names give 36 shared records and 18 device records, all in one batch. Names that reduce
    // to the same local text therefore meet each other and still need separate places.
    device.deliver(records);

    const fs::path shared = device.roots().shared();
    const fs::path devices = device.roots().devices();
    for (const fs::path& file : filesBelow(home.path())) {
        if (before.count(file)) continue;
        // Besides the two roots for copies, the cache and mirror directories under home are
        // allowed places for new files.
        const bool inside = SharedFolderRoots::fileURLIsWithin(file, shared) ||
                            SharedFolderRoots::fileURLIsWithin(file, devices) ||
                            SharedFolderRoots::fileURLIsWithin(file, home / "cache") ||
                            SharedFolderRoots::fileURLIsWithin(file, home / "mirror");
        EXPECT_TRUE(inside) << file;
    }
    // Every photo still got its preview and sidecar, each inside its own folder's copy.
    for (const auto& [folderID, assetID] : photos) {
        const auto entry = device.entry(folderID);
        ASSERT_TRUE(entry);
        const fs::path directory = entry->localDirectory(device.roots());
        // Strictly inside means that a name such as "/" may not resolve to the root itself. Which
        // root applies depends on whether the entry is a device folder.
        EXPECT_TRUE(SharedFolderRoots::isStrictlyInside(directory, device.roots().localRoot(entry->isFromDevice())))
            << directory;
        const fs::path preview = device.preview(folderID, assetID);
        // A photo called "a/../../b" has to become a file directly in its folder's directory, with
        // no level in between.
        EXPECT_EQ(preview.parent_path(), directory);
        EXPECT_TRUE(fs::exists(preview)) << preview;
        EXPECT_TRUE(fs::exists(preview.parent_path() / (preview.stem().string() + ".xmp"))) << preview;
    }
    // The catalogue itself and the staging area were never taken for a copy.
    EXPECT_TRUE(fs::is_regular_file(device.roots().catalogFile()));
    EXPECT_TRUE(fs::is_directory(device.roots().incomingDirectory()));
}

}  // namespace
}  // namespace vt::test
