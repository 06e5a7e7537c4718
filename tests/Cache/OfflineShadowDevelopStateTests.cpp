// SPDX-License-Identifier: GPL-3.0-or-later
#include "Cache/Keys/OfflineShadowDevelopState.h"

#include "Cache/MultiResolutionCache.h"
#include "CacheTestSupport.h"
#include "Metadata/OfflineShadow/OfflineDiskShadow.h"
#include "Metadata/Sidecar/XMPSidecarRedirect.h"
#include "Metadata/Sidecar/XMPWriter.h"
#include "Platform/Dispatch/MainQueue.h"
#include "Platform/Volumes/MountTable.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <fstream>

namespace vt {
namespace {

namespace fs = std::filesystem;
using test::referenceDate;
using test::writeFile;

// Checks which develop state is served for an image whose external volume has gone offline: the
// one in the shadow's sidecar copy, or that of a cached thumbnail. The fixture builds a volume
// inside a temporary folder, lets the shadow copy the sidecar while the volume counts as mounted,
// and routes sidecar lookups and writes to the shadow through static hooks. Each test then calls
// unmount() and asks for the state. Answers are remembered, so a change shows only after the
// shadow has reported an edit or a volume event.
std::string exposureSidecar(const std::string& exposure) {
    return "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">"
           "<rdf:Description rdf:about=\"\" xmlns:crs=\"http://ns.adobe.com/camera-raw-settings/1.0/\""
           " crs:Exposure2012=\"" + exposure + "\"/></rdf:RDF></x:xmpmeta>\n";
}

// Only the orientation differs from a default state, so it can't equal the state read from the
// sidecar, which has an exposure.
XMPTransformState oriented(std::int64_t orientation) {
    XMPTransformState state;
    state.orientation = orientation;
    return state;
}

// One external volume, <tmp>/media/Archive, that the injected mount table lists as mounted
// until unmount(); the image has a disk sidecar with +1 exposure that the shadow copies when
// the folder is listed.
class OfflineShadowDevelopStateTest : public testing::Test {
protected:
    OfflineShadowDevelopStateTest() {
        writeFile(image, "raw");
        // Has to exist before recordListing() below, since that is when the shadow copies it.
        writeFile(mountPoint + "/Trip/IMG_1.xmp", exposureSidecar("+1.00"));
        platform::MountTable::shared().setMountInfoPathForTesting(dir / "mountinfo");
        setMounted(true);

        OfflineShadowVolumes volumes;
        // A copy for the lambda, so that the callbacks given to the shadow don't hold a pointer to
        // the fixture.
        const std::string mp = mountPoint;
        volumes.volumeRootPath = [mp](const fs::path& p) -> std::optional<std::string> {
            if (!offlineShadowFolderKey(p.lexically_normal().string(), mp)) return std::nullopt;
            return mp;
        };
        // Asks the table at each call, so a later setMounted() changes the answer without
        // rebuilding the shadow.
        volumes.isVolumeRoot = [](const std::string& p) { return platform::MountTable::shared().isMounted(p); };
        volumes.volumeUUID = [](const std::string&) { return std::optional<std::string>("AAAA-BBBB"); };
        volumes.volumeFingerprint = [](const std::string&) { return std::optional<std::string>(); };
        shadow = OfflineDiskShadow::create(dir / "OfflineDisks", volumes);
        // The hooks are static and outlast the fixture. A weak pointer keeps them from owning the
        // shadow; once it is gone, the lookup gives no override and the write notice does nothing.
        std::weak_ptr<OfflineDiskShadow> weak = shadow;
        XMPSidecarRedirect::setSidecarURLOverride([weak](const fs::path& file) -> std::optional<fs::path> {
            auto s = weak.lock();
            return s ? s->sidecarURLOverride(file, true) : std::nullopt;
        });
        XMPSidecarRedirect::setSidecarWritten([weak](const fs::path& file) {
            if (auto s = weak.lock()) s->sidecarWritten(file);
        });
        shadow->recordListing(mountPoint + "/Trip", {{false, image}});
        // The copy has to be finished before a test unmounts the volume, or there may be no
        // offline state to serve.
        shadow->waitUntilIdle();
    }
    // The hooks and the mount table are shared by the whole process, so they are put back for
    // later tests. The refresh replaces the entries read from the temporary file.
    ~OfflineShadowDevelopStateTest() override {
        XMPSidecarRedirect::setSidecarURLOverride({});
        XMPSidecarRedirect::setSidecarWritten({});
        platform::MountTable::shared().setMountInfoPathForTesting("/proc/self/mountinfo");
        platform::MountTable::shared().refresh();
    }

