// SPDX-License-Identifier: GPL-3.0-or-later
#include "Editor/Session/RawEditSession.h"

#include "EditorTestSupport.h"
#include "FakeSettingsView.h"
#include "Metadata/Sidecar/XMPSidecarManager.h"
#include "Platform/Dispatch/MainQueue.h"
#include "Platform/System/PendingWrites.h"
#include "Presets/EditHistory/RawEditHistory.h"
#include "support/BufferedLogCapture.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <future>
#include <mutex>

namespace vt {
namespace {

namespace fs = std::filesystem;
using RawDevelopClipboard::Payload;

class RawEditSessionTest : public testing::Test {
protected:
    test::TempDir dir;
    fs::path image = dir / "IMG_9.dng";
    test::FakeSettingsView view;
    std::shared_ptr<RawEditSession> session;

    void SetUp() override {
        test::writeFile(image, "raw");
        XMPSidecarManager::invalidate(image);
    }
    void TearDown() override { settle(); }
    void open() {
        session = RawEditSession::make(RawEngine::own, image, view);
        session->loadSidecarSettings();
        platform::MainQueue::drain();
    }
    // Lets queued sidecar writes and history recordings finish and their replies arrive.
    static void settle() {
        for (int i = 0; i < 3; ++i) {
            rawEditXMPQueue(RawEngine::own)->sync([] {});
            platform::MainQueue::drain();
            RawEditHistory::queue()->sync([] {});
        }
    }
    std::vector<fs::path> historyFiles(const std::string& extension) const {
        std::vector<fs::path> files;
        const fs::path folder = RawEditHistory::folder(image);
        if (!fs::exists(folder)) return files;
        for (const auto& e : fs::directory_iterator(folder))
            if (e.path().extension() == extension) files.push_back(e.path());
        return files;
    }
};

TEST_F(RawEditSessionTest, AnImageWithoutSidecarOpensNeutral) {
    view.values[0] = 40;
    view.highlights = false;
    view.curve = {0, 0.2f, 1, 0.8f};
    view.wheels.clear();
    view.profile = "Display P3";
    open();
    EXPECT_EQ(view.values, std::vector<double>(12, 0.0));
    EXPECT_TRUE(view.highlights);
    EXPECT_TRUE(view.lutOn && view.ofxOn && view.wheelsOn && view.hslOn);
    EXPECT_EQ(view.curve, (std::vector<float>{0, 0, 0.5f, 0.5f, 1, 1}));
    EXPECT_EQ(view.wheels.size(), 19u);  // the neutral wheels, not an empty list
    EXPECT_EQ(view.profile, "sRGB (default)");
    EXPECT_FALSE(view.presetName);
    ASSERT_TRUE(session->historyOpeningPayload());
    EXPECT_EQ(session->historyOpeningPayload()->sortedJSONData(), session->currentPayload().sortedJSONData());
}

TEST_F(RawEditSessionTest, CommitsWriteOnlyWhenTheSignatureChanges) {
    open();
    auto log = test::bufferedLogLines([&] {
        session->persist();
        settle();
    });
    EXPECT_TRUE(test::logged(log, "💾 persist: skipped (signature unchanged)"));
    EXPECT_FALSE(fs::exists(dir / "IMG_9.xmp"));

    view.values[1] = 25;
    view.cropValue = {0.1f, 0.1f, 0.9f, 0.8f};
    log = test::bufferedLogLines([&] {
        session->persist();
        settle();
    });
    EXPECT_TRUE(test::logged(log, "💾 persist: writing sidecar for IMG_9.dng"));
    EXPECT_TRUE(test::logged(log, "💾 sidecar written: IMG_9.xmp"));
    const std::string text = test::readFile(dir / "IMG_9.xmp");
    EXPECT_NE(text.find("crs:Temperature=\"25\""), std::string::npos) << text;
    EXPECT_NE(text.find("crs:CropRight=\"0.900000\""), std::string::npos);

    // Reopening reads back what was written: nothing more to write.
    XMPSidecarManager::invalidate(image);
    open();
    EXPECT_EQ(view.values[1], 25);
    log = test::bufferedLogLines([&] { session->persist(); });
    EXPECT_TRUE(test::logged(log, "skipped (signature unchanged)"));
}

TEST_F(RawEditSessionTest, AFailedWriteIsRetriedAndReported) {
    image = dir / "gone" / "IMG_3.dng";  // its folder does not exist: every write fails
    open();
    std::vector<std::string> told;
    session->onSidecarWriteFailed = [&](const std::string& message) { told.push_back(message); };
    const std::string opening = session->persistedSignature();
    view.values[0] = 1;
    session->persist();
    settle();
    ASSERT_EQ(told.size(), 1u);
    EXPECT_NE(told[0].find("IMG_3.dng"), std::string::npos);
    EXPECT_EQ(session->persistedSignature(), opening);
    // The same settings are tried again on the next commit.
    const auto log = test::bufferedLogLines([&] {
        session->persist();
        settle();
    });
    EXPECT_TRUE(test::logged(log, "💾 persist: writing sidecar for IMG_3.dng"));
    EXPECT_EQ(told.size(), 2u);
}

TEST_F(RawEditSessionTest, HistoryRecordsAVersionWithThumbnailOnlyWhenSettingsChanged) {
    open();
    view.values[0] = 1.25;
    view.values[0] = 0;  // set back to the opening value
    auto log = test::bufferedLogLines([&] {
        session->recordHistoryIfChanged(image);
        settle();
    });
    EXPECT_TRUE(test::logged(log, "🕘 history: IMG_9.dng left unchanged — no version"));
    EXPECT_TRUE(historyFiles(".json").empty());

    open();
    view.values[3] = 35;
    session->recordHistoryIfChanged(image);
    session->recordHistoryIfChanged(image);  // at most once per opening
    settle();
    EXPECT_EQ(view.snapshotsAsked, 1);
    const auto json = historyFiles(".json");
    ASSERT_EQ(json.size(), 1u);
    const auto stored = RawEditHistory::StoredVersion::decode(test::readFile(json[0]));
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->payload.sortedJSONData(), session->currentPayload().sortedJSONData());
    EXPECT_FALSE(stored->origin);
    EXPECT_EQ(historyFiles(".png").size(), 1u);
}

// The window closes because the program quits: the event loop, and with it the main queue, has
// ended. The quit's wait for the writes ends only once the version is stored.
TEST_F(RawEditSessionTest, AVersionRecordedAsTheProgramQuitsIsStoredBeforeTheQuitEnds) {
    open();
    view.values[3] = 35;
    session->recordHistoryIfChanged(image);
    EXPECT_TRUE(platform::PendingWrites::shared().finish(std::chrono::steady_clock::now() + std::chrono::seconds(30)).empty());
    EXPECT_EQ(historyFiles(".json").size(), 1u);
    EXPECT_EQ(historyFiles(".png").size(), 1u);
}

TEST_F(RawEditSessionTest, ApplyingARecordFollowsTheViewsRules) {
    open();
    Payload p;
    p.toneCurve = {0.1f, 0.2f, 0.9f};  // fewer than four numbers: the identity curve
    p.profileName = "sRGB (predefinito)";
    p.lutName = "Kodak";
    p.ofxPlugin = "com.x.grain";
    p.ofxParams = "amount=0.5";
    view.profile = "Display P3";
    int widgetPoints = 0;
    session->applyContext.resolveLUT = [](const auto&, const auto&) { return std::optional<fs::path>("/luts/Kodak.cube"); };
    session->applyContext.curveWidgetPoints = [&](const float*, int count) { widgetPoints = count; };
    session->applyPayload(p);
    EXPECT_EQ(view.curve, (std::vector<float>{0, 0, 0.5f, 0.5f, 1, 1}));
    EXPECT_EQ(widgetPoints, 3);
    EXPECT_EQ(view.profile, "sRGB (default)");
    EXPECT_EQ(view.lutResolved, "/luts/Kodak.cube");
    EXPECT_EQ(view.pluginLabel, "com.x.grain");
    ASSERT_TRUE(view.params);
    EXPECT_EQ(view.params->size(), 1u);

    // Twenty points go in whole and come back as the first sixteen.
    p.toneCurve.clear();
    for (int i = 0; i < 20; ++i) {
        p.toneCurve.push_back(i / 19.0f);
        p.toneCurve.push_back(i / 19.0f);
    }
    session->applyPayload(p);
    EXPECT_EQ(view.curve.size(), 40u);
    EXPECT_EQ(session->currentPayload().toneCurve.size(), 32u);
}


// Holds every read of a load on its thread until released, and notes where each ran.
class HeldReads {
public:
    HeldReads() {
        RawEditSession::readHookForTesting() = [this](std::string_view what) {
            {
                std::lock_guard lock(mutex_);
                reads_.emplace_back(what, platform::MainQueue::isMainThread());
            }
            // Bounded, so a read that never gets released fails the test instead of hanging it.
            release_.wait_for(std::chrono::seconds(30));
        };
    }
    ~HeldReads() {
        release();
        RawEditSession::readHookForTesting() = nullptr;
    }
    void release() {
        if (!released_) releaser_.set_value();
        released_ = true;
    }
    std::vector<std::pair<std::string, bool>> reads() {
        std::lock_guard lock(mutex_);
        return reads_;
    }

private:
    std::promise<void> releaser_;
    std::shared_future<void> release_ = releaser_.get_future().share();
    bool released_ = false;
    std::mutex mutex_;
    std::vector<std::pair<std::string, bool>> reads_;
};

constexpr const char* kSidecarWithSettings = R"(<x:xmpmeta xmlns:x="adobe:ns:meta/"><rdf:RDF xmlns:rdf="http://www.w3.org/1999/02/22-rdf-syntax-ns#">
<rdf:Description rdf:about="" xmlns:crs="http://ns.adobe.com/camera-raw-settings/1.0/" crs:Exposure2012="+1.25" crs:Temperature="30" crs:CameraProfile="Wide Test"/>
</rdf:RDF></x:xmpmeta>)";

