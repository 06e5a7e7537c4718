// SPDX-License-Identifier: GPL-3.0-or-later
// A record whose stored fields cannot be read, on every back end: each way of reading it says
// so for that record, and nothing it does writes over what is stored.
#include "BackendServers.h"

#include "Cloud/Postgres/PgConnection.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

namespace vt::cloud::test {
namespace {

// The stored field text of a record of the development environment, read or replaced going
// around the back end.
std::string storedFieldsIn(const std::filesystem::path& root, const std::string& name,
                           const std::optional<std::string>& replacement) {
    // One function serves both uses: without a replacement it returns the stored text, with one it
    // writes it first and returns what the row then holds. An empty result means that no row has
    // that name or that the store could not be opened.
    sqlite3* db = nullptr;
    std::string text;
    if (sqlite3_open((root / folderName(Environment::development) / "cloud.sqlite").c_str(), &db) != SQLITE_OK) {
        ADD_FAILURE() << "cannot open the store";
        // SQLite usually hands back a handle even when opening fails, so it is closed on this path
        // too.
        sqlite3_close(db);
        return text;
    }
    sqlite3_stmt* st = nullptr;
    // ?1 is the name in both statements, so one bind serves both. RETURNING makes the update yield
    // a row as the select does. The zone is not part of the condition, so a test must use each
    // record name in one zone only.
    sqlite3_prepare_v2(db, replacement ? "UPDATE records SET fields = ?2 WHERE name = ?1 RETURNING fields" : "SELECT fields FROM records WHERE name = ?1",
                       -1, &st, nullptr);
    sqlite3_bind_text(st, 1, name.c_str(), -1, SQLITE_TRANSIENT);
    if (replacement) sqlite3_bind_text(st, 2, replacement->c_str(), -1, SQLITE_TRANSIENT);
    // The text belongs to the statement and is gone once that is finalized, so it is copied into
    // the string first.
    if (sqlite3_step(st) == SQLITE_ROW) text = reinterpret_cast<const char*>(sqlite3_column_text(st, 0));
    sqlite3_finalize(st);
    sqlite3_close(db);
    return text;
}

// The overloads of this name let the typed test below call one function for every back end; the
// type of the server picks the way in.
std::string storedFields(EmbeddedServer& server, const std::string& name, const std::optional<std::string>& replacement = {}) {
    return storedFieldsIn(server.root(), name, replacement);
}

// The server keeps its embedded store in its data folder.
std::string storedFields(StoreServerWithEmbedded& server, const std::string& name,
                         const std::optional<std::string>& replacement = {}) {
    return storedFieldsIn(server.root(), name, replacement);
}

// Opens a connection of its own under the admin role, apart from the ones the back end uses.
std::string storedFields(PostgresServer& server, const std::string& name, const std::optional<std::string>& replacement = {}) {
    auto db = postgres::PgConnection::open(server.connection(), PostgresTestCluster::adminRole);
    if (!db) {
        ADD_FAILURE() << db.error().message;
        return {};
    }
    // The statements name the table without a schema, so the search path has to point at the
    // environment's schema before they are prepared.
    EXPECT_TRUE((*db)->exec("SET search_path TO " + postgres::PostgresBackend::schemaName(Environment::development)));
    auto st = (*db)->prepare(replacement ? "UPDATE records SET fields = ?2 WHERE name = ?1 RETURNING fields"
                                         : "SELECT fields FROM records WHERE name = ?1");
    st.bind(1, name);
    if (replacement) st.bind(2, *replacement);
    return st.step() ? st.text(0) : std::string();
}

template <class Server>
class UnreadableStoredFields : public ::testing::Test {
protected:
    Server server;
};

TYPED_TEST_SUITE(UnreadableStoredFields, BackendServers);

TYPED_TEST(UnreadableStoredFields, AreAnErrorOfThatRecordWhereverItIsReadAndAreNeverWrittenOver) {
    auto alice = this->server.open("alice");
    ASSERT_TRUE(alice);
    const ZoneID zone("Trip");
    ASSERT_TRUE(alice->saveZones(privateDB, {RecordZone{zone}})[0].result);
    const RecordID good("good", zone), bad("bad", zone);
    ModifyRequest create;
    for (const RecordID& id : {good, bad}) {
        Record photo("Photo", id);
        photo.set("rating", std::int64_t(5));
        photo.set("name", id.recordName);
        create.recordsToSave.push_back(photo);
    }
    // Results come in the order of the request, good and then bad, so index 1 below is the copy of
    // bad with the tag of its first save.
    auto created = alice->modifyRecords(privateDB, create);
    ASSERT_FALSE(created.error);
    const Record stale = *created.saveResults[1].result;
    ModifyRequest again;
    again.recordsToSave = {stale};
    // Saving bad a second time moves the server's tag on, which leaves the tag in the kept copy
    // out of date for the saves at the end of the loop.
    again.savePolicy = SavePolicy::allKeys;
    ASSERT_FALSE(alice->modifyRecords(privateDB, again).error);

    // Text that is no field map, and a field map with a field of no known kind.
    for (const std::string& unreadable : {std::string("not a field map"), std::string(R"({"name":{"t":"s","v":"bad"},"rating":{"t":"?"}})")}) {
        SCOPED_TRACE(unreadable);
        // The update returns the row it wrote, so this also proves that the record was there and
        // took the text unchanged.
        ASSERT_EQ(storedFields(this->server, "bad", unreadable), unreadable);
        // The error must name the record, so that a failure of the whole request or of the other
        // record does not pass for it.
        auto isUnreadable = [](const CloudError& e) {
            return e.is(ErrorCode::internalError) && e.description.find("bad cannot be read") != std::string::npos;
        };

        // Once for all fields and once for rating alone, the field that the second text leaves
        // without a known kind.
        for (const auto& keys : {std::optional<std::vector<std::string>>(), std::optional(std::vector<std::string>{"rating"})}) {
            auto fetched = alice->fetchRecords(privateDB, {good, bad}, keys);
            ASSERT_EQ(fetched.size(), 2u);
            EXPECT_TRUE(fetched[0].result) << "the other record of the request is read";
            ASSERT_FALSE(fetched[1].result) << "an empty record stands in for it";
            EXPECT_TRUE(isUnreadable(fetched[1].result.error())) << fetched[1].result.error().text();
        }
        // A query has no result per record, so one unreadable match fails the whole of it, sorted
        // or not. Sorting by name matters for the second text, where name itself is still
        // readable.
        for (const auto& sortBy : {std::optional<std::string>(), std::optional<std::string>("name")}) {
            Query query;
            query.recordType = "Photo";
            query.zoneID = zone;
            query.sortBy = sortBy;
            auto queried = alice->query(privateDB, query, std::nullopt);
            ASSERT_FALSE(queried);
            EXPECT_TRUE(isUnreadable(queried.error())) << queried.error().text();
        }
        for (auto changes : {alice->fetchZoneChanges(privateDB, zone, std::nullopt),
                             alice->fetchZoneChangesWithKeys(privateDB, zone, std::nullopt, {"rating"})}) {
            ASSERT_FALSE(changes);
            EXPECT_TRUE(isUnreadable(changes.error())) << changes.error().text();
        }

        // Saves that would merge into it, or hand it back as the server's copy to a stale tag, fail
        // the same way.
        for (SavePolicy policy : {SavePolicy::ifServerRecordUnchanged, SavePolicy::changedKeys}) {
            // Each round starts from the copy with the old tag: the first policy meets the changed
            // tag, the second has to merge rating into fields that cannot be read.
            Record change = stale;
            change.set("rating", std::int64_t(1));
            ModifyRequest save;
            save.recordsToSave = {change};
            save.savePolicy = policy;
            auto result = alice->modifyRecords(privateDB, save);
            ASSERT_EQ(result.saveResults.size(), 1u);
            ASSERT_FALSE(result.saveResults[0].result);
            EXPECT_TRUE(isUnreadable(result.saveResults[0].result.error())) << result.saveResults[0].result.error().text();
        }
        // Read without a replacement after all the fetches and refused saves, so any write on the
        // way would show here.
        EXPECT_EQ(storedFields(this->server, "bad"), unreadable);
    }
}

}  // namespace
}  // namespace vt::cloud::test
