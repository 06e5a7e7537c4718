// SPDX-License-Identifier: GPL-3.0-or-later
#include "OFX/ABI/OfxImageEffect.h"
#include "OFX/Host/OFXAction.h"
#include "OFX/Host/OFXHostRecord.h"
#include "OFX/Plugins/OFXPluginCatalog.h"
#include "OFX/Suites/OFXMultiThreadSuite.h"
#include "OFX/Suites/OFXParameterSuite.h"
#include "OFXTestBundles.h"
#include "Platform/Files/Paths.h"
#include "Utils/Logging/FileLogger.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace vt {
namespace {

namespace fs = std::filesystem;

// Scans folders of small test bundles with the plug-in catalog and compares three records of each
// run: the report text, the identifiers met and the journal of actions each test binary received.
// The constants hold the expected text for the two main bundles, and lines() builds them by ending
// every item with a line break. The fixture gives each test a fresh home with a system and a user
// folder, and the catalog reads its settings through a callback. The last test goes on to render
// with a plug-in the scan has kept.
std::string lines(std::initializer_list<const char*> items) {
    std::string text;
    for (const char* item : items) (text += item) += '\n';
    return text;
}

// Report blocks of the test binaries, up to the line that ends each plug-in's block.
const std::string kEverythingBody = lines({
    "• org.vantrel.test.Everything  v1.2",
    "  «Everything»  —  Vantrel Tests",
    "  contexts: OfxImageEffectContextGeneral, OfxImageEffectContextFilter",
    "  clips: 2, parameters: 22",
    "    · main (OfxParamTypePage) — Main",
    "    · grading (OfxParamTypeGroup) — Grading",
    "    · tone (OfxParamTypeGroup) — Tone",
    "    · exposure (OfxParamTypeDouble) — Exposure",
    "    · gain (OfxParamTypeDouble) — Gain",
    "    · offset (OfxParamTypeDouble2D) — Offset",
    "    · lift (OfxParamTypeDouble3D) — Lift",
    "    · tint (OfxParamTypeRGB) — Tint",
    "    · overlay (OfxParamTypeRGBA) — Overlay",
    "    · strength (OfxParamTypeInteger) — Strength",
    "    · size (OfxParamTypeInteger2D) — Size",
    "    · cells (OfxParamTypeInteger3D) — Cells",
    "    · invert (OfxParamTypeBoolean) — Invert",
    "    · look (OfxParamTypeChoice) — Look",
    "    · mode (OfxParamTypeChoice) — Mode",
    "    · stock (OfxParamTypeStrChoice) — Stock",
    "    · note (OfxParamTypeString) — Note",
    "    · curve (OfxParamTypeCustom) — Curve",
    "    · reset (OfxParamTypePushButton) — Reset",
    "    · hueCurve (OfxParamTypeParametric) — Hue Curve",
    "    · renderStatus (OfxParamTypeInteger)",
    "    · disabled (OfxParamTypeDouble) — Disabled",
});
// This plug-in sets no label, so the report shows empty quotes, although its record later falls
// back to the identifier.
const std::string kGeneralOnlyBody = lines({
    "• org.vantrel.test.GeneralOnly  v2.0",
    "  «»",
    "  contexts: OfxImageEffectContextGeneral",
    "  clips: 1, parameters: 1",
    "    · amount (OfxParamTypeDouble) — Amount",
});
// Only the generator context is offered, which the host does not use. The block therefore ends
// after the contexts, without clips or parameters, and already includes its closing blank line.
const std::string kGeneratorBlock = lines({
    "• org.vantrel.test.Generator  v1.0",
    "  «Generator»",
    "  contexts: OfxImageEffectContextGenerator",
    "",
});
// The two bodies lack the blank line that closes a block, because a repeated plug-in ends with a
// duplicate line instead. Here the "\n" supplies it.
const std::string kTestEffectsReport = kEverythingBody + "\n" + kGeneralOnlyBody + "\n" + kGeneratorBlock;

// The block shows how far each plug-in came: a failed Load or Describe leaves no label or
// contexts, and a failed DescribeInContext comes after both. ReplyDefault answers with the default
// reply, which counts as success.
const std::string kFailingEffectsReport = lines({
    "• org.vantrel.test.LoadFails  v1.0",
    "  Load failed (stat 1)",
    "",
    "• org.vantrel.test.DescribeFails  v1.0",
    "  Describe failed (stat 3)",
    "",
    "• org.vantrel.test.DescribeInContextFails  v1.0",
    "  «In Context Fails»",
    "  contexts: OfxImageEffectContextFilter",
    "  DescribeInContext failed (stat 5)",
    "",
    "• org.vantrel.test.ReplyDefault  v3.1",
    "  «Reply Default»  —  Vantrel Tests",
    "  contexts: OfxImageEffectContextGeneral, OfxImageEffectContextFilter",
    "  clips: 2, parameters: 0",
    "",
    "• ?  v0.0",
    "  Load failed (stat 1)",
    "",
});

// These are all plug-ins met, in the order of the bundle, so Generator is included although it is
// not kept.
const std::vector<std::string> kTestEffectsIdentifiers{
    "org.vantrel.test.Everything", "org.vantrel.test.GeneralOnly", "org.vantrel.test.Generator"};
const std::vector<std::string> kFailingEffectsIdentifiers{
    "org.vantrel.test.LoadFails", "org.vantrel.test.DescribeFails", "org.vantrel.test.DescribeInContextFails",
    "org.vantrel.test.ReplyDefault", "?"};

// One scan's actions: a kept plug-in gets no Unload, while Generator is unloaded right after
// Describe because none of its contexts can be used. Everything offers two contexts and is
// described in the filter one only.
const std::string kTestEffectsScanJournal = lines({
    "org.vantrel.test.Everything OfxActionLoad",
    "org.vantrel.test.Everything OfxActionDescribe",
    "org.vantrel.test.Everything OfxImageEffectActionDescribeInContext OfxImageEffectContextFilter",
    "org.vantrel.test.GeneralOnly OfxActionLoad",
    "org.vantrel.test.GeneralOnly OfxActionDescribe",
    "org.vantrel.test.GeneralOnly OfxImageEffectActionDescribeInContext OfxImageEffectContextGeneral",
    "org.vantrel.test.Generator OfxActionLoad",
    "org.vantrel.test.Generator OfxActionDescribe",
    "org.vantrel.test.Generator OfxActionUnload",
});

// Reduces the records to their identifiers, in the same order, so that a failed comparison prints
// readable names.
std::vector<std::string> identifiersOf(const std::vector<OFXPluginRecord*>& records) {
    std::vector<std::string> identifiers;
    for (const OFXPluginRecord* record : records) identifiers.push_back(record->identifier);
    return identifiers;
}

class OFXPluginScanTest : public ::testing::Test {
protected:
    void SetUp() override {
        fs::create_directories(system_);
        fs::create_directories(user_);
    }

