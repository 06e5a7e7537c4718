// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <utility>

namespace vt {

// Reads one value from the library sync store's database; run it on the store's serial
// queue. `store.open()` gives the open database or the failure of opening (which the store
// keeps after the first attempt); the reading closure sees the database only while it runs,
// and its value or failure is passed on unchanged. `Store::open` returns a Result of an
// owning pointer to the database; `read` takes the database and returns a Result with the
// same error type.
template <class Store, class Read>
auto readSyncStoreValue(Store& store, Read&& read) -> decltype(read(*store.open().value())) {
    auto opened = store.open();
    if (!opened.ok()) return opened.error();
    auto database = std::move(opened).value();
    auto result = read(*database);
    database.reset();  // the handle goes back whether the read failed or not
    return result;
}

}  // namespace vt
