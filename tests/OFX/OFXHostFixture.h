// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "OFX/Host/OFXMemoryPressure.h"
#include "OFX/Host/PBOFXHost.h"
#include "OFX/Plugins/OFXPluginCatalog.h"
#include "OFXTestBundles.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <initializer_list>
#include <string>
#include <unistd.h>

namespace vt::test {

inline constexpr const char* kEverything = "org.vantrel.test.Everything";
inline constexpr const char* kGeneralOnly = "org.vantrel.test.GeneralOnly";

// The shared host over a plug-in folder of its own holding the test effects, scanned, with
// memory pressure read from the test instead of /proc and an empty journal.
class OFXHostTest : public ::testing::Test {
protected:
    void SetUp() override {
        bundle_ = installBundle(folder_, "VTTestEffects");
        OFXPluginCatalog::shared().setSettingsForTesting([folder = folder_] {
            OFXScanSettings settings;
            settings.folders = {folder};
            settings.user = ::geteuid();
            return settings;
        });
        OFXMemoryPressure::shared().setLevelSourceForTesting([] { return OFXMemoryPressureLevel::normal; });
        PBOFXHost::scanAndDescribe();
        clearJournal();
    }
    void TearDown() override {
        // A test's level source may point at its own locals: none may outlive it.
        OFXMemoryPressure::shared().setLevelSourceForTesting([] { return OFXMemoryPressureLevel::normal; });
        forceStatusOf(binary(), "", -1);
        PBOFXHost::destroyAllInstancesForTesting();
    }

    std::filesystem::path binary() const { return binaryOf(bundle_); }
    std::string journal() const { return journalOf(binary()); }
    void clearJournal() const { clearJournalOf(binary()); }
    void force(const char* action, int status) const { forceStatusOf(binary(), action, status); }

    // "<identifier> <line>" for each line, as the journal writes them.
    static std::string actions(const char* identifier, std::initializer_list<const char*> items) {
        std::string text;
        for (const char* item : items) (((text += identifier) += ' ') += item) += '\n';
        return text;
    }

    std::filesystem::path folder_ = freshPluginHome();
    std::filesystem::path bundle_;
};

}  // namespace vt::test
