// SPDX-License-Identifier: GPL-3.0-or-later
#include "OFX/Property/OFXPropertySet.h"

#include <algorithm>

namespace vt {

namespace {

// Keeps the four typed tables behind a few shared templates: indexed writes go through setAt,
// whole-list writes through replaceList, and value reads through listOf, which finds a name
// without creating it. The public methods mostly just choose the table and its zero value. Since
// each table is searched on its own, writing a name as one type leaves its entries in the other
// tables; only reset clears all four. Nothing here locks, so callers must keep writes to a set
// apart from other use of it.
template <class List, class Table, class Value>
bool setAt(Table& table, std::string_view name, int index, Value&& value) {
    // Must come before the cast: -1 as size_t plus 1 wraps to 0, so the list would not grow and
    // the write would land outside it.
    if (index < 0) return false;
    auto it = table.find(name);
    if (it == table.end()) it = table.emplace(std::string(name), List{}).first;
    List& list = it->second;
    const auto needed = static_cast<std::size_t>(index) + 1;
    // Writing index 2 of a new name makes three entries, with 0 and 1 at their zero value. A lower
    // index never shrinks the list.
    if (list.size() < needed) list.resize(needed);
    list[static_cast<std::size_t>(index)] = std::forward<Value>(value);
    return true;
}

// Null means the name is absent, which differs from a name holding an empty list.
template <class Table>
const typename Table::mapped_type* listOf(const Table& table, std::string_view name) {
    const auto it = table.find(name);
    return it == table.end() ? nullptr : &it->second;
}

// Returns by value, so text() does its own range test instead: it must hand out a reference to the
// stored string.
template <class Table, class Value>
Value valueAt(const Table& table, std::string_view name, int index, Value zero) {
    const auto* list = listOf(table, name);
    if (!list || index < 0 || static_cast<std::size_t>(index) >= list->size()) return zero;
    return (*list)[static_cast<std::size_t>(index)];
}

// Unlike setAt this can shorten a list, and it ends the life of the old entries, including texts
// whose address was handed out.
template <class Table, class List>
void replaceList(Table& table, std::string_view name, List list) {
    auto it = table.find(name);
    if (it == table.end())
        table.emplace(std::string(name), std::move(list));
    else
        it->second = std::move(list);
}

}  // namespace

// Only the address is stored; the memory behind it stays the caller's and must outlive its use
// through the set.
bool OFXPropertySet::setPointer(std::string_view name, int index, void* value) {
    return setAt<Pointers>(pointers_, name, index, value);
}

bool OFXPropertySet::setText(std::string_view name, int index, std::string_view value) {
    return setAt<Texts>(texts_, name, index, std::string(value));
}

bool OFXPropertySet::setReal(std::string_view name, int index, double value) {
    return setAt<Reals>(reals_, name, index, value);
}

bool OFXPropertySet::setInteger(std::string_view name, int index, std::int32_t value) {
    return setAt<Integers>(integers_, name, index, value);
}

void OFXPropertySet::setTexts(std::string_view name, std::initializer_list<std::string_view> values) {
    Texts list;
    for (auto value : values) list.emplace_back(value);
    replaceList(texts_, name, std::move(list));
}

void OFXPropertySet::setReals(std::string_view name, std::initializer_list<double> values) {
    replaceList(reals_, name, Reals(values));
}

void OFXPropertySet::setIntegers(std::string_view name, std::initializer_list<std::int32_t> values) {
    replaceList(integers_, name, Integers(values));
}

void* OFXPropertySet::pointer(std::string_view name, int index) const {
    return valueAt<Table<Pointers>, void*>(pointers_, name, index, nullptr);
}

// A missing entry gives one shared empty string, so the reference is valid either way; hasText
// tells a missing name from a stored empty text.
const std::string& OFXPropertySet::text(std::string_view name, int index) const {
    static const std::string empty;
    const auto* list = listOf(texts_, name);
    if (!list || index < 0 || static_cast<std::size_t>(index) >= list->size()) return empty;
    return (*list)[static_cast<std::size_t>(index)];
}

double OFXPropertySet::real(std::string_view name, int index) const {
    return valueAt<Table<Reals>, double>(reals_, name, index, 0.0);
}

std::int32_t OFXPropertySet::integer(std::string_view name, int index) const {
    return valueAt<Table<Integers>, std::int32_t>(integers_, name, index, 0);
}

const OFXPropertySet::Texts& OFXPropertySet::texts(std::string_view name) const {
    static const Texts none;
    const auto* list = listOf(texts_, name);
    return list ? *list : none;
}

const OFXPropertySet::Reals& OFXPropertySet::reals(std::string_view name) const {
    static const Reals none;
    const auto* list = listOf(reals_, name);
    return list ? *list : none;
}

const OFXPropertySet::Integers& OFXPropertySet::integers(std::string_view name) const {
    static const Integers none;
    const auto* list = listOf(integers_, name);
    return list ? *list : none;
}

bool OFXPropertySet::has(std::string_view name) const {
    return pointers_.find(name) != pointers_.end() || hasText(name) || hasReal(name) ||
           hasInteger(name);
}

// Finds first and erases by iterator, because the string_view lookup works for find, while erasing
// by such a key needs C++23.
void OFXPropertySet::reset(std::string_view name) {
    auto erase = [name](auto& table) {
        const auto it = table.find(name);
        if (it != table.end()) table.erase(it);
    };
    erase(pointers_);
    erase(texts_);
    erase(reals_);
    erase(integers_);
}

// A name with four integers and one text has dimension 4. An empty list also counts as 0, so use
// has() to test for presence.
int OFXPropertySet::dimension(std::string_view name) const {
    std::size_t largest = 0;
    auto measure = [&](const auto& table) {
        if (const auto* list = listOf(table, name)) largest = std::max(largest, list->size());
    };
    measure(pointers_);
    measure(texts_);
    measure(reals_);
    measure(integers_);
    return static_cast<int>(largest);
}

}  // namespace vt
