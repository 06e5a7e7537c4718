// SPDX-License-Identifier: GPL-3.0-or-later
#include "Panels/Settings/PluginScan.h"

#include "Panels/PanelsTestSupport.h"
#include "Platform/Dispatch/MainQueue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <vector>
#include <thread>

namespace vt {
namespace {

namespace fs = std::filesystem;

// Runs PluginScan with made-up scans and checks when its state and report change. The scans wait
// on a Gate that the test opens, so the moment before a scan ends can be checked without relying
// on timing. A finished scan shows in scanning() and report() only once the main queue is drained.
// The last test needs no scan and reads only the note's text.
TEST(PluginScan, RunsOffTheMainThreadOnceAtATimeAndReplacesTheReportWhole) {
    test::Gate gate;
    const fs::path token = "scan";
    std::atomic<int> scans{0};
    std::atomic<bool> offMain{true};
    PluginScan scan([&] {
        if (platform::MainQueue::isMainThread()) offMain = false;
        gate.passThrough(token);
        return "report " + std::to_string(++scans) + "\n";
    });
    EXPECT_FALSE(scan.scanning().get());
    EXPECT_EQ(scan.report().get(), "");

    gate.hold(token);
    scan.start();
    EXPECT_TRUE(scan.scanning().get());
    scan.start();  // the button is disabled: a second press does nothing
    gate.release(token);
    platform::MainQueue::drain();
    EXPECT_FALSE(scan.scanning().get());
    EXPECT_EQ(scan.report().get(), "report 1\n");
    EXPECT_EQ(scans.load(), 1);
    EXPECT_TRUE(offMain.load());

    // The token is no longer held, so this scan passes straight through; the new text takes the
    // place of "report 1\n" and is not added to it.
    scan.start();
    platform::MainQueue::drain();
    EXPECT_EQ(scan.report().get(), "report 2\n");
}

TEST(PluginScan, AReportArrivingAfterTheViewWentIsDropped) {
    test::Gate gate;
    const fs::path token = "scan";
    gate.hold(token);
    // A serial queue runs its blocks in order, so the empty sync further down returns only after
    // the scan queued before it.
    const auto queue = platform::DispatchQueue::serial("test.pluginscan");
    std::atomic<bool> scanned{false};
    std::vector<std::string> delivered;
    platform::Subscription heard;
    {
        PluginScan scan(
            [&] {
                gate.passThrough(token);
                scanned = true;
                return std::string("late");
            },
            queue);
        heard = scan.report().subscribe([&](const std::string& report) { delivered.push_back(report); });
        scan.start();
    }
    gate.release(token);
    queue->sync([] {});  // the scan ran and queued its report for the main thread
    ASSERT_TRUE(scanned.load());
    platform::MainQueue::drain();
    EXPECT_TRUE(delivered.empty()) << "a report reached a view that was gone";
}

TEST(PluginScan, TheNoteNamesTheFoldersSearched) {
    const std::string note = PluginScan::note();
    // Searching backwards from position 0 can match only at the start, so this is a prefix check.
    EXPECT_EQ(note.rfind("The OpenFX host finds and describes the plugins in /usr/OFX/Plugins and ~/", 0), 0u) << note;
    EXPECT_NE(note.find("OFX/Plugins."), std::string::npos) << note;
}

}  // namespace
}  // namespace vt
