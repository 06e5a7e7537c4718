// SPDX-License-Identifier: GPL-3.0-or-later
// Surfacing against the browser's real folder model, in the tests' temporary home.
#include "Browser/FolderModelFixture.h"
#include "Browser/Sidebar/FolderManagerSidebarFavourites.h"
#include "SharedFoldersTestDevice.h"

#include <set>

namespace vt::test {
namespace {

namespace fs = std::filesystem;
using Service = SharedFolderParticipantService;

// Favourites live in the process-wide user defaults, so the key is removed before and after each
// test; otherwise pins would leak from one test into the next.
class SharedFoldersSurfacingTests : public FolderModelTest {
protected:
    SharedFoldersSurfacingTests() { platform::UserDefaults::standard().remove(FolderManager::userDefaultsKey); }
    ~SharedFoldersSurfacingTests() override {
        // The device's favourites are built on *model, so the device has to go before the base
        // fixture takes the model down.
        device.reset();
        platform::UserDefaults::standard().remove(FolderManager::userDefaultsKey);
    }

    // The device over the current model.
    void makeDevice() {
        device = std::make_unique<SharedFoldersTestDevice>(dir.path() / "home",
                                                           std::make_shared<FolderManagerSidebarFavourites>(*model));
    }
    // A new folder model over the stored favourites, with nothing open, as at a launch.
    void relaunch() {
        // The order matters: the device goes before the model it was built on, and draining the
        // main queue runs leftovers of the old model before a new one reads the stored favourites.
        device.reset();
        model.reset();
        platform::MainQueue::drain();
        model = FolderManager::make(*selection, sortStore, *warmer);
        recordServices();
        makeDevice();
    }
    std::vector<fs::path> favourites() {
        std::vector<fs::path> out;
        for (const auto& f : model->folders().get()) out.push_back(f.url);
        return out;
    }
    void install(std::vector<SharedFolderEntry> entries) {
        device->onWork([&](Service& s) {
            s.loadCatalog();
            s.catalog().folders = std::move(entries);
            s.saveCatalog();
        });
    }
    // Creates the tree's folder on disk and describes it: the path to open, its kind root, its
    // name and whether it came from a device.
    Service::TreeToSurface tree(const std::string& name, bool fromDevice = false) {
        const fs::path root = device->roots().localRoot(fromDevice);
        fs::create_directories(root / name);
        return {root / name, root, name, fromDevice};
    }