    OFXScanSettings settings() const {
        OFXScanSettings settings;
        // The order counts: the system folder is scanned first, so its plug-ins win over equal
        // ones in the user folder.
        settings.folders = {system_, user_};
        // Bundles have to belong to an accepted user. The test creates them itself, so its own
        // effective user is named here.
        settings.user = ::geteuid();
        return settings;
    }

    // The two folders as the nothing-found line writes them, below the test home.
    std::string nothingFound() const {
        const std::string root = "~/ofx-tests/" + home_.filename().string();
        return "No OFX plugins found in " + root + "/system or " + root + "/user.";
    }

    std::string logText() const { return test::readFile(FileLogger::shared().logFileURL()); }

    // The members below build on one another: the folders need home_, settings() needs the
    // folders, and the catalog's callback reads settings_. Initialisation follows declaration
    // order, so this order has to be kept.
    fs::path home_ = test::freshPluginHome();
    fs::path system_ = home_ / "system";
    fs::path user_ = home_ / "user";
    OFXScanSettings settings_ = settings();
    // The callback copies settings_ each time it is asked, so a test can still change the settings
    // after the catalog exists, as long as it does so before scanning.
    OFXPluginCatalog catalog_{[this] { return settings_; }};
};

TEST_F(OFXPluginScanTest, ReportsEveryImageEffectOfABundleAndKeepsTheUsableOnes) {
    const fs::path bundle = test::installBundle(system_, "VTTestEffects");

    EXPECT_EQ(catalog_.scanAndDescribe(), kTestEffectsReport);
    EXPECT_EQ(catalog_.discoveredIdentifiers(), kTestEffectsIdentifiers);
    // The null entry and the plug-in of another API are passed over without a word.
    EXPECT_EQ(test::journalOf(test::binaryOf(bundle)), kTestEffectsScanJournal);

    const auto plugins = catalog_.plugins();
    // Three plug-ins were discovered but only two are kept, in the order they were met.
    ASSERT_EQ(plugins.size(), 2u);
    const OFXPluginRecord& everything = *plugins[0];
    EXPECT_EQ(everything.identifier, "org.vantrel.test.Everything");
    EXPECT_EQ(everything.label, "Everything");
    // The plug-in lists the general context first, yet filter is chosen: the host's preference
    // decides and not the plug-in's order.
    EXPECT_EQ(everything.context, kOfxImageEffectContextFilter);
    EXPECT_FALSE(everything.usesMetal);
    ASSERT_TRUE(everything.contextDescriptor);
    EXPECT_EQ(everything.contextDescriptor->parameterSet.parameters.size(), 22u);
    // The label was given to the general descriptor only; the context descriptor starts empty.
    EXPECT_FALSE(everything.contextDescriptor->has(kOfxPropLabel));

    const OFXPluginRecord& general = *plugins[1];
    EXPECT_EQ(general.label, "org.vantrel.test.GeneralOnly");  // no label: the identifier
    EXPECT_EQ(general.context, kOfxImageEffectContextGeneral);
    EXPECT_TRUE(general.usesMetal);
    EXPECT_EQ(catalog_.plugin("org.vantrel.test.GeneralOnly"), &general);
    // Having been discovered is not enough to be found here, since Generator was not kept. The
    // next line shows that lookup respects letter case.
    EXPECT_EQ(catalog_.plugin("org.vantrel.test.Generator"), nullptr);
    EXPECT_EQ(catalog_.plugin("org.vantrel.test.generalonly"), nullptr);
}

TEST_F(OFXPluginScanTest, ReportsFailedActionsAndUnloadsOnlyWhatLoaded) {
    const fs::path bundle = test::installBundle(system_, "VTFailingEffects");

    // Plug-ins whose Load failed still count as met: no nothing-found line.
    EXPECT_EQ(catalog_.scanAndDescribe(), kFailingEffectsReport);
    EXPECT_EQ(catalog_.discoveredIdentifiers(), kFailingEffectsIdentifiers);
    // Of the five plug-ins only this one got through Load, Describe and DescribeInContext.
    EXPECT_EQ(identifiersOf(catalog_.plugins()), std::vector<std::string>{"org.vantrel.test.ReplyDefault"});
    // Unload goes only to plug-ins whose Load succeeded and a later step failed. LoadFails and "?"
    // therefore show a single line each, and ReplyDefault stays loaded because it is kept.
    EXPECT_EQ(test::journalOf(test::binaryOf(bundle)),
              lines({
                  "org.vantrel.test.LoadFails OfxActionLoad",
                  "org.vantrel.test.DescribeFails OfxActionLoad",
                  "org.vantrel.test.DescribeFails OfxActionDescribe",
                  "org.vantrel.test.DescribeFails OfxActionUnload",
                  "org.vantrel.test.DescribeInContextFails OfxActionLoad",
                  "org.vantrel.test.DescribeInContextFails OfxActionDescribe",
                  "org.vantrel.test.DescribeInContextFails OfxImageEffectActionDescribeInContext",
                  "org.vantrel.test.DescribeInContextFails OfxActionUnload",
                  "org.vantrel.test.ReplyDefault OfxActionLoad",
                  "org.vantrel.test.ReplyDefault OfxActionDescribe",
                  "org.vantrel.test.ReplyDefault OfxImageEffectActionDescribeInContext",
                  "? OfxActionLoad",
              }));
}

TEST_F(OFXPluginScanTest, ReportsBundlesTheLoaderRefusesOrThatExportNoEntryPoints) {
    const fs::path broken = system_ / "Broken.ofx.bundle";
    const fs::path brokenBinary = test::binaryOf(broken);
    // Two hundred x characters make a file that exists but is no ELF binary, so the bundle gets as
    // far as the loader and fails there.
    test::writeFile(brokenBinary, std::string(200, 'x'));
    test::installBundle(user_, "VTNoSymbols");

    // A refused bundle gets its own line with the loader's message or the missing symbols. Neither
    // bundle yielded a plug-in, so the nothing-found line still ends the report.
    EXPECT_EQ(catalog_.scanAndDescribe(),
              "✗ Broken.ofx.bundle — dlopen: " + brokenBinary.string() + ": invalid ELF header\n\n" +
                  "✗ VTNoSymbols.ofx.bundle — not an OFX bundle (missing symbols)\n\n" + nothingFound());
    EXPECT_TRUE(catalog_.discoveredIdentifiers().empty());
    EXPECT_TRUE(catalog_.isEmpty());
}

TEST_F(OFXPluginScanTest, PassesSilentlyOverWhatIsNoBundleOrHoldsNoBinary) {
    // Four things that are passed over: an empty bundle, one with the right folder but no binary
    // in it, one with a folder for another platform only, and a plain file with a bundle's name.
    fs::create_directories(system_ / "Empty.ofx.bundle");
    fs::create_directories(test::binaryOf(system_ / "NoBinary.ofx.bundle").parent_path());
    fs::create_directories(system_ / "OtherArchitecture.ofx.bundle/Contents/MacOS");
    test::writeFile(system_ / "File.ofx.bundle", "not a folder");
    // A real bundle whose extension differs only in letter case, and one without the extension.
    fs::rename(test::installBundle(user_, "VTTestEffects", "Cased"), user_ / "Cased.ofx.Bundle");
    fs::rename(test::installBundle(user_, "VTTestEffects", "Plain"), user_ / "Plain.ofx");

    // The nothing-found line is the whole report, so none of these entries may leave an error
    // line.
    EXPECT_EQ(catalog_.scanAndDescribe(), nothingFound());
    EXPECT_TRUE(catalog_.discoveredIdentifiers().empty());
    EXPECT_TRUE(catalog_.isEmpty());
}

TEST_F(OFXPluginScanTest, AnEmptyFolderListReportsNothingFound) {
    // One folder that does not exist. The scan treats it as empty, and the line names it alone,
    // without an "or".
    settings_.folders = {home_ / "missing"};
    EXPECT_EQ(catalog_.scanAndDescribe(),
              "No OFX plugins found in ~/ofx-tests/" + home_.filename().string() + "/missing.");
}

TEST_F(OFXPluginScanTest, TheFirstPluginMetWithAnIdentifierWinsAndRepeatsAreReported) {
    const fs::path first = test::installBundle(system_, "VTTestEffects");
    const fs::path second = test::installBundle(user_, "VTTestEffects");

    // Takes the place of the blank line after a body, so the repeated plug-in is still reported in
    // full. The second Generator has no such line: the first was never kept, so there is nothing
    // for it to repeat.
    const std::string duplicate = "  (duplicate, ignored)\n\n";
    EXPECT_EQ(catalog_.scanAndDescribe(), kTestEffectsReport + kEverythingBody + duplicate + kGeneralOnlyBody +
                                              duplicate + kGeneratorBlock);
    // Repeats are listed again, because these identifiers record what was met and not what is
    // kept.
    std::vector<std::string> twice = kTestEffectsIdentifiers;
    twice.insert(twice.end(), kTestEffectsIdentifiers.begin(), kTestEffectsIdentifiers.end());
    EXPECT_EQ(catalog_.discoveredIdentifiers(), twice);
    EXPECT_EQ(identifiersOf(catalog_.plugins()),
              (std::vector<std::string>{"org.vantrel.test.Everything", "org.vantrel.test.GeneralOnly"}));

    // The repeated plug-ins were described in full and then unloaded.
    EXPECT_EQ(test::journalOf(test::binaryOf(first)), kTestEffectsScanJournal);
    // Compared with the first copy, Everything and GeneralOnly each have an Unload directly after
    // their last description, before the next plug-in is loaded.
    EXPECT_EQ(test::journalOf(test::binaryOf(second)),
              lines({
                  "org.vantrel.test.Everything OfxActionLoad",
                  "org.vantrel.test.Everything OfxActionDescribe",
                  "org.vantrel.test.Everything OfxImageEffectActionDescribeInContext OfxImageEffectContextFilter",
                  "org.vantrel.test.Everything OfxActionUnload",
                  "org.vantrel.test.GeneralOnly OfxActionLoad",
                  "org.vantrel.test.GeneralOnly OfxActionDescribe",
                  "org.vantrel.test.GeneralOnly OfxImageEffectActionDescribeInContext OfxImageEffectContextGeneral",
                  "org.vantrel.test.GeneralOnly OfxActionUnload",
                  "org.vantrel.test.Generator OfxActionLoad",
                  "org.vantrel.test.Generator OfxActionDescribe",
                  "org.vantrel.test.Generator OfxActionUnload",
              }));
}

TEST_F(OFXPluginScanTest, IdentifiersFollowFolderOrderThenBundleNameOrderThenPluginOrder) {
    // Installed out of order on purpose, so creation order cannot produce the expected result by
    // chance. The name starting with 0 would sort before a and b, but it lies in the user folder
    // and so comes last.
    test::installBundle(system_, "VTFailingEffects", "b");
    test::installBundle(system_, "VTTestEffects", "a");
    test::installBundle(system_, "VTTestEffects", ".hidden");
    test::installBundle(user_, "VTFailingEffects", "0-first-in-user");

    catalog_.scanAndDescribe();

    std::vector<std::string> expected;
    // One entry per bundle in scan order: .hidden, a and b from the system folder, then the one
    // from the user folder. The hidden bundle is scanned like the others.
    for (const auto* bundle : {&kTestEffectsIdentifiers, &kTestEffectsIdentifiers, &kFailingEffectsIdentifiers,
                               &kFailingEffectsIdentifiers})
        expected.insert(expected.end(), bundle->begin(), bundle->end());
    EXPECT_EQ(catalog_.discoveredIdentifiers(), expected);
    // Each identifier appears once, at the place where it was first met.
    EXPECT_EQ(identifiersOf(catalog_.plugins()),
              (std::vector<std::string>{"org.vantrel.test.Everything", "org.vantrel.test.GeneralOnly",
                                        "org.vantrel.test.ReplyDefault"}));
}

TEST_F(OFXPluginScanTest, ScanningAgainUnloadsTheKeptPluginsBeforeLoadingThemAgain) {
    const fs::path bundle = test::installBundle(system_, "VTTestEffects");
    catalog_.scanAndDescribe();
    // Makes sure that a plug-in is still loaded before the second scan, as otherwise there would
    // be nothing to unload.
    const OFXPluginRecord* before = catalog_.plugin("org.vantrel.test.Everything");
    ASSERT_NE(before, nullptr);

    EXPECT_EQ(catalog_.scanAndDescribe(), kTestEffectsReport);

    // The journal grows over both scans. Between the two equal parts stand the Unloads of the kept
    // plug-ins only, since Generator had already been unloaded during the first scan.
    EXPECT_EQ(test::journalOf(test::binaryOf(bundle)),
              kTestEffectsScanJournal +
                  lines({"org.vantrel.test.Everything OfxActionUnload", "org.vantrel.test.GeneralOnly OfxActionUnload"}) +
                  kTestEffectsScanJournal);
    EXPECT_EQ(catalog_.discoveredIdentifiers(), kTestEffectsIdentifiers);
    EXPECT_EQ(catalog_.plugins().size(), 2u);
}

TEST_F(OFXPluginScanTest, SkipsBundlesOthersCouldHaveWrittenWithALogLine) {
    const fs::path open = test::installBundle(system_, "VTTestEffects", "Open");
    // The permission is added to a folder inside the bundle, so the check has to look below the
    // top level.
    fs::permissions(open / "Contents", fs::perms::others_write, fs::perm_options::add);
    const fs::path foreign = test::installBundle(user_, "VTTestEffects", "Foreign");
    if (::geteuid() == 0) {
        // Only the binary changes hands, and the -1 leaves its group as it is. The rest of the
        // bundle still belongs to the accepted user.
        ASSERT_EQ(::chown(test::binaryOf(foreign).c_str(), 4242, static_cast<gid_t>(-1)), 0);
    } else {
        // Without root the files cannot change hands: let the scan trust somebody else instead.
        settings_.user = ::geteuid() + 1;
        // Open belongs to the same user as Foreign, so with the changed setting it could not show
        // the check for writable folders by itself. It is removed, and its log line is expected
        // only when running as root.
        fs::remove_all(open);
    }

    // Skipped bundles leave no line in the report, which reads as if the folders were empty. The
    // reason is found only in the log.
    EXPECT_EQ(catalog_.scanAndDescribe(), nothingFound());
    EXPECT_TRUE(catalog_.discoveredIdentifiers().empty());

    const std::string log = logText();
    if (::geteuid() == 0) {
        EXPECT_NE(log.find("[OFX] Open.ofx.bundle skipped: " + (open / "Contents").string() +
                           " is writable by other users"),
                  std::string::npos);
    }
    // The log names the first path that fails the check. As root that is the binary, the only file
    // with another owner; otherwise it is the bundle folder itself.
    const fs::path foreignPath = ::geteuid() == 0 ? test::binaryOf(foreign) : foreign;
    EXPECT_NE(log.find("[OFX] Foreign.ofx.bundle skipped: " + foreignPath.string() + " belongs to another user"),
              std::string::npos);
}

TEST_F(OFXPluginScanTest, TheFirstScanFillsTheHostDescriptionPluginsReceive) {
    test::installBundle(system_, "VTTestEffects");
    // The description is read only after a scan, because scanning is what fills it.
    catalog_.scanAndDescribe();

    const OFXPropertySet& host = OFXHostRecord::shared().description();
    EXPECT_EQ(host.text(kOfxPropType), kOfxTypeImageEffectHost);
    EXPECT_EQ(host.text(kOfxPropName), "it.tandry.plumbrook");
    EXPECT_EQ(host.text(kOfxPropLabel), "Plumbrook");
    EXPECT_EQ(host.texts(kOfxImageEffectPropSupportedContexts),
              (OFXPropertySet::Texts{kOfxImageEffectContextFilter, kOfxImageEffectContextGeneral}));
    EXPECT_EQ(host.text(kOfxImageEffectPropSupportedPixelDepths), kOfxBitDepthFloat);
    EXPECT_EQ(host.integers(kOfxImageEffectPropSupportsTiles), (OFXPropertySet::Integers{0}));
    EXPECT_EQ(host.integers(kOfxParamHostPropMaxParameters), (OFXPropertySet::Integers{512}));
    EXPECT_EQ(host.integers(kOfxParamHostPropPageRowColumnCount), (OFXPropertySet::Integers{16, 4}));
    // Nothing else is announced: a plug-in probing another host property reads zero.
    EXPECT_FALSE(host.has("OfxImageEffectPropOpenGLRenderSupported"));
    // The host structure handed to plug-ins has to point at this very property set and not at a
    // copy. The cast is needed because handle() is not const.
    EXPECT_EQ(OFXHostRecord::shared().host()->host, const_cast<OFXPropertySet&>(host).handle());
}

// The host's objects and suites are all a plug-in needs to run: values set on the context
// descriptor and images attached by hand reach a real plug-in's render, spread over spawned
// threads, and the status it returns comes back unchanged.
TEST_F(OFXPluginScanTest, AKeptPluginRendersThroughTheSuitesAlone) {
    test::installBundle(system_, "VTTestEffects");
    catalog_.scanAndDescribe();
    const OFXPluginRecord* everything = catalog_.plugin("org.vantrel.test.Everything");
    ASSERT_NE(everything, nullptr);
    // The context descriptor serves directly as the effect to render, so no separate instance is
    // created.
    OFXEffect& effect = *everything->contextDescriptor;

    const OfxParameterSuiteV1& params = ofxParameterSuite();
    // The value is variadic, so its type has to match the parameter's: a double for gain and an
    // int for renderStatus. The latter is the status the plug-in is to return from its render.
    params.paramSetValue(effect.parameterSet.find("gain")->handle(), 2.0);
    params.paramSetValue(effect.parameterSet.find("renderStatus")->handle(), int{kOfxStatReplyDefault});

    constexpr int width = 3, height = 2;
    for (const char* name : {kOfxImageEffectSimpleSourceClipName, kOfxImageEffectOutputClipName}) {
        OFXClip& clip = *effect.clip(name);
        clip.width = width;
        clip.height = height;
        // Four floats per pixel make 3 * 2 * 4 = 24 values. The pointer is set only after this,
        // because assign() may move the buffer.
        clip.pixels.assign(width * height * 4, 0.0f);
        clip.hasImage = true;
        clip.image.setPointer(kOfxImagePropData, 0, clip.pixels.data());
        // The bounds are x1, y1, x2, y2 with the upper ends excluded, so they span 3 by 2 pixels.
        clip.image.setIntegers(kOfxImagePropBounds, {0, 0, width, height});
        // A pixel takes 4 floats of 4 bytes, which is 16 bytes, so a row of three has 48 with no
        // padding.
        clip.image.setIntegers(kOfxImagePropRowBytes, {width * 16});
    }
    std::vector<float>& source = effect.clip(kOfxImageEffectSimpleSourceClipName)->pixels;
    // Each channel gets its own value, 0, 0.125, 0.25 and 0.375, so mixed-up channels would show.
    // Binary floats hold these and their doubles exactly, which allows the exact comparison at the
    // end.
    for (std::size_t i = 0; i < source.size(); ++i) source[i] = 0.125f * static_cast<float>(i % 4);

    // Fixes the thread count at 6, so the render is spread over threads even on a machine with a
    // single core. It is set back right after the action, before any check, so that other tests
    // are not affected.
    setOFXHardwareThreadCountForTesting(6);
    const OfxStatus status = ofxSendAction(everything->plugin, kOfxImageEffectActionRender, effect.effectHandle());
    setOFXHardwareThreadCountForTesting(std::nullopt);

    // The default reply is neither plain success nor an error, so it shows that the status is
    // passed on as it is.
    EXPECT_EQ(status, kOfxStatReplyDefault);
    const std::vector<float>& output = effect.clip(kOfxImageEffectOutputClipName)->pixels;
    // The gain of 2 applies to the first three channels, so 0.125 becomes 0.25. Every fourth value
    // is alpha and is copied as it was, 0.375.
    for (std::size_t i = 0; i < output.size(); ++i)
        EXPECT_EQ(output[i], i % 4 == 3 ? source[i] : 2.0f * source[i]) << i;
}

}  // namespace
}  // namespace vt
