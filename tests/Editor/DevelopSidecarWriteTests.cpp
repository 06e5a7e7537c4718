// SPDX-License-Identifier: GPL-3.0-or-later
#include "Editor/Sidecar/DevelopSidecarWrite.h"

#include "Metadata/DevelopXMP/PayloadXMPConversion.h"
#include "Metadata/Sidecar/XMPSidecarManager.h"
#include "Metadata/Sidecar/XMPWriter.h"
#include "Platform/Dispatch/MainQueue.h"
#include "support/BufferedLogCapture.h"
#include "support/TestEnvironment.h"
#include "EditorTestSupport.h"

#include <gtest/gtest.h>

namespace vt {
namespace {

using RawDevelopClipboard::Payload;
namespace fs = std::filesystem;

// Writes develop settings next to an image with writeDevelopSidecar and reads them back through
// XMPSidecarManager. write records the paths handed to the callback in told and drains the main
// queue before returning, so a test can look at both at once. stored drops the cached metadata
// first and therefore reports what is in the file. The tests cover rounding, skipped writes,
// switches, sidecars with older property names and a write that fails.
class DevelopSidecarWriteTest : public testing::Test {
protected:
    test::TempDir dir;
    fs::path image = dir / "IMG_1.dng";
    // Grows with each callback and is not reset between writes of the same test.
    std::vector<fs::path> told;

    void SetUp() override { test::writeFile(image, "raw"); }

