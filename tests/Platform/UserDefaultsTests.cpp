// SPDX-License-Identifier: GPL-3.0-or-later
#include "Platform/Defaults/UserDefaults.h"

#include "Platform/Bundle/Bundle.h"
#include "Platform/Files/Paths.h"
#include "Platform/Foundation/JSON.h"
#include "Platform/Notifications/NotificationCenter.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

using namespace vt;
using namespace vt::platform;
namespace fs = std::filesystem;

namespace {

// Exercises the UserDefaults key-value store: typed reads, registered fallbacks, the JSON file
// behind a domain, recovery from an unreadable file, writes from several threads and change
// notifications. Most tests build an instance from a domain name and a scratch folder, write to
// it, call synchronize() and open a second instance on the same pair to see what reached the disk.
// The test of standard() works in the real configuration folder instead, so it has to remove its
// own marker. The notification tests register with the process-wide center through a
// ScopedObservation, which ties the observer to the test's scope.
Date millisecondDate(std::int64_t ms) { return Date(std::chrono::milliseconds(ms)); }

}  // namespace

TEST(UserDefaults, TypedReadsCheckTheStoredType) {
    test::TempDir dir;
    UserDefaults d("com.test.types", dir.path());
    struct Row {
        const char* what;
        std::optional<Value> stored;
        bool asBool;
        std::optional<bool> asOptionalBool;
        std::int64_t asInteger;
        double asDouble;
        std::optional<std::string> asString;
    };
    // Numbers and booleans convert to each other in the plain accessors, but optionalBool answers
    // only for a stored boolean, so 7 gives true from boolValue and nothing from optionalBool.
    // Reals truncate toward zero (-2.75 reads as -2), and 1e300, which no 64-bit integer can hold,
    // reads as 0 while still counting as true. Text is never parsed: "true" gives false, 0 and
    // 0.0.
    const std::vector<Row> rows = {
        {"true", Value(true), true, true, 1, 1.0, std::nullopt},
        {"false", Value(false), false, false, 0, 0.0, std::nullopt},
        {"zero", Value(0), false, std::nullopt, 0, 0.0, std::nullopt},
        {"seven", Value(7), true, std::nullopt, 7, 7.0, std::nullopt},
        {"real", Value(-2.75), true, std::nullopt, -2, -2.75, std::nullopt},
        {"huge real", Value(1e300), true, std::nullopt, 0, 1e300, std::nullopt},
        {"string", Value("true"), false, std::nullopt, 0, 0.0, "true"},
        {"bytes", Value(Bytes{1, 2}), false, std::nullopt, 0, 0.0, std::nullopt},
        {"array", Value(ValueArray{Value(1)}), false, std::nullopt, 0, 0.0, std::nullopt},
        {"absent", std::nullopt, false, std::nullopt, 0, 0.0, std::nullopt},
    };
    // The rows share one key and one store, so each row also checks that the value of the row
    // before is fully replaced by one of another type.
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        // Removing matters for the last row: without it the key would still hold the array of the
        // row before.
        if (row.stored) d.set("k", *row.stored);
        else d.remove("k");
        EXPECT_EQ(d.boolValue("k"), row.asBool);
        EXPECT_EQ(d.optionalBool("k"), row.asOptionalBool);
        EXPECT_EQ(d.integer("k"), row.asInteger);
        EXPECT_EQ(d.doubleValue("k"), row.asDouble);
        EXPECT_EQ(d.string("k"), row.asString);
        // object() hands back the stored value unconverted, and nothing for the absent row.
        EXPECT_EQ(d.object("k"), row.stored);
    }

    // The container accessors answer only their own type.
    d.set("mixed", Value(ValueArray{Value("a"), Value(1)}));
    d.set("names", Value(ValueArray{Value("a"), Value("b")}));
    // One element that is not text spoils the whole list; the accessor does not return just the
    // "a".
    EXPECT_FALSE(d.stringArray("mixed"));
    EXPECT_EQ(d.stringArray("names"), (std::vector<std::string>{"a", "b"}));
    EXPECT_TRUE(d.array("mixed"));
    EXPECT_FALSE(d.dictionary("mixed"));
    EXPECT_FALSE(d.data("names"));
    EXPECT_FALSE(d.date("names"));
    d.set("text", Value("2024-05-01T09:03:04Z"));
    EXPECT_FALSE(d.date("text"));  // a string is not a date, whatever it says
    d.synchronize();
}

