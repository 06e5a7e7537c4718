// SPDX-License-Identifier: GPL-3.0-or-later
#include "Editor/Session/RawEditSession.h"

#include "EditorTestSupport.h"
#include "FakeSettingsView.h"
#include "Metadata/Sidecar/XMPSidecarManager.h"
#include "Platform/Dispatch/MainQueue.h"
#include "Presets/EditHistory/RawEditHistory.h"
#include "support/BufferedLogCapture.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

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

}  // namespace
}  // namespace vt