    DevelopSidecarWriteOutcome write(const Payload& p) {
        auto outcome = writeDevelopSidecar(image, p, [this](const fs::path& u) { told.push_back(u); });
        platform::MainQueue::drain();
        return outcome;
    }
    fs::path sidecar() const { return dir / "IMG_1.xmp"; }
    CameraRawSettings stored() {
        XMPSidecarManager::invalidate(image);
        XMPSidecarManager manager;
        // Both value() calls need something to be there, so stored is for use after a sidecar has
        // been written.
        return manager.metadata(image).value().cameraRawSettings.value();
    }
};

TEST_F(DevelopSidecarWriteTest, ASliderChangeWritesRoundedPropertiesAndTheCrop) {
    Payload p;
    // 0.00005 is too close to 0 to be stored. The halves round away from zero: 12.5 to 13 and
    // -12.5 to -13.
    p.values = {0.00005, 12.5, -12.5, 30, 0, 0, 0, 0, 0, 0, 0, 0};
    // A left edge moved by 0.001 already counts as a crop, whereas the straighten angle of 0.009
    // below is small enough to be dropped.
    p.crop = {0.001f, 0, 1, 1};
    p.straighten = 0.009f;
    std::vector<std::string> log;
    log = test::bufferedLogLines([&] { EXPECT_EQ(write(p).kind, DevelopSidecarWriteOutcome::Kind::written); });
    EXPECT_TRUE(test::logged(log, "💾 sidecar written: IMG_1.xmp"));
    // The callback gets the image's path, not the sidecar's, and gets it once.
    ASSERT_EQ(told, std::vector<fs::path>{image});

    const CameraRawSettings s = stored();
    EXPECT_FALSE(s.exposure2012);  // within 1e-4 of 0
    EXPECT_EQ(s.temperature, 13);
    EXPECT_EQ(s.tint, -13);
    EXPECT_EQ(s.contrast2012, 30);
    EXPECT_FALSE(s.pbStraighten);
    EXPECT_TRUE(s.hasCrop);
    EXPECT_NEAR(s.cropLeft.value(), 0.001, 1e-6);
    const std::string text = test::readFile(sidecar());
    // Crop edges are written with six decimals, so 0.001 appears as 0.001000.
    EXPECT_NE(text.find("crs:CropLeft=\"0.001000\""), std::string::npos) << text;
    EXPECT_NE(text.find("crs:CameraProfile=\"Embedded\""), std::string::npos);
    EXPECT_NE(text.find("xmp:ModifyDate"), std::string::npos);
}

TEST_F(DevelopSidecarWriteTest, DefaultSettingsCreateNoSidecarButClearAnExistingOne) {
    std::vector<std::string> log = test::bufferedLogLines([&] { EXPECT_EQ(write(Payload{}).kind, DevelopSidecarWriteOutcome::Kind::skipped); });
    // A skipped write leaves no log line about this image and does not call the callback.
    EXPECT_FALSE(test::logged(log, "IMG_1"));
    EXPECT_FALSE(fs::exists(sidecar()));
    EXPECT_TRUE(told.empty());

    Payload edited;
    edited.values[0] = 1.5;
    // No lutName is set here; the stored name "Teal Film" is taken from the path.
    edited.lutPath = "/luts/Teal Film.cube";
    ASSERT_EQ(write(edited).kind, DevelopSidecarWriteOutcome::Kind::written);
    EXPECT_EQ(stored().lutName, "Teal Film");
    // The same default payload that was skipped above is written now, because a sidecar exists
    // whose old values have to go.
    ASSERT_EQ(write(Payload{}).kind, DevelopSidecarWriteOutcome::Kind::written);
    const CameraRawSettings s = stored();
    EXPECT_FALSE(s.exposure2012);
    EXPECT_FALSE(s.lutPath);
}

TEST_F(DevelopSidecarWriteTest, SwitchesAloneAreWritten) {
    // Preserve highlights off on an otherwise neutral image must survive reopening.
    Payload p;
    p.preserveHighlights = false;
    ASSERT_EQ(write(p).kind, DevelopSidecarWriteOutcome::Kind::written);
    // Comparing with false needs a stored value: an absent property would fail here.
    EXPECT_EQ(stored().preserveHighlights, false);

    Payload domain;
    // The sidecar from the first half is still there, so this write must also take its switch out
    // again.
    domain.lutDomain = 2;
    ASSERT_EQ(write(domain).kind, DevelopSidecarWriteOutcome::Kind::written);
    EXPECT_EQ(stored().lutDomain, 2);
    // Tests absence, not the value false: the payload is back at the default, so the property is
    // gone.
    EXPECT_FALSE(stored().preserveHighlights);
}

// A process-2010 sidecar as Camera Raw 6 writes it: Exposure, Contrast and Shadows under
// their older names only, once as attributes and once as child elements.
constexpr const char* olderNamesAsAttributes = R"(<?xpacket begin="" id="W5M0MpCehiHzreSzNTczkc9d"?>
<x:xmpmeta xmlns:x="adobe:ns:meta/" x:xmptk="Adobe XMP Core 5.2-c004 1.136881, 2010/06/10-18:11:35        ">
 <rdf:RDF xmlns:rdf="http://www.w3.org/1999/02/22-rdf-syntax-ns#">
  <rdf:Description rdf:about=""
    xmlns:crs="http://ns.adobe.com/camera-raw-settings/1.0/"
   crs:Version="6.7"
   crs:ProcessVersion="5.7"
   crs:Exposure="+0.50"
   crs:Shadows="5"
   crs:Contrast="+25"
   crs:FillLight="7"
   crs:HasSettings="True"/>
 </rdf:RDF>
</x:xmpmeta>
<?xpacket end="w"?>)";

// Same values as in the attribute form, so one test body serves both. Here a property's value is
// the text of an element, which the writer has to find and replace too.
constexpr const char* olderNamesAsElements = R"(<?xpacket begin="" id="W5M0MpCehiHzreSzNTczkc9d"?>
<x:xmpmeta xmlns:x="adobe:ns:meta/">
 <rdf:RDF xmlns:rdf="http://www.w3.org/1999/02/22-rdf-syntax-ns#">
  <rdf:Description rdf:about=""
    xmlns:crs="http://ns.adobe.com/camera-raw-settings/1.0/">
   <crs:Version>6.7</crs:Version>
   <crs:ProcessVersion>5.7</crs:ProcessVersion>
   <crs:Exposure>+0.50</crs:Exposure>
   <crs:Shadows>5</crs:Shadows>
   <crs:Contrast>+25</crs:Contrast>
   <crs:FillLight>7</crs:FillLight>
   <crs:HasSettings>True</crs:HasSettings>
  </rdf:Description>
 </rdf:RDF>
</x:xmpmeta>
<?xpacket end="w"?>)";