TEST(UserDefaults, RegisteredDefaultsAreFallbacksOnlyAndNeverPersisted) {
    test::TempDir dir;
    {
        UserDefaults d("com.test.registered", dir.path());
        // Registered values answer reads only while the key has no stored value, which is why
        // removing "limit" below brings 5 back after 9.
        d.registerDefaults(ValueMap{{"limit", Value(5)}, {"flag", Value(true)}});
        EXPECT_EQ(d.integer("limit"), 5);
        d.set("limit", Value(9));
        EXPECT_EQ(d.integer("limit"), 9);
        d.remove("limit");
        EXPECT_EQ(d.integer("limit"), 5);
        d.set("flag", Value("no"));  // a stored value of the wrong type wins over the default
        EXPECT_FALSE(d.boolValue("flag"));
        d.set("flag", Value());  // a null Value removes
        EXPECT_TRUE(d.boolValue("flag"));
        d.set("other", Value(1));
        // "limit" was removed and "flag" was set to null, so only "other" is stored. The
        // registered values still answer reads but are not listed.
        EXPECT_EQ(d.dictionaryRepresentation(), (ValueMap{{"other", Value(1)}}));
        d.synchronize();
    }
    // This instance registers nothing, so whatever it lists must have come from the file. A
    // fallback written out by mistake would show up here.
    UserDefaults again("com.test.registered", dir.path());
    EXPECT_EQ(again.dictionaryRepresentation(), (ValueMap{{"other", Value(1)}}));
}

TEST(UserDefaults, EveryTypeRoundTripsThroughTheFile) {
    test::TempDir dir;
    const Date when = millisecondDate(1714554184005);  // 2024-05-01T09:03:04.005Z
    // The values are picked to break a careless encoder. The integer is -(2^53 + 1), which a
    // double cannot represent, so a detour through floating point would change its last digit. The
    // bytes include zero, 255 and line breaks, and the nested map checks that dates are encoded
    // inside containers as well as at the top level.
    const ValueMap stored = {
        {"bool", Value(true)},
        {"int", Value(std::int64_t{-9007199254740993})},
        {"double", Value(0.1)},
        {"string", Value("héllo \"quoted\"")},
        {"bytes", Value(Bytes{0, 255, 10, 13, 'x'})},
        {"emptyBytes", Value(Bytes{})},
        {"date", Value(when)},
        {"array", Value(ValueArray{Value(1), Value("two"), Value(Bytes{3})})},
        {"map", Value(ValueMap{{"when", Value(when)}, {"nested", Value(ValueMap{{"b", Value(false)}})}})},
    };
    {
        // The writer goes out of scope before the reader opens, so the comparison below rests on
        // the file and not on a live instance.
        UserDefaults writer("com.test.roundtrip", dir.path());
        for (const auto& [k, v] : stored) writer.set(k, v);
        writer.synchronize();
        EXPECT_EQ(writer.filePath(), dir / "com.test.roundtrip.json");
    }
    UserDefaults reader("com.test.roundtrip", dir.path());
    EXPECT_EQ(reader.dictionaryRepresentation(), stored);
    EXPECT_EQ(reader.date("date"), when);
    EXPECT_EQ(reader.data("bytes"), (Bytes{0, 255, 10, 13, 'x'}));

    // Bytes and dates are tagged objects in the file, so other readers can tell them apart.
    auto file = parseJSON(test::readFile(dir / "com.test.roundtrip.json"));
    ASSERT_TRUE(file.ok());
    // The tag holds base64: the five bytes 00 FF 0A 0D 78 become "AP8KDXg=", with one padding
    // character because the last group has only two bytes.
    EXPECT_EQ((*file)["bytes"], Value(ValueMap{{"$data", Value("AP8KDXg=")}}));
    // The 5 milliseconds at the end of 1714554184005 must appear as the zero-padded ".005";
    // cutting to whole seconds would break the round trip of the date.
    EXPECT_EQ((*file)["date"], Value(ValueMap{{"$date", Value("2024-05-01T09:03:04.005Z")}}));
    EXPECT_EQ((*file)["string"], Value("héllo \"quoted\""));
}

