// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The SQL of the sync-state store, kept verbatim: other copies of the program open the same
// file, and its schema text is what sqlite_master keeps.
namespace vt::syncsql {

// Gives the store its tables, indexes and statements as constants that VTSyncStoreLite runs or
// prepares. Placeholders are positional, so the bind calls of a method must follow their order
// here, and the two SELECT lists must match the column numbers StoreStatement reads. The CREATE
// statements do nothing when their object exists, so a column added to one of them does not reach
// an existing file without an ensureColumn call as well.
inline constexpr const char* createFolders =
    "CREATE TABLE IF NOT EXISTS folders (\n"
    "    folderID    TEXT PRIMARY KEY NOT NULL,\n"
    "    macPath     TEXT NOT NULL DEFAULT '',\n"
    "    displayPath TEXT NOT NULL DEFAULT '',\n"
    "    rootName    TEXT NOT NULL DEFAULT '',\n"
    "    zoneName    TEXT NOT NULL DEFAULT ''\n"
    ");";

// The nullable columns use NULL for an absent value, since 0 is a real date and empty text a
// possible tag. No foreign key ties folderID to folders, so deleting a folder row does not remove
// its photo rows by itself.
inline constexpr const char* createAssets =
    "CREATE TABLE IF NOT EXISTS assets (\n"
    "    assetID               TEXT PRIMARY KEY NOT NULL,\n"
    "    folderID              TEXT NOT NULL,\n"
    "    relativePath          TEXT NOT NULL DEFAULT '',\n"
    "    rootPath              TEXT NOT NULL DEFAULT '',\n"
    "    byteSize              INTEGER NOT NULL DEFAULT 0,\n"
    "    fileModifiedAt        REAL NOT NULL DEFAULT 0,\n"
    "    fingerprint           TEXT NOT NULL DEFAULT '',\n"
    "    xmpDigest             TEXT NOT NULL DEFAULT '',\n"
    "    xmpModifiedAt         REAL,\n"
    "    thumbUploadedForMtime REAL,\n"
    "    proxyUploadedForMtime REAL,\n"
    "    thumbTiersUploaded    INTEGER NOT NULL DEFAULT 0,\n"
    "    pendingMask           INTEGER NOT NULL DEFAULT 0,\n"
    "    recordChangeTag       TEXT\n"
    ");";

inline constexpr const char* createMeta = "CREATE TABLE IF NOT EXISTS meta (key TEXT PRIMARY KEY NOT NULL, value BLOB);";

inline constexpr const char* createIndexFolder = "CREATE INDEX IF NOT EXISTS assets_folder ON assets(folderID);";
// Matches both equality tests of assetAtPath. It is not unique, so two photo rows may hold the
// same path.
inline constexpr const char* createIndexPath = "CREATE INDEX IF NOT EXISTS assets_path ON assets(rootPath, relativePath);";
// Not unique either: copies of one photo share a fingerprint, and assetsByFingerprint returns them
// all.
inline constexpr const char* createIndexFingerprint =
    "CREATE INDEX IF NOT EXISTS assets_fingerprint ON assets(fingerprint);";

// Not part of the shared schema above: photo records fetched while their photo was not on
// this computer, so that a photo arriving later fetches its record again by itself. A row
// marked `recheck` waits for that fetch.
inline constexpr const char* createMissedRecords =
    "CREATE TABLE IF NOT EXISTS missedRecords (\n"
    "    assetID     TEXT NOT NULL,\n"
    "    zoneName    TEXT NOT NULL,\n"
    "    fingerprint TEXT NOT NULL DEFAULT '',\n"
    "    recheck     INTEGER NOT NULL DEFAULT 0,\n"
    "    PRIMARY KEY (assetID, zoneName)\n"
    ");";
inline constexpr const char* createIndexMissedFingerprint =
    "CREATE INDEX IF NOT EXISTS missedRecords_fingerprint ON missedRecords(fingerprint);";
// Noting a record again takes the new fingerprint and drops its recheck mark. The WHERE leaves an
// identical, unmarked row unwritten, so repeating the same note changes nothing.
inline constexpr const char* missedNote =
    "INSERT INTO missedRecords (assetID, zoneName, fingerprint, recheck) VALUES (?, ?, ?, 0)\n"
    "ON CONFLICT(assetID, zoneName) DO UPDATE SET fingerprint = excluded.fingerprint, recheck = 0\n"
    "WHERE fingerprint <> excluded.fingerprint OR recheck <> 0;";
inline constexpr const char* missedForget = "DELETE FROM missedRecords WHERE assetID = ? AND zoneName = ?;";
// assetID leads the primary key, so the rows of all zones are found through that key's index.
inline constexpr const char* missedForgetAsset = "DELETE FROM missedRecords WHERE assetID = ?;";
// Without the test for empty text, an empty fingerprint would mark the records that have none.
// Skipping marked rows keeps the change count to new marks: with three matches of which one is
// already marked, it is 2.
inline constexpr const char* missedMarkRecheck =
    "UPDATE missedRecords SET recheck = 1 WHERE fingerprint = ? AND fingerprint <> '' AND recheck = 0;";
inline constexpr const char* missedToRecheck =
    "SELECT assetID, zoneName, fingerprint FROM missedRecords WHERE recheck <> 0 ORDER BY assetID;";
inline constexpr const char* missedCount = "SELECT COUNT(*) FROM missedRecords;";

// Also ours: when the sidecar document a photo row holds reached the server, by the server's
// clock (our save of it, or the other computer's record it came in with). Two equally dated
// documents are told apart by it.
inline constexpr const char* createDocumentsOnServer =
    "CREATE TABLE IF NOT EXISTS documentsOnServer (\n"
    "    assetID   TEXT PRIMARY KEY NOT NULL,\n"
    "    reachedAt REAL NOT NULL\n"
    ");";
inline constexpr const char* documentReachedPut =
    "INSERT OR REPLACE INTO documentsOnServer (assetID, reachedAt) VALUES (?, ?);";
inline constexpr const char* documentReachedGet = "SELECT reachedAt FROM documentsOnServer WHERE assetID = ?;";

inline constexpr const char* metaGet = "SELECT value FROM meta WHERE key = ?;";
inline constexpr const char* metaPut = "INSERT OR REPLACE INTO meta (key, value) VALUES (?, ?);";
inline constexpr const char* metaDel = "DELETE FROM meta WHERE key = ?;";

// The order is that of columns 0 to 4 in StoreStatement::folderRow; a change here must be made
// there too.
#define VT_FOLDER_COLUMNS "SELECT folderID, macPath, displayPath, rootName, zoneName FROM folders"
// Left without a semicolon because foldersInZone appends its own WHERE and ORDER BY.
inline constexpr const char* folderSelect = VT_FOLDER_COLUMNS;
inline constexpr const char* folderByID = VT_FOLDER_COLUMNS " WHERE folderID = ?;";
inline constexpr const char* folderByMacPath = VT_FOLDER_COLUMNS " WHERE macPath = ? LIMIT 1;";
inline constexpr const char* folderAll = VT_FOLDER_COLUMNS " ORDER BY displayPath;";
inline constexpr const char* foldersOfRoot = VT_FOLDER_COLUMNS " WHERE rootName = ?;";
#undef VT_FOLDER_COLUMNS

// zoneName goes in with a new row only: on a conflict the stored zone stays, and setZone is the
// statement that changes it.
inline constexpr const char* folderUpsert =
    "INSERT INTO folders (folderID, macPath, displayPath, rootName, zoneName)\n"
    "VALUES (?, ?, ?, ?, ?)\n"
    "ON CONFLICT(folderID) DO UPDATE SET\n"
    "    macPath = excluded.macPath,\n"
    "    displayPath = excluded.displayPath,\n"
    "    rootName = excluded.rootName;";

inline constexpr const char* setZone = "UPDATE folders SET zoneName = ? WHERE folderID = ?;";
inline constexpr const char* deleteFolderAssets = "DELETE FROM assets WHERE folderID = ?;";
inline constexpr const char* deleteFolder = "DELETE FROM folders WHERE folderID = ?;";
inline constexpr const char* deleteAsset = "DELETE FROM assets WHERE assetID = ?;";
inline constexpr const char* setXMP = "UPDATE assets SET xmpDigest = ?, xmpModifiedAt = ? WHERE assetID = ?;";
inline constexpr const char* setTag = "UPDATE assets SET recordChangeTag = ? WHERE assetID = ?;";
// The bits are merged inside SQLite, so no read is needed first and other bits survive: a mask of
// 5 marked with 2 becomes 7.
inline constexpr const char* markPending = "UPDATE assets SET pendingMask = pendingMask | ? WHERE assetID = ?;";
// Clears just the given bits: a mask of 7 cleared of 4 becomes 3, and bits that were not set stay
// unset.
inline constexpr const char* clearPending = "UPDATE assets SET pendingMask = pendingMask & ~? WHERE assetID = ?;";

// On a conflict every column but the key is overwritten, so the caller must supply a complete row,
// pendingMask and recordChangeTag included.
inline constexpr const char* assetUpsert =
    "INSERT INTO assets (assetID, folderID, relativePath, rootPath, byteSize,\n"
    "                    fileModifiedAt, fingerprint, xmpDigest, xmpModifiedAt,\n"
    "                    thumbUploadedForMtime, proxyUploadedForMtime,\n"
    "                    thumbTiersUploaded, pendingMask, recordChangeTag)\n"
    "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)\n"
    "ON CONFLICT(assetID) DO UPDATE SET\n"
    "    folderID = excluded.folderID,\n"
    "    relativePath = excluded.relativePath,\n"
    "    rootPath = excluded.rootPath,\n"
    "    byteSize = excluded.byteSize,\n"
    "    fileModifiedAt = excluded.fileModifiedAt,\n"
    "    fingerprint = excluded.fingerprint,\n"
    "    xmpDigest = excluded.xmpDigest,\n"
    "    xmpModifiedAt = excluded.xmpModifiedAt,\n"
    "    thumbUploadedForMtime = excluded.thumbUploadedForMtime,\n"
    "    proxyUploadedForMtime = excluded.proxyUploadedForMtime,\n"
    "    thumbTiersUploaded = excluded.thumbTiersUploaded,\n"
    "    pendingMask = excluded.pendingMask,\n"
    "    recordChangeTag = excluded.recordChangeTag;";

// Read by position as columns 0 to 13 in StoreStatement::assetRow, so a column inserted before the
// end shifts the numbers there.
#define VT_ASSET_COLUMNS                                                                                        \
    "SELECT assetID, folderID, relativePath, rootPath, byteSize, fileModifiedAt, fingerprint, xmpDigest, "     \
    "xmpModifiedAt, thumbUploadedForMtime, proxyUploadedForMtime, thumbTiersUploaded, pendingMask, "           \
    "recordChangeTag FROM assets"
inline constexpr const char* assetByID = VT_ASSET_COLUMNS " WHERE assetID = ?;";
inline constexpr const char* assetAtPath = VT_ASSET_COLUMNS " WHERE rootPath = ? AND relativePath = ? LIMIT 1;";
inline constexpr const char* assetsByFingerprint = VT_ASSET_COLUMNS " WHERE fingerprint = ?;";
inline constexpr const char* assetsInFolder = VT_ASSET_COLUMNS " WHERE folderID = ? ORDER BY relativePath;";
// Oldest file date first, so a limited batch takes the photos that have gone longest without a
// change; SQLite treats a negative limit as no limit.
inline constexpr const char* assetsPending = VT_ASSET_COLUMNS " WHERE pendingMask != 0 ORDER BY fileModifiedAt LIMIT ?;";
#undef VT_ASSET_COLUMNS

}  // namespace vt::syncsql
