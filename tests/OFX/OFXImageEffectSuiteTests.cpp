// SPDX-License-Identifier: GPL-3.0-or-later
#include "OFX/Effect/OFXEffect.h"
#include "OFX/Suites/OFXImageEffectSuite.h"
#include "OFX/Suites/OFXMemorySuite.h"

#include <gtest/gtest.h>

#include <cstring>

namespace vt {
namespace {

// Calls the C function tables of the OFX image effect suite and memory suite as a plug-in would,
// against a real OFXEffect. Handles are opaque pointers, so the tests compare addresses or turn
// them back with fromHandle to see which object they lead to. A clip has to be defined before its
// handle can be fetched, and it yields an image only once its record says it has one. The fixture
// builds a new effect for each test, so no clips carry over.
class OFXImageEffectSuiteTest : public ::testing::Test {
protected:
    const OfxImageEffectSuiteV1& suite = ofxImageEffectSuite();
    OFXEffect effect;
    // Declared after effect because members are initialized in declaration order, and the handle
    // comes from the finished effect.
    OfxImageEffectHandle h = effect.effectHandle();
};

TEST_F(OFXImageEffectSuiteTest, TheEffectAndItsClipsAreTheirOwnPropertySets) {
    OfxPropertySetHandle props = nullptr;
    ASSERT_EQ(suite.getPropertySet(h, &props), kOfxStatOK);
    // Both handles are the same address, so the effect itself serves as its property set. A clip
    // handle and its property handle are paired in the same way below.
    EXPECT_EQ(static_cast<const void*>(props), static_cast<const void*>(h));
    EXPECT_EQ(OFXPropertySet::fromHandle(props), static_cast<OFXPropertySet*>(&effect));

    OfxParamSetHandle params = nullptr;
    ASSERT_EQ(suite.getParamSet(h, &params), kOfxStatOK);
    EXPECT_EQ(OFXParameterSet::fromHandle(params), &effect.parameterSet);

    OfxPropertySetHandle defined = nullptr;
    ASSERT_EQ(suite.clipDefine(h, "Source", &defined), kOfxStatOK);
    OfxImageClipHandle clip = nullptr;
    OfxPropertySetHandle clipProps = nullptr;
    ASSERT_EQ(suite.clipGetHandle(h, "Source", &clip, &clipProps), kOfxStatOK);
    EXPECT_EQ(static_cast<const void*>(clip), static_cast<const void*>(clipProps));
    EXPECT_EQ(clipProps, defined);
    EXPECT_EQ(OFXPropertySet::fromHandle(clipProps)->text(kOfxPropName), "Source");
    OfxPropertySetHandle again = nullptr;
    EXPECT_EQ(suite.clipGetPropertySet(clip, &again), kOfxStatOK);
    EXPECT_EQ(again, clipProps);

    // This test never defines Output, so the name is unknown. A null effect or a null result
    // pointer is a bad handle instead.
    EXPECT_EQ(suite.clipGetHandle(h, "Output", &clip, nullptr), kOfxStatErrUnknown);
    EXPECT_EQ(suite.clipDefine(nullptr, "Output", nullptr), kOfxStatErrBadHandle);
    EXPECT_EQ(suite.getPropertySet(h, nullptr), kOfxStatErrBadHandle);
}

TEST_F(OFXImageEffectSuiteTest, DefiningAClipAgainReplacesIt) {
    OfxPropertySetHandle first = nullptr;
    suite.clipDefine(h, "Output", &first);
    // The marker exists only on the first record, so its absence later proves that a second define
    // starts a new one. The handle in first belongs to the replaced clip and is not used again.
    OFXPropertySet::fromHandle(first)->setText("Marker", 0, "old");
    suite.clipDefine(h, "Output", nullptr);
    suite.clipDefine(h, "Source", nullptr);

    // Three defines with two different names leave two clips.
    ASSERT_EQ(effect.clips.size(), 2u);
    EXPECT_EQ(effect.clips.begin()->first, "Output");  // ordered by name
    EXPECT_FALSE(effect.clip("Output")->has("Marker"));
}

TEST_F(OFXImageEffectSuiteTest, AClipHasNoImageOrRegionUntilARenderAttachesOne) {
    suite.clipDefine(h, "Output", nullptr);
    OfxImageClipHandle clip = nullptr;
    suite.clipGetHandle(h, "Output", &clip, nullptr);

    // Starts as a non-null pointer that is never followed, so the null afterwards proves that the
    // failed call cleared it. The bounds of ones serve the same purpose: their sum drops from 4 to
    // 0.
    OfxPropertySetHandle image = reinterpret_cast<OfxPropertySetHandle>(&effect);
    EXPECT_EQ(suite.clipGetImage(clip, 0.0, nullptr, &image), kOfxStatFailed);
    EXPECT_EQ(image, nullptr);
    OfxRectD bounds{1, 1, 1, 1};
    EXPECT_EQ(suite.clipGetRegionOfDefinition(clip, 0.0, &bounds), kOfxStatFailed);
    EXPECT_EQ(bounds.x1 + bounds.y1 + bounds.x2 + bounds.y2, 0.0);

    OFXClip& record = *effect.clip("Output");
    // Sets by hand what makes the clip renderable. A width of 3 and a height of 2 give the region
    // from (0, 0) to (3, 2), and the image handed out is the record's own.
    record.width = 3;
    record.height = 2;
    record.hasImage = true;
    EXPECT_EQ(suite.clipGetImage(clip, 5.0, &bounds, &image), kOfxStatOK);
    EXPECT_EQ(image, record.image.handle());
    EXPECT_EQ(suite.clipReleaseImage(image), kOfxStatOK);
    EXPECT_EQ(suite.clipGetRegionOfDefinition(clip, 0.0, &bounds), kOfxStatOK);
    EXPECT_EQ(bounds.x1, 0.0);
    EXPECT_EQ(bounds.y1, 0.0);
    EXPECT_EQ(bounds.x2, 3.0);
    EXPECT_EQ(bounds.y2, 2.0);
    EXPECT_EQ(suite.clipGetImage(clip, 0.0, nullptr, nullptr), kOfxStatErrBadHandle);
}

TEST_F(OFXImageEffectSuiteTest, MemoryBlocksComeFromTheSystemAllocator) {
    EXPECT_EQ(suite.abort(h), 0);

    OfxImageMemoryHandle memory = nullptr;
    ASSERT_EQ(suite.imageMemoryAlloc(nullptr, 64, &memory), kOfxStatOK);
    void* block = nullptr;
    EXPECT_EQ(suite.imageMemoryLock(memory, &block), kOfxStatOK);
    // The memory handle is the address of the block itself, so locking only hands back the same
    // pointer.
    EXPECT_EQ(block, static_cast<void*>(memory));
    // Touches all 64 bytes, as a plug-in may between lock and unlock.
    std::memset(block, 0xAB, 64);
    EXPECT_EQ(suite.imageMemoryUnlock(memory), kOfxStatOK);
    EXPECT_EQ(suite.imageMemoryFree(memory), kOfxStatOK);
    EXPECT_EQ(suite.imageMemoryAlloc(h, 8, nullptr), kOfxStatErrBadHandle);

    const OfxMemorySuiteV1& plain = ofxMemorySuite();
    void* data = nullptr;
    // A request for zero bytes still yields a non-null pointer, which has to be freed like any
    // other.
    ASSERT_EQ(plain.memoryAlloc(nullptr, 0, &data), kOfxStatOK);
    EXPECT_NE(data, nullptr);
    EXPECT_EQ(plain.memoryFree(data), kOfxStatOK);
    EXPECT_EQ(plain.memoryAlloc(nullptr, 8, nullptr), kOfxStatErrBadHandle);
}

}  // namespace
}  // namespace vt