    // Rewrites the whole table: the root entry stays, and the volume's entry is there only when
    // mounted. Closing the stream before refresh() makes sure the full text is on disk when it is
    // read.
    void setMounted(bool mounted) {
        std::ofstream out(dir / "mountinfo");
        out << "1 0 8:1 / / rw - ext4 /dev/sda1 rw\n";
        if (mounted) out << "2 1 8:17 / " << mountPoint << " rw - exfat /dev/sdb1 rw\n";
        out.close();
        platform::MountTable::shared().refresh();
    }
    // Only the table entry goes; the files stay readable in the temporary folder. The table is
    // changed before the shadow is told, so isVolumeRoot already answers false by then.
    void unmount() {
        setMounted(false);
        ASSERT_TRUE(shadow->volumeDidDisappear(mountPoint));
    }
    // Registers a cached variant dated by the manual clock, so age follows the seconds given and
    // not the order of the calls. The level file is plain text, not a picture.
    void render(const XMPTransformState& state, double seconds) {
        clock.clock().setNow(referenceDate(seconds));
        const auto stamp = cache.stampSource(image);
        writeFile(cache.levelURL(image, Resolution::tiny, state), "heic");
        ASSERT_TRUE(cache.writeVariantMetadata(image, state, {Resolution::tiny}, stamp));
    }
    // Gives nullopt both when no state is served and when the state has no exposure.
    std::optional<float> servedExposure(OfflineShadowDevelopState& states) {
        const auto state = states.xmpTransform(image);
        return state ? state->exposure : std::nullopt;
    }

    // Declared first because the paths and the cache below are built from it; it is also destroyed
    // last.
    test::TempDir dir;
    test::ManualClockScope clock;
    const std::string mountPoint = (dir / "media" / "Archive").string();
    const fs::path image = fs::path(mountPoint) / "Trip" / "IMG_1.CR2";
    MultiResolutionCache cache{dir / "Caches"};
    std::shared_ptr<OfflineDiskShadow> shadow;
};

TEST_F(OfflineShadowDevelopStateTest, OfflineImageGetsTheShadowCopysStateAndAnOfflineEditRenewsIt) {
    OfflineShadowDevelopState states(*shadow, cache);
    EXPECT_EQ(states.xmpTransform(image), std::nullopt);  // still mounted: the cache reads the disk
    EXPECT_EQ(states.xmpTransform(dir / "elsewhere.jpg"), std::nullopt);

    unmount();
    EXPECT_EQ(servedExposure(states), 1.0f);
    ASSERT_TRUE(XMPWriter::writeSidecarText(exposureSidecar("+2.00"), image));
    // Work queued by the edit, in the shadow and then on the main queue, has to run before the new
    // exposure is asked for.
    shadow->waitUntilIdle();
    platform::MainQueue::drain();
    EXPECT_EQ(servedExposure(states), 2.0f);
    // The disk's own sidecar is not what was read.
    EXPECT_EQ(test::readFile(mountPoint + "/Trip/IMG_1.xmp"), exposureSidecar("+1.00"));
}

TEST_F(OfflineShadowDevelopStateTest, ACachedThumbnailOfAnotherStateIsServedUntilAVolumeEventClearsTheMemo) {
    OfflineShadowDevelopState states(*shadow, cache);
    unmount();
    const auto fromSidecar = states.xmpTransform(image);  // nothing cached: the sidecar's state
    ASSERT_TRUE(fromSidecar);
    EXPECT_EQ(fromSidecar->exposure, 1.0f);

    // Two variants ten seconds apart, neither with an exposure set. The 1.0 expected next
    // therefore shows that the remembered sidecar state is still served.
    render(oriented(3), 7e8 + 10);
    render(oriented(6), 7e8 + 20);
    EXPECT_EQ(servedExposure(states), 1.0f);  // remembered until the shadow says otherwise

    // Any volume event empties the memo, even one of a volume the shadow does not know.
    EXPECT_FALSE(shadow->volumeDidDisappear((dir / "media" / "Other").string()));
    EXPECT_EQ(states.xmpTransform(image), oriented(6));  // the newest of the cached variants

    // A variant of the sidecar's own state, even an older one, makes that state the answer.
    render(*fromSidecar, 7e8 + 5);
    // Needed again because the check above stored oriented(6) in the memo.
    shadow->volumeDidDisappear((dir / "media" / "Other").string());
    // This variant is dated +5, older than +10 and +20, so matching the sidecar outranks being
    // newest.
    EXPECT_EQ(states.xmpTransform(image), fromSidecar);
}

}  // namespace
}  // namespace vt
