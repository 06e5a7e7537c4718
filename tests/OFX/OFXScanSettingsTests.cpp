// SPDX-License-Identifier: GPL-3.0-or-later
#include "OFX/Plugins/OFXScanSettings.h"
#include "Platform/Files/Paths.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <unistd.h>

namespace vt {
namespace {

namespace fs = std::filesystem;

// Sets OFX_PLUGIN_PATH for the life of the object.
class PluginPathScope {
public:
    // The old value is copied into a string before the change, because the pointer from getenv may
    // not survive setenv. Passing null removes the variable for the scope.
    explicit PluginPathScope(const char* value) {
        if (const char* old = std::getenv("OFX_PLUGIN_PATH")) old_ = old;
        if (value)
            ::setenv("OFX_PLUGIN_PATH", value, 1);
        else
            ::unsetenv("OFX_PLUGIN_PATH");
    }
    ~PluginPathScope() {
        if (old_)
            ::setenv("OFX_PLUGIN_PATH", old_->c_str(), 1);
        else
            ::unsetenv("OFX_PLUGIN_PATH");
    }

private:
    // Empty means the variable was not set at all, which the destructor must tell apart from a
    // variable set to an empty text.
    std::optional<std::string> old_;
};

TEST(OFXScanSettingsTest, StandardFoldersAreTheSystemFolderThenTheUsersOwn) {
    // A path inherited from the environment would put extra folders in front, so it is removed for
    // this test.
    PluginPathScope scope(nullptr);
    const OFXScanSettings settings = OFXScanSettings::standard();
    const fs::path user = platform::Paths::applicationSupport() / "OFX/Plugins";
    EXPECT_EQ(settings.folders, (std::vector<fs::path>{"/usr/OFX/Plugins", user}));
    EXPECT_EQ(settings.user, ::geteuid());
    EXPECT_EQ(settings.nothingFoundLine(),
              "No OFX plugins found in /usr/OFX/Plugins or ~/.local/share/OFX/Plugins.");
}

TEST(OFXScanSettingsTest, PluginPathFoldersComeFirstAbsoluteAndOnce) {
    // Of the six pieces, the empty one and the relative one are dropped, "/srv/ofx/" loses its
    // trailing slash, and the second "/opt/ofx" is a repeat. The system folder is already named
    // here, so the standard list adds just the user's folder, leaving four.
    PluginPathScope scope("/opt/ofx::relative/ofx:/srv/ofx/:/usr/OFX/Plugins:/opt/ofx");
    const OFXScanSettings settings = OFXScanSettings::standard();
    const fs::path user = platform::Paths::applicationSupport() / "OFX/Plugins";
    EXPECT_EQ(settings.folders, (std::vector<fs::path>{"/opt/ofx", "/srv/ofx", "/usr/OFX/Plugins", user}));
    EXPECT_EQ(settings.nothingFoundLine(),
              "No OFX plugins found in /opt/ofx, /srv/ofx, /usr/OFX/Plugins or ~/.local/share/OFX/Plugins.");
}

TEST(OFXScanSettingsTest, NothingFoundLineNamesEachFolder) {
    OFXScanSettings settings;
    // With a single folder the sentence has neither a comma nor "or".
    settings.folders = {"/one"};
    EXPECT_EQ(settings.nothingFoundLine(), "No OFX plugins found in /one.");
    // Only whole components of the home folder become "~".
    settings.folders = {platform::Paths::home().string() + "-other/OFX"};
    // The folder begins with the home path as text but is a sibling of it, so it must be printed
    // in full.
    EXPECT_EQ(settings.nothingFoundLine(), "No OFX plugins found in " + settings.folders[0].string() + ".");
}

}  // namespace
}  // namespace vt
