// SPDX-License-Identifier: GPL-3.0-or-later
#include "Editor/Actions/DroppedSidecar.h"
#include "Editor/Actions/SaveAliasJob.h"

#include "Editor/Session/RawEngine.h"
#include "EditorTestSupport.h"
#include "FakeSettingsView.h"
#include "Metadata/Sidecar/XMPSidecarManager.h"
#include "Metadata/Undo/SidecarUndoHook.h"
#include "Platform/Dispatch/MainQueue.h"
#include "support/BufferedLogCapture.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

namespace vt {
namespace {

namespace fs = std::filesystem;

// Runs two editor actions on real files in temporary folders: saving an alias of an image with
// develop settings of its own, and applying an XMP file dropped on an editor. The alias is made on
// the calling thread, and its failure beep goes through the main queue, which a test must drain to
// see it. A dropped file passes through a RawEditSession into a FakeSettingsView, and the session
// then writes the image's sidecar on the engine's XMP queue, so files are checked after settle().
// Slot 1 of a payload's values is what the sidecar stores as crs:Temperature.
RawDevelopClipboard::Payload temperature(double value) {
    RawDevelopClipboard::Payload payload;
    payload.values[1] = value;
    return payload;
}

TEST(SaveAlias, EachAliasTakesTheNextNameAndItsOwnSettings) {
    test::TempDir dir;
    const fs::path image = dir / "IMG_1.CR3";
    test::writeFile(image, "raw");
    std::vector<std::optional<fs::path>> made;
    const auto log = test::bufferedLogLines([&] {
        made.push_back(saveAliasInBackground(image, temperature(11), [] { FAIL() << "no beep expected"; }));
        // The first alias is already on disk when this call looks for a name, so "copy" is taken
        // and it moves on to "copy 2".
        made.push_back(saveAliasInBackground(image, temperature(22), [] { FAIL() << "no beep expected"; }));
    });
    ASSERT_EQ(made[0], dir / "IMG_1 copy.CR3");
    ASSERT_EQ(made[1], dir / "IMG_1 copy 2.CR3");
    // The different temperatures, 11 and 22, show that each sidecar holds the payload of its own
    // call and that the second did not overwrite the first.
    EXPECT_NE(test::readFile(dir / "IMG_1 copy.xmp").find("crs:Temperature=\"11\""), std::string::npos);
    EXPECT_NE(test::readFile(dir / "IMG_1 copy 2.xmp").find("crs:Temperature=\"22\""), std::string::npos);
    EXPECT_FALSE(fs::exists(dir / "IMG_1.xmp"));  // the image itself is untouched
    EXPECT_TRUE(test::logged(log, "🔗 Save Alias: IMG_1.CR3 → IMG_1 copy.CR3"));
    EXPECT_TRUE(test::logged(log, "🔗 Save Alias: IMG_1.CR3 → IMG_1 copy 2.CR3"));
    // A beep would be queued rather than called at once, so a stray one gets its chance to fail
    // this test here.
    platform::MainQueue::drain();
}

TEST(SaveAlias, AFailureLogsAndBeepsOnTheMainQueueOnly) {
    test::TempDir dir;
    // The image's folder has gone (a disk pulled out): neither link nor copy can be made.
    const fs::path image = dir / "gone" / "IMG_2.CR3";
    int beeps = 0;
    std::optional<fs::path> made;
    const auto log = test::bufferedLogLines([&] { made = saveAliasInBackground(image, temperature(5), [&] { ++beeps; }); });
    EXPECT_FALSE(made);
    EXPECT_EQ(beeps, 0);  // not on the calling thread
    platform::MainQueue::drain();
    EXPECT_EQ(beeps, 1);
    EXPECT_TRUE(test::logged(log, "⚠️ Save Alias failed for IMG_2.CR3: "));
    // The failed attempt must not create the missing folder as a side effect.
    EXPECT_FALSE(fs::exists(dir / "gone"));
}

// The alias's sidecar write is one undo step, and it is finished on the thread that wrote:
// the browser's transaction takes its gesture to the main queue from there.
TEST(SaveAlias, TheSidecarWriteIsOneUndoStep) {
    // Stands in for the browser's undo transaction: it notes which images were recorded and how
    // often the step was finished.
    struct Recording final : SidecarUndoTransaction {
        std::vector<fs::path> images;
        int finishes = 0;
        void record(const fs::path& image) override { images.push_back(image); }
        void finish() override { ++finishes; }
    };
    auto transaction = std::make_shared<Recording>();
    std::vector<std::string> names;
    // The hook is shared by the whole process and this callback refers to locals of the test, so
    // it is taken out again right after the save.
    SidecarUndoHook::setBeginTransaction([&](const std::string& name) {
        names.push_back(name);
        return transaction;
    });
    test::TempDir dir;
    test::writeFile(dir / "IMG_3.CR3", "raw");
    const auto alias = saveAliasInBackground(dir / "IMG_3.CR3", temperature(7), {});
    SidecarUndoHook::setBeginTransaction(nullptr);
    ASSERT_TRUE(alias);
    EXPECT_EQ(names, (std::vector<std::string>{"Apply Develop Settings"}));
    // The step covers the alias, whose sidecar was written, and not the image it was made from.
    EXPECT_EQ(transaction->images, (std::vector<fs::path>{*alias}));
    EXPECT_EQ(transaction->finishes, 1);
    platform::MainQueue::drain();
}

class DroppedSidecarTest : public testing::Test {
protected:
    test::TempDir dir;
    // Built from dir, so dir has to stay declared above it: members are initialised in the order
    // of their declaration.
    fs::path image = dir / "IMG_5.CR3";
    test::FakeSettingsView view;
    std::shared_ptr<RawEditSession> session;
    int beeps = 0;

