// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "OFX/ABI/OfxCore.h"

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace vt {

// One OpenFX property set: four typed tables (pointer, text, real, integer), each mapping a
// property name to an ordered list of values. A name may live in several tables at once;
// nothing checks that it is used with the type the standard gives it.
//
// Setting index i creates the name when missing and grows its list to i + 1 entries, new
// entries being null, empty, 0.0 or 0. Reading a missing name or an index past the end
// yields that zero value. Texts live in a deque, so the address handed out for one entry
// stays valid while later entries are added; it changes only when that entry changes.
class OFXPropertySet {
public:
    using Pointers = std::vector<void*>;
    using Texts = std::deque<std::string>;
    using Reals = std::vector<double>;
    using Integers = std::vector<std::int32_t>;

    // False (and nothing stored) for a negative index.
    bool setPointer(std::string_view name, int index, void* value);
    bool setText(std::string_view name, int index, std::string_view value);
    bool setReal(std::string_view name, int index, double value);
    bool setInteger(std::string_view name, int index, std::int32_t value);

    // Whole lists at once (replacing what the name held in that table).
    void setTexts(std::string_view name, std::initializer_list<std::string_view> values);
    void setReals(std::string_view name, std::initializer_list<double> values);
    void setIntegers(std::string_view name, std::initializer_list<std::int32_t> values);

    void* pointer(std::string_view name, int index) const;
    const std::string& text(std::string_view name, int index = 0) const;
    double real(std::string_view name, int index = 0) const;
    std::int32_t integer(std::string_view name, int index = 0) const;

    // The whole list of one table, empty when the name is absent there.
    const Texts& texts(std::string_view name) const;
    const Reals& reals(std::string_view name) const;
    const Integers& integers(std::string_view name) const;

    bool hasText(std::string_view name) const { return texts_.find(name) != texts_.end(); }
    bool hasReal(std::string_view name) const { return reals_.find(name) != reals_.end(); }
    bool hasInteger(std::string_view name) const { return integers_.find(name) != integers_.end(); }
    // Present in any of the four tables.
    bool has(std::string_view name) const;

    // Removes the name from all four tables.
    void reset(std::string_view name);
    // The largest list length of the name over the four tables; 0 when absent.
    int dimension(std::string_view name) const;

    // The handle a plug-in sees: the set's own address.
    OfxPropertySetHandle handle() { return reinterpret_cast<OfxPropertySetHandle>(this); }
    static OFXPropertySet* fromHandle(OfxPropertySetHandle handle) {
        return reinterpret_cast<OFXPropertySet*>(handle);
    }

private:
    template <class T>
    using Table = std::map<std::string, T, std::less<>>;

    Table<Pointers> pointers_;
    Table<Texts> texts_;
    Table<Reals> reals_;
    Table<Integers> integers_;
};

}  // namespace vt
