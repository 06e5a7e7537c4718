// SPDX-License-Identifier: GPL-3.0-or-later
#include "EditHistoryTestSupport.h"

#include <latch>
#include <set>
#include <thread>

namespace vt::test {
namespace {

using namespace RawEditHistory;

class RawEditHistoryConcurrentSaveTest : public EditHistoryTest {};

// Recordings and merges of the same moment from several threads at once: each must end up in
// a file of its own.
TEST_F(RawEditHistoryConcurrentSaveTest, SavesOfTheSameMomentNeverShareAName) {
    const fs::path image = makeImage("concurrent.dng");
    const Date t = isoDate("2025-01-31T09:15:02Z");
    constexpr int recorders = 8;
    constexpr int mergers = 8;
    for (int round = 0; round < 5; ++round) {
        SCOPED_TRACE(round);
        const UUID id = UUID::random();
        // A new asset for every round means an empty version folder each time, so versions of
        // earlier rounds cannot hide a lost one.
        setAssetIDResolver([id](const fs::path&) { return std::optional<UUID>(id); });
        // All 16 threads wait here and are let go together, which makes them look for a free name
        // at nearly the same time.
        std::latch start(recorders + mergers);
        std::vector<std::thread> threads;
        std::set<std::string> expected;
        for (int i = 0; i < recorders + mergers; ++i) {
            // Every payload is unique: round 2 with i = 3 gives 203. An overwritten version is
            // therefore missing from found.
            const RawDevelopClipboard::Payload payload = payloadWithExposure(round * 100 + i);
            expected.insert(sortedJSON(payload));
            threads.emplace_back([&, i, payload] {
                start.arrive_and_wait();
                if (i < recorders) record(image, t, payload, std::nullopt);
                else mergeReceivedVersions({VTHistoryVersion{t, std::string("Bea"), sortedJSON(payload)}}, id);
            });
        }
        for (std::thread& thread : threads) thread.join();

        std::set<std::string> found;
        for (const StoredVersion& version : storedVersions(id)) found.insert(sortedJSON(version.payload));
        EXPECT_EQ(found, expected);
        // Found asset IDs are cached by path. Without the reset the same image would keep the ID
        // of the first round.
        resetForTesting();
    }
}

TEST_F(RawEditHistoryConcurrentSaveTest, TheSixtyFifthSaveOfAMomentIsStillAVersion) {
    const fs::path image = makeImage("sixty-five.dng");
    const Date t = isoDate("2025-01-31T09:15:02.5Z");
    // These saves use up the 64 names that can be derived from this moment, so the next one needs
    // a name of another kind.
    for (int i = 0; i < 64; ++i) record(image, t, payloadWithExposure(i), std::nullopt);
    record(image, t, payloadWithExposure(64), std::nullopt);

    const std::vector<Version> listed = versions(image);
    // Of the 65 versions saved, 20 are listed. The newest save must be among them although all
    // carry the same date, so it is looked up by its payload.
    ASSERT_EQ(listed.size(), 20u);
    const auto last = std::find_if(listed.begin(), listed.end(), [](const Version& v) {
        return sortedJSON(v.payload) == sortedJSON(payloadWithExposure(64));
    });
    ASSERT_NE(last, listed.end());
    // A name that parses as a UUID proves that the fallback was used here.
    EXPECT_TRUE(UUID::parse(last->url.stem().string()));
}

}  // namespace
}  // namespace vt::test