    void SetUp() override {
        test::writeFile(image, "raw");
        // Drops what the manager may hold for this path, so the session starts from what is on
        // disk.
        XMPSidecarManager::invalidate(image);
        session = RawEditSession::make(RawEngine::own, image, view);
        session->loadSidecarSettings();
        // The loaded settings reach the view through the main queue. Without this drain they could
        // arrive after a drop and replace its values.
        platform::MainQueue::drain();
    }
    void TearDown() override { settle(); }
    static void settle() {
        // The empty sync waits for the writes queued so far and the drain delivers their replies.
        // Replies can queue further work, hence more than one round.
        for (int i = 0; i < 3; ++i) {
            rawEditXMPQueue(RawEngine::own)->sync([] {});
            platform::MainQueue::drain();
        }
    }
    bool drop(const fs::path& file) {
        return applyDroppedXMP(file, *session, [this] { ++beeps; });
    }
};

TEST_F(DroppedSidecarTest, ASidecarWithDevelopSettingsAppliesAndPersists) {
    // The upper-case extension is deliberate input: it must be accepted like a lower-case one.
    const fs::path other = dir / "other.XMP";
    test::writeFile(other, R"(<x:xmpmeta xmlns:x="adobe:ns:meta/"><rdf:RDF xmlns:rdf="http://www.w3.org/1999/02/22-rdf-syntax-ns#">
<rdf:Description rdf:about="" xmlns:crs="http://ns.adobe.com/camera-raw-settings/1.0/" crs:Exposure2012="+1.25" crs:Temperature="30"/>
</rdf:RDF></x:xmpmeta>)");
    const auto before = view.presetName;
    const auto log = test::bufferedLogLines([&] {
        EXPECT_TRUE(drop(other));
        settle();
    });
    EXPECT_DOUBLE_EQ(view.values[0], 1.25);
    EXPECT_DOUBLE_EQ(view.values[1], 30);
    // A drop changes the settings but leaves the applied preset's name as it was.
    EXPECT_EQ(view.presetName, before);
    EXPECT_TRUE(test::logged(log, "🎛️ dropped XMP applied: other.XMP → IMG_5.CR3"));
    const std::string written = test::readFile(dir / "IMG_5.xmp");
    EXPECT_NE(written.find("crs:Temperature=\"30\""), std::string::npos) << written;
    EXPECT_EQ(beeps, 0);
}

// The four files fail in different ways: valid XMP with just a rating, XML that breaks off, a lone
// 0xE9 byte that is not valid UTF-8, and a file that does not exist. Each must end in the same log
// line and a single beep.
TEST_F(DroppedSidecarTest, FilesWithoutDevelopSettingsBeepOnceAndChangeNothing) {
    test::writeFile(dir / "plain.xmp", R"(<x:xmpmeta xmlns:x="adobe:ns:meta/"><rdf:RDF xmlns:rdf="http://www.w3.org/1999/02/22-rdf-syntax-ns#">
<rdf:Description rdf:about="" xmlns:xmp="http://ns.adobe.com/xap/1.0/" xmp:Rating="3"/></rdf:RDF></x:xmpmeta>)");
    test::writeFile(dir / "garbage.xmp", "<x:xmpmeta");
    test::writeFile(dir / "latin1.acr", std::string("<a>\xE9</a>"));
    for (const char* name : {"plain.xmp", "garbage.xmp", "latin1.acr", "missing.xmp"}) {
        const int beepsBefore = beeps;
        const auto log = test::bufferedLogLines([&] { EXPECT_FALSE(drop(dir / name)); });
        EXPECT_EQ(beeps, beepsBefore + 1) << name;
        EXPECT_TRUE(test::logged(log, std::string("⚠️ dropped XMP has no develop settings: ") + name)) << name;
    }
    settle();
    EXPECT_FALSE(fs::exists(dir / "IMG_5.xmp"));
    // The image has no sidecar, so SetUp loaded twelve zeros, and they must still be there.
    EXPECT_EQ(view.values, std::vector<double>(12, 0.0));
}

}  // namespace
}  // namespace vt
