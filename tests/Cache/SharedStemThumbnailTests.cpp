// SPDX-License-Identifier: GPL-3.0-or-later
// A photo's thumbnail keeps its edit when another photo of its stem appears beside it.
#include "InvalidationTestSupport.h"
#include "Metadata/Sidecar/XMPWriter.h"

#include <gtest/gtest.h>

namespace vt {
namespace {

namespace fs = std::filesystem;

using SharedStemThumbnailTest = test::CacheInvalidationFixture;

TEST_F(SharedStemThumbnailTest, ATIFFExportedBesideAnEditedJPEGLeavesItsThumbnailAsItIs) {
    const fs::path jpg = photo("IMG_4.jpg", 600, 400);
    XMPMetadata edit;
    edit.cameraRawSettings = CameraRawSettings{};
    edit.cameraRawSettings->exposure2012 = 1.0;
    ASSERT_TRUE(XMPWriter::writeSidecar(edit, jpg));
    render(jpg, {Resolution::small});
    const XMPTransformState edited = cache.xmpTransform(jpg);
    ASSERT_EQ(edited.exposure, 1.0f);

    const fs::path tif = dir / "IMG_4.tif";
    ASSERT_TRUE(platform::ImageDestination::write(test::makeTestPicture(600, 400), tif, platform::ImageFormat::tiff).ok());
    cache.handleFileChange(tif);  // as the directory watcher reports the new file
    platform::MainQueue::drain();

    EXPECT_EQ(cache.xmpTransform(jpg), edited);
    EXPECT_TRUE(valid(jpg, Resolution::small));
    EXPECT_EQ(cache.xmpTransform(tif).exposure, std::nullopt);
}

}  // namespace
}  // namespace vt
