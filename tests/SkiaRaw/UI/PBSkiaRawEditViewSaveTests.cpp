// SPDX-License-Identifier: GPL-3.0-or-later
#include "Platform/Dispatch/MainQueue.h"
#include "SkiaRaw/FakeRawDecodeBackend.h"
#include "SkiaRaw/UI/PBSkiaRawEditView.h"
#include "support/TestEnvironment.h"
#include "support/UITestApplication.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

namespace vt {
namespace {

struct SaveViewFixture : ::testing::Test {
    test::TempDir dir;
    std::shared_ptr<test::FakeRawDecodeBackend> backend = std::make_shared<test::FakeRawDecodeBackend>();

    void SetUp() override {
        test::uiTestApplication();
        platform::MainQueue::adoptCurrentThreadAsMain();
    }
    std::unique_ptr<PBSkiaRawEditView> makeView(const std::string& path) {
        auto view = std::make_unique<PBSkiaRawEditView>(path, std::nullopt, backend);
        view->resize(1400, 900);
        view->show();
        return view;
    }
    std::vector<std::string> entries() const {
        std::vector<std::string> names;
        for (const auto& e : std::filesystem::directory_iterator(dir.path())) names.push_back(e.path().filename());
        std::sort(names.begin(), names.end());
        return names;
    }
};

TEST_F(SaveViewFixture, SavingBeforeTheFirstDecodeOnlySaysSo) {
    const std::string path = (dir / "DSC_1234.NEF").string();
    backend->files[path] = {};
    backend->hold(path);
    auto view = makeView(path);
    view->saveDevelopedInMode(0);
    EXPECT_EQ(view->status(), "Still decoding…");
    EXPECT_FALSE(view->saving());
    EXPECT_EQ(view->saveProgress(), -1.0f);
    backend->release();
    platform::MainQueue::drain();
    EXPECT_TRUE(entries().empty());
}

TEST_F(SaveViewFixture, RepeatedSavesStartOneEachAndFinishWithTheirName) {
    const std::string path = (dir / "DSC_1234.NEF").string();
    backend->files[path] = {};
    auto view = makeView(path);
    platform::MainQueue::drain();
    ASSERT_TRUE(view->workingImages().fullRaster);

    view->saveDevelopedInMode(0);
    EXPECT_TRUE(view->saving());
    EXPECT_EQ(view->saveProgress(), 0.0f);
    view->saveDevelopedInMode(0);  // ignored while the first runs
    view->saveDevelopedTIFF();
    platform::MainQueue::drain();
    EXPECT_FALSE(view->saving());
    EXPECT_EQ(view->saveProgress(), -1.0f);
    EXPECT_EQ(view->status(), "Saved: DSC_1234_dev.tif");
    EXPECT_EQ(entries(), std::vector<std::string>{"DSC_1234_dev.tif"});

    for (int i = 0; i < 2; ++i) {
        view->saveDevelopedTIFF();
        platform::MainQueue::drain();
    }
    view->saveDevelopedInMode(2);
    platform::MainQueue::drain();
    EXPECT_EQ(view->status(), "Saved HDR: DSC_1234_dev_hdr.heic");
    EXPECT_EQ(entries(), (std::vector<std::string>{"DSC_1234_dev 2.tif", "DSC_1234_dev 3.tif", "DSC_1234_dev.tif",
                                                   "DSC_1234_dev_hdr.heic"}));
}

TEST_F(SaveViewFixture, WithoutTheFullSizeRasterTheFileIsDecodedAfresh) {
    const std::string path = (dir / "a.b.dng").string();
    backend->files[path] = {true, false};  // the view gets the half-size decode only
    auto view = makeView(path);
    platform::MainQueue::drain();
    ASSERT_FALSE(view->workingImages().fullRaster);

    view->saveDevelopedInMode(1);
    platform::MainQueue::drain();
    EXPECT_EQ(view->status(), "Save failed (decoding)");
    EXPECT_TRUE(entries().empty());

    backend->files[path].full = true;
    view->saveDevelopedInMode(1);
    platform::MainQueue::drain();
    EXPECT_EQ(view->status(), "Saved: a.b_dev.tif");
    EXPECT_EQ(entries(), std::vector<std::string>{"a.b_dev.tif"});
}

}  // namespace
}  // namespace vt