TEST(UserDefaults, UnreadableFileIsSetAsideAndTheDomainStartsEmpty) {
    struct Case {
        const char* what;
        std::string contents;
    };
    // The three cases fail at different points: JSON cut off in the middle of a word, valid JSON
    // whose root is an array, and a file with no bytes. The outcome must be the same for each.
    for (const Case& c : {Case{"malformed", "{ \"a\": tru"}, Case{"not an object", "[1, 2]"}, Case{"empty", ""}}) {
        SCOPED_TRACE(c.what);
        test::TempDir dir;
        const fs::path file = dir / "com.test.bad.json";
        test::writeFile(file, c.contents);

        // The capture has to start before the constructor runs, because that is where the file is
        // read and the complaint is printed.
        testing::internal::CaptureStderr();
        UserDefaults d("com.test.bad", dir.path());
        const std::string log = testing::internal::GetCapturedStderr();
        EXPECT_NE(log.find("UserDefaults: cannot read " + file.string() + ": "), std::string::npos) << log;
        EXPECT_TRUE(d.dictionaryRepresentation().empty());
        EXPECT_FALSE(fs::exists(file));
        // Setting aside keeps the contents byte for byte under the added ".bad" suffix, so a
        // user's damaged settings are not lost.
        EXPECT_EQ(test::readFile(dir / "com.test.bad.json.bad"), c.contents);

        d.set("a", Value(1));
        d.synchronize();
        // A temporary second instance proves that the domain is usable again under its normal file
        // name, and the next check that saving left the set-aside copy alone.
        EXPECT_EQ(UserDefaults("com.test.bad", dir.path()).integer("a"), 1);
        EXPECT_EQ(test::readFile(dir / "com.test.bad.json.bad"), c.contents);
    }
}

TEST(UserDefaults, ConcurrentSetsAllReachTheFile) {
    test::TempDir dir;
    constexpr int kThreads = 8, kKeys = 200;
    {
        UserDefaults d("com.test.concurrent", dir.path());
        std::vector<std::thread> threads;
        for (int t = 0; t < kThreads; ++t) {
            // The thread number is captured by value because the loop variable changes while the
            // threads run; the store is captured by reference because sharing it is the point.
            threads.emplace_back([&d, t] {
                for (int i = 0; i < kKeys; ++i) {
                    std::string key = std::to_string(t);  // "t<thread>-<i>"
                    key.insert(key.begin(), 't');
                    key += '-';
                    key += std::to_string(i);
                    // The value encodes both thread and index, so a mix-up between threads would
                    // be visible: thread 7 at index 199 stores 7 * 1000 + 199 = 7199.
                    d.set(key, Value(t * 1000 + i));
                    d.set("shared", Value(i));
                    (void)d.integer("shared");
                }
            });
        }
        // All threads must be finished before synchronize(), or a late set could miss the write
        // being checked.
        for (auto& th : threads) th.join();
        d.synchronize();
        // Checked while the writer is still alive: synchronize() alone must have written it all.
        UserDefaults reader("com.test.concurrent", dir.path());
        // 8 threads with 200 keys each, plus "shared", make 1601 entries.
        EXPECT_EQ(reader.dictionaryRepresentation().size(), std::size_t(kThreads * kKeys + 1));
        EXPECT_EQ(reader.integer("t7-199"), 7199);
        // The last write to "shared" overall is also the last write of the thread that made it,
        // and each thread ends with 199, so the result does not depend on scheduling.
        EXPECT_EQ(reader.integer("shared"), kKeys - 1);
    }
}

