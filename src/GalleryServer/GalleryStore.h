// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Cloud/Values/CloudError.h"
#include "Cloud/Values/Environment.h"
#include "Cloud/Values/Record.h"
#include "GalleryServer/PublisherChanges.h"
#include "Platform/Foundation/Result.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace vt::gallery {

template <class T>
using StoreResult = Result<T, cloud::CloudError>;

// The bytes of one stored asset, read piece by piece so that a large original never has to
// sit in memory whole. One reader serves one response, from one thread at a time.
class AssetReader {
public:
    virtual ~AssetReader() = default;
    // Up to `length` bytes from `offset`; fewer only at the end of the asset.
    virtual Result<std::string> read(std::uint64_t offset, std::size_t length) = 0;
    // A file descriptor holding the asset from offset 0, open as long as the reader, that the
    // bytes may be sent from without passing through memory; -1 when there is none.
    virtual int file() const { return -1; }
};

// Read-only access to the default zone of the public database, in either namespace. Calls
// may come from several threads at once. Record names and the reference field name are
// bound as values; the store never builds paths or SQL from them.
class GalleryStore {
public:
    virtual ~GalleryStore() = default;

    // The record with this name in the public zone, with its creator; unknownItem when there
    // is none.
    virtual StoreResult<cloud::Record> fetch(cloud::Environment, const std::string& recordName) = 0;
    // The records of `recordType` whose reference field `field` points at `target` in the
    // public zone, in the order they were saved. Found through the reference index.
    virtual StoreResult<std::vector<cloud::Record>> referencing(cloud::Environment, const std::string& recordType,
                                                                const std::string& field, const std::string& target) = 0;
    // The content of a blob named by its hash (as a fetched record's asset carries it).
    virtual StoreResult<std::unique_ptr<AssetReader>> openAsset(cloud::Environment, const std::string& contentHash) = 0;
    // The change signals of a namespace; nothing when the store gives none. Lives as long as
    // the store.
    virtual PublisherChanges* changes(cloud::Environment) { return nullptr; }
};

}  // namespace vt::gallery