TEST_F(RawEditSessionTest, TheProfileFoldersAndTheSidecarAreReadOffTheMainThread) {
    test::writeFile(dir / "IMG_9.xmp", kSidecarWithSettings);
    std::vector<std::string> offered;
    {
        HeldReads reads;
        session = RawEditSession::make(RawEngine::own, image, view);
        session->loadSidecarSettings([&](const std::vector<RawColorProfiles::Entry>& profiles) {
            for (const auto& entry : profiles) offered.push_back(entry.name);
            view.profiles = offered;
            view.profiles.push_back("Wide Test");
        });
        EXPECT_TRUE(session->isLoading());
        reads.release();
        platform::MainQueue::drain();
        auto seen = reads.reads();
        std::sort(seen.begin(), seen.end());
        EXPECT_EQ(seen, (std::vector<std::pair<std::string, bool>>{{"profiles", false}, {"sidecar", false}}));
    }
    EXPECT_FALSE(session->isLoading());
    ASSERT_FALSE(offered.empty());
    EXPECT_EQ(offered[0], "sRGB (default)");
    // The list is in place before the settings: their profile is found in it.
    EXPECT_EQ(view.profile, "Wide Test");
    EXPECT_DOUBLE_EQ(view.values[0], 1.25);
    EXPECT_DOUBLE_EQ(view.values[1], 30);
    EXPECT_FALSE(view.presetName);
}

