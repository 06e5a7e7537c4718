// SPDX-License-Identifier: GPL-3.0-or-later
#include "Editor/Plugins/OFXPluginLabel.h"

#include "OFX/Host/PBOFXHost.h"
#include "OFX/Plugins/OFXPluginCatalog.h"
#include "OFXTestBundles.h"
#include "Platform/Workspace/Workspace.h"

#include <gtest/gtest.h>

#include <unistd.h>

namespace vt {
namespace {

// Checks the name shown for an OFX plugin and the opening of the film engine's download page. Each
// label test points the shared plugin catalog at one folder and scans it, and the label lookup
// then answers from that scan. The folder is copied into the settings callback, because the
// catalog keeps the callback after this function returns.
void scanFolder(const std::filesystem::path& folder) {
    OFXPluginCatalog::shared().setSettingsForTesting([folder] {
        OFXScanSettings settings;
        settings.folders = {folder};
        settings.user = ::geteuid();
        return settings;
    });
    PBOFXHost::scanAndDescribe();
}

TEST(OFXPluginLabel, TheIdentifierUntilAScanFindsAPluginWithALabel) {
    EXPECT_EQ(ofxPluginLabel(std::nullopt), std::nullopt);
    // A new home with no bundle installed: the scan finds nothing, so the identifier itself is the
    // label.
    scanFolder(test::freshPluginHome());
    EXPECT_EQ(ofxPluginLabel(std::string("org.vantrel.test.Everything")), "org.vantrel.test.Everything");

    const std::filesystem::path folder = test::freshPluginHome();
    test::installBundle(folder, "VTTestEffects");
    scanFolder(folder);
    EXPECT_EQ(ofxPluginLabel(std::string("org.vantrel.test.Everything")), "Everything");
    // An identifier for which the scan yields no label comes back unchanged, like the unknown one
    // below.
    EXPECT_EQ(ofxPluginLabel(std::string("org.vantrel.test.GeneralOnly")), "org.vantrel.test.GeneralOnly");
    EXPECT_EQ(ofxPluginLabel(std::string("com.example.unknown")), "com.example.unknown");
    PBOFXHost::destroyAllInstancesForTesting();
}

TEST(OFXPluginLabel, TheFilmEnginePageOpensInTheBrowser) {
    std::vector<std::vector<std::string>> launched;
    // Records the command instead of starting a browser, and reports success.
    platform::Workspace::setLauncherForTesting([&](const std::vector<std::string>& argv) -> Status {
        launched.push_back(argv);
        return {};
    });
    openFilmEngineDownloadPage();
    // The launcher refers to a local list, so it must be removed before the test ends.
    platform::Workspace::setLauncherForTesting({});
    ASSERT_EQ(launched.size(), 1u);
    EXPECT_EQ(launched[0].back(), kFilmEngineDownloadPage);
    EXPECT_NE(std::string(kFilmEngineDownloadPage).find("/vantrel/film-engine/"), std::string::npos);
}

}  // namespace
}  // namespace vt