TEST(UserDefaults, StandardUsesTheBundleDomainInTheConfigFolderAndCanBeReset) {
    // An earlier test may already have created the shared instance; starting from a reset makes
    // standard() build one here.
    UserDefaults::resetStandardForTesting();
    UserDefaults& first = UserDefaults::standard();
    EXPECT_EQ(first.domain(), Bundle::identifier());
    EXPECT_EQ(first.filePath(), Paths::configFolder() / (Bundle::identifier() + ".json"));
    EXPECT_EQ(&first, &UserDefaults::standard());

    first.set("UserDefaultsTests.marker", Value("kept"));
    // No synchronize() comes before this reset, yet the new instance must still find the marker.
    UserDefaults::resetStandardForTesting();
    UserDefaults& second = UserDefaults::standard();
    EXPECT_NE(&first, &second);
    EXPECT_EQ(second.string("UserDefaultsTests.marker"), "kept");
    // This domain is not in a scratch folder, so a marker left behind would outlive the test run.
    second.remove("UserDefaultsTests.marker");
    second.synchronize();
}

TEST(UserDefaults, EveryChangeOfAStoredValuePostsOnceFromItsOwnDomain) {
    test::TempDir dir;
    UserDefaults d("com.test.changes", dir.path());
    UserDefaults other("com.test.changes.other", dir.path());
    int posts = 0;
    const void* sender = nullptr;
    auto& center = NotificationCenter::defaultCenter();
    // The last argument limits the observer to posts sent by this instance, which is what keeps
    // the write to the other domain below from being counted. The closure refers to the locals
    // above, so they must be declared before the observation and outlive it.
    ScopedObservation observation(center, center.addObserver(userDefaultsDidChangeNotification, nullptr,
                                                             [&](const Notification& n) {
                                                                 ++posts;
                                                                 sender = n.object;
                                                                 // Observers may read while it posts.
                                                                 (void)d.string("RawScopeBackend");
                                                             },
                                                             &d));
    // The steps build on each other and must keep their order: "same value again" needs the "off"
    // stored by the first step, and "removing an absent key" needs the removal just before it.
    const struct {
        const char* what;
        std::function<void()> change;
        int posts;
    } steps[] = {
        {"new key", [&] { d.set("RawScopeBackend", Value("off")); }, 1},
        {"same value again", [&] { d.set("RawScopeBackend", Value("off")); }, 0},
        {"other value", [&] { d.set("RawScopeBackend", Value("wgpu")); }, 1},
        {"same number as another type", [&] { d.set("RawCMYKBlackMax", Value(1.0)); }, 1},
        {"removed", [&] { d.remove("RawScopeBackend"); }, 1},
        {"removing an absent key", [&] { d.remove("RawScopeBackend"); }, 0},
        {"registered defaults", [&] { d.registerDefaults({{"RawPreviewEDR", Value(true)}}); }, 0},
        {"another domain", [&] { other.set("RawScopeBackend", Value("off")); }, 0},
    };
    for (const auto& step : steps) {
        posts = 0;
        sender = nullptr;
        step.change();
        // The count is read right after the change, so the post must have been delivered by the
        // time set() or remove() returns.
        EXPECT_EQ(posts, step.posts) << step.what;
        if (step.posts) {
            EXPECT_EQ(sender, &d) << step.what;
        }
    }
}

// The observer calls set() on the store that is posting, so the store must not hold a
// non-recursive lock during the post. The first "echo" write causes one nested post, whose own
// write repeats the stored value and ends the chain.
TEST(UserDefaults, ObserversMayWriteBackAndSetsFromManyThreadsEachPost) {
    test::TempDir dir;
    UserDefaults d("com.test.changes.threads", dir.path());
    // Atomic because sets on several threads can run the observer at the same time.
    std::atomic<int> posts{0};
    auto& center = NotificationCenter::defaultCenter();
    // Writing the value that is already stored posts nothing, so this observer ends.
    ScopedObservation observation(center, center.addObserver(userDefaultsDidChangeNotification, nullptr,
                                                             [&](const Notification&) {
                                                                 ++posts;
                                                                 d.set("echo", Value(true));
                                                             },
                                                             &d));
    constexpr int kThreads = 4, kKeys = 50;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&d, t] {
            for (int i = 0; i < kKeys; ++i) d.set("k" + std::to_string(t) + "-" + std::to_string(i), Value(i));
        });
    for (auto& th : threads) th.join();
    // One post per new key, plus the single write of "echo" that the first post made.
    EXPECT_EQ(posts.load(), kThreads * kKeys + 1);
}