// A commit made while the sidecar is still being read must not write the view's neutral
// settings over it; it is laid over what was read and written once that is in the view.
TEST_F(RawEditSessionTest, ACommitWhileLoadingWaitsAndKeepsTheSidecarsOtherSettings) {
    const fs::path sidecar = dir / "IMG_9.xmp";
    test::writeFile(sidecar, kSidecarWithSettings);
    view.profiles.push_back("Wide Test");
    HeldReads reads;
    session = RawEditSession::make(RawEngine::own, image, view);
    session->loadSidecarSettings();

    view.values[1] = 25;  // the user moves Temperature before the settings arrive
    view.values[3] = -10;
    auto log = test::bufferedLogLines([&] { session->persist(); });
    EXPECT_TRUE(test::logged(log, "💾 persist: held until the sidecar of IMG_9.dng is read"));
    EXPECT_EQ(test::readFile(sidecar), kSidecarWithSettings);

    reads.release();
    log = test::bufferedLogLines([&] { settle(); });
    EXPECT_TRUE(test::logged(log, "💾 sidecar written: IMG_9.xmp"));
    EXPECT_DOUBLE_EQ(view.values[0], 1.25);
    EXPECT_DOUBLE_EQ(view.values[1], 25);
    EXPECT_DOUBLE_EQ(view.values[3], -10);
    EXPECT_EQ(view.profile, "Wide Test");
    const std::string text = test::readFile(sidecar);
    EXPECT_NE(text.find("crs:Exposure2012=\"1.25\""), std::string::npos) << text;
    EXPECT_NE(text.find("crs:Temperature=\"25\""), std::string::npos) << text;
    EXPECT_NE(text.find("crs:CameraProfile=\"Wide Test\""), std::string::npos) << text;
    // The opening settings are the sidecar's, so the change made while loading counts for history.
    ASSERT_TRUE(session->historyOpeningPayload());
    EXPECT_DOUBLE_EQ(session->historyOpeningPayload()->values[1], 30);
}

}  // namespace
}  // namespace vt