    // Held by pointer so that relaunch can rebuild it over a new model.
    std::unique_ptr<SharedFoldersTestDevice> device;
};

// One downloaded photo is enough to pin a device, so Alpha qualifies despite its missing one and
// Waiting does not. Pins follow the device key: AAA comes before ZZZ although Zulu was installed
// first.
TEST_F(SharedFoldersSurfacingTests, DevicesWithADownloadedPhotoArePinnedOnceInKeyOrder) {
    makeDevice();
    auto zulu = makeEntry("Z", "Z", "ZZZ", "Zulu");
    auto alpha = makeEntry("A", "A", "AAA", "Alpha");
    auto waiting = makeEntry("W", "W", "WWW", "Waiting");
    addAsset(zulu, true);
    addAsset(alpha, false);
    addAsset(alpha, true);
    addAsset(waiting, false);
    install({zulu, alpha, waiting});
    // Their trees were pinned when their pictures came; a start pins only the devices.
    device->onWork([](Service& s) {
        // The set removes duplicate keys and sorts them before they are recorded.
        std::set<std::string> trees;
        for (const auto& entry : s.catalog().folders) trees.insert(entry.treeKey());
        s.catalog().surfacedTrees = std::vector<std::string>(trees.begin(), trees.end());
        // Marks the recorded trees as really pinned, so the start leaves them alone and the
        // devices root does not appear among the favourites.
        s.catalog().surfacedOnlyWherePinned = true;
        s.saveCatalog();
    });
    device->startAndDrain();

    const fs::path root = device->roots().devices();
    EXPECT_EQ(favourites(), (std::vector<fs::path>{root / "Alpha", root / "Zulu"}));
    EXPECT_EQ(device->loggedStartingWith("📱 From device: “Alpha” added to the sidebar → " + (root / "Alpha").string()).size(), 1u);
    // The first pin opened, as adding a favourite does when nothing is open.
    EXPECT_EQ(model->currentDirectory().get(), root / "Alpha");
    device->onWork([](Service& s) {
        EXPECT_EQ(s.catalog().surfacedDevices, (std::vector<std::string>{"AAA", "ZZZ"}));
    });

    // Removed by hand, never pinned again; the waiting device comes once it has a picture.
    model->removeMappedFolder(model->folders().get().at(1));
    // Index 2 is the waiting device, whose one asset now counts as downloaded. AAA and ZZZ are on
    // record as surfaced, so this start adds WWW alone.
    device->onWork([](Service& s) { s.catalog().folders[2].assets.begin()->second.proxyDownloaded = true; });
    device->startAndDrain();
    EXPECT_EQ(favourites(), (std::vector<fs::path>{root / "Alpha", root / "Waiting"}));
}

// An older sync tool recorded a device and its tree as surfaced without pinning them: the
// program's next start pins them, once.
TEST_F(SharedFoldersSurfacingTests, WhatAnOlderToolRecordedWithoutPinningIsPinnedAtTheNextStart) {
    makeDevice();
    auto studio = makeEntry("S", "S", "SSS", "Studio");
    addAsset(studio, true);
    install({studio});
    // Records the tree and the device but leaves surfacedOnlyWherePinned unset, so the start does
    // not take these records as proof of a pin.
    device->onWork([](Service& s) {
        s.catalog().surfacedTrees = std::vector<std::string>{s.catalog().folders[0].treeKey()};
        s.catalog().surfacedDevices = std::vector<std::string>{"SSS"};
        s.saveCatalog();
    });
    device->startAndDrain();

    const fs::path root = device->roots().devices();
    // The tree brings in its kind root and the device its own folder, in that order.
    EXPECT_EQ(favourites(), (std::vector<fs::path>{root, root / "Studio"}));
    // The start sets the flag itself. From then on the records count, which is why the second
    // start does not bring back the removed Studio.
    device->onWork([](Service& s) { EXPECT_EQ(s.catalog().surfacedOnlyWherePinned, true); });

    model->removeMappedFolder(model->folders().get().at(1));
    device->startAndDrain();
    EXPECT_EQ(favourites(), (std::vector<fs::path>{root})) << "removed by hand, never pinned again";
}

// The first list holds moves from old to new root, the second the devices to pin. A moved
// favourite keeps its place in the sidebar.
TEST_F(SharedFoldersSurfacingTests, AFavouriteAlreadyThereIsLoggedAndAMovedRootTakesItsFavouriteAlong) {
    makeDevice();
    const fs::path root = device->roots().devices();
    fs::create_directories(root / "Studio");
    fs::create_directories(root / "Old");
    model->addMappedFolder(root / "Studio");
    model->addMappedFolder(root / "Old");
    platform::MainQueue::drain();

    // "Old/" matches the favourite stored without the slash. "Never" is no favourite, so its move
    // adds no row and logs nothing.
    device->service->applyDeviceSurfacing({{root / "Old/", root / "New"}, {root / "Never", root / "Pinned"}},
                                          {{root / "Studio", "Studio"}});
    EXPECT_EQ(favourites(), (std::vector<fs::path>{root / "Studio", root / "New"}));
    EXPECT_EQ(device->logged(), (std::vector<std::string>{"📱 From device: row renamed “Old” → “New”",
                                                          "📱 From device: “Studio” is in the sidebar already"}));
}

// Each tree first pins its kind root and then decides whether to open. Pinning Shared with nothing
// open opens it, so by the time Trip is considered the user is already somewhere. For Wedding the
// root is there already, and the outcome is the same.
TEST_F(SharedFoldersSurfacingTests, WithNothingOpenTheKindRootOpensAndTheTreeIsNotOpenedOverIt) {
    makeDevice();
    ASSERT_FALSE(model->currentDirectory().get());
    const auto trip = tree("Trip");
    const auto day = tree("Wedding");
    device->service->surfaceTrees({trip, day});
    platform::MainQueue::drain();

    const fs::path shared = device->roots().shared();
    EXPECT_EQ(favourites(), (std::vector<fs::path>{shared}));
    EXPECT_EQ(model->currentDirectory().get(), shared);
    EXPECT_EQ(device->logged(),
              (std::vector<std::string>{
                  "🤝 Shared: “Shared” added to the sidebar → " + shared.string(),
                  "🤝 Shared: “Trip” ready → " + trip.open.string() + " — NOT opened: the user is in “Shared”",
                  "🤝 Shared: “Shared” is in the sidebar already",
                  "🤝 Shared: “Wedding” ready → " + day.open.string() + " — NOT opened: the user is in “Shared”"}));
}

// Here pinning the kind root changes nothing and so opens nothing, which leaves the tree's own
// folder to be opened.
TEST_F(SharedFoldersSurfacingTests, WithTheKindRootPinnedAndNothingOpenTheTreeTopOpens) {
    makeDevice();
    const fs::path devices = device->roots().devices();
    fs::create_directories(devices);
    model->addMappedFolder(devices);
    platform::MainQueue::drain();
    // Adding the favourite above opens it, as nothing was open. The relaunch keeps the stored pin
    // and returns to a model with no current directory.
    relaunch();
    ASSERT_FALSE(model->currentDirectory().get());

    const auto top = tree("Studio", true);
    device->service->surfaceTrees({top});
    platform::MainQueue::drain();
    EXPECT_EQ(model->currentDirectory().get(), top.open);
    EXPECT_EQ(device->logged(), (std::vector<std::string>{
                                    "📱 From device: “From My Devices” is in the sidebar already",
                                    "📱 From device: opening “Studio” → " + top.open.string() + " (nothing was open)"}));
}

// The user's folder stays current. The kind root is still pinned, and the log says once why the
// tree was not opened.
TEST_F(SharedFoldersSurfacingTests, WithAFolderOpenANewTreeIsOnlyPinned) {
    makeDevice();
    const fs::path mine = makeFolder("Mine");
    open(mine);
    const auto trip = tree("Trip");
    device->service->surfaceTrees({trip});
    platform::MainQueue::drain();
    EXPECT_EQ(model->currentDirectory().get(), mine);
    EXPECT_TRUE(model->isMappedFolder(device->roots().shared()));
    EXPECT_EQ(device->loggedStartingWith("🤝 Shared: “Trip” ready → " + trip.open.string() +
                                         " — NOT opened: the user is in “Mine”")
                  .size(),
              1u);
}

}  // namespace
}  // namespace vt::test