TEST_F(DevelopSidecarWriteTest, SlidersSetToZeroStickOnASidecarWithTheOlderNames) {
    // Positions of the three sliders in Payload::values.
    constexpr std::size_t exposure = 0, contrast = 3, shadows = 4;
    for (const char* original : {olderNamesAsAttributes, olderNamesAsElements}) {
        SCOPED_TRACE(original);
        // Overwrites the sidecar, so the second form does not start from the results of the first.
        test::writeFile(sidecar(), original);
        // Goes through stored on every call, so it shows what the last write left in the file and
        // not the payload in memory.
        const auto sliders = [&] { return RawDevelopClipboard::payloadFromXMP(stored()).values; };
        ASSERT_EQ(sliders()[exposure], 0.5);
        ASSERT_EQ(sliders()[contrast], 25);
        // The older Shadows is the black clip of those processes, not the Shadows lift.
        ASSERT_EQ(sliders()[shadows], 0);

        // One slider at a time back to 0, the others kept.
        Payload p = RawDevelopClipboard::payloadFromXMP(stored());
        // p came from the sidecar itself, so contrast is still 25 and the write differs in
        // exposure alone.
        p.values[exposure] = 0;
        ASSERT_EQ(write(p).kind, DevelopSidecarWriteOutcome::Kind::written);
        EXPECT_EQ(sliders()[exposure], 0);
        EXPECT_EQ(sliders()[contrast], 25);
        // The settings keep their process: the slider set goes under the name that process
        // reads, no 2012 name says otherwise, and what was not touched stays as it was.
        EXPECT_EQ(stored().processVersion, "5.7");
        // The zero is stored explicitly under the older name. Leaving the old +0.50 in place would
        // bring the slider back on the next read.
        EXPECT_EQ(stored().exposure, 0.0) << test::readFile(sidecar());
        EXPECT_EQ(stored().exposure2012, std::nullopt);
        EXPECT_EQ(stored().contrast, 25.0);
        EXPECT_EQ(stored().shadows, 5.0);
        p.values[contrast] = 0;
        ASSERT_EQ(write(p).kind, DevelopSidecarWriteOutcome::Kind::written);
        EXPECT_EQ(sliders()[contrast], 0);
        // Up to 20 and back to 0, since this slider began at 0: setting it straight to 0 would
        // change nothing and prove nothing.
        p.values[shadows] = 20;
        ASSERT_EQ(write(p).kind, DevelopSidecarWriteOutcome::Kind::written);
        EXPECT_EQ(sliders()[shadows], 20);
        p.values[shadows] = 0;
        ASSERT_EQ(write(p).kind, DevelopSidecarWriteOutcome::Kind::written);
        EXPECT_EQ(sliders()[shadows], 0);

        // Reset all.
        ASSERT_EQ(write(Payload{}).kind, DevelopSidecarWriteOutcome::Kind::written);
        // The payload has twelve sliders, and none of them may fall back to a value from the
        // original sidecar.
        EXPECT_EQ(sliders(), std::vector<double>(12, 0.0));
        // A fresh reader (the editor reopened, the thumbnail's settings) sees the same.
        XMPSidecarManager::clearCaches();
        // stored invalidates this one image; here the caches as a whole were emptied first, and
        // the answer must not change.
        EXPECT_EQ(sliders(), std::vector<double>(12, 0.0));
        // What only another program reads is still there.
        EXPECT_NE(test::readFile(sidecar()).find("FillLight"), std::string::npos);
    }
}

TEST_F(DevelopSidecarWriteTest, AFailedWriteIsLoggedAndTheCacheIsNotTold) {
    // The folder does not exist, so the sidecar beside this image cannot be created. write and
    // sidecar use the member, which is why it is reassigned instead of passing another path.
    image = dir / "missing-folder" / "IMG_2.dng";
    Payload p;
    p.values[1] = 10;
    DevelopSidecarWriteOutcome outcome;
    const auto log = test::bufferedLogLines([&] { outcome = write(p); });
    EXPECT_EQ(outcome.kind, DevelopSidecarWriteOutcome::Kind::failed);
    EXPECT_FALSE(outcome.error.empty());
    // The expected text ends at the colon, because the reason that follows is not pinned.
    EXPECT_TRUE(test::logged(log, "⚠️ sidecar WRITE FAILED for IMG_2.dng: "));
    EXPECT_TRUE(told.empty());
}

}  // namespace
}  // namespace vt
