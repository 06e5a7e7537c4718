// SPDX-License-Identifier: GPL-3.0-or-later
#include "OFX/Suites/OFXPropertySuite.h"

#include "OFX/Property/OFXPropertySet.h"
#include "OFX/Suites/OFXSuiteGuard.h"

namespace vt {

namespace {

using detail::ofxGuarded;

// Exposes OFXPropertySet to plug-ins as C functions addressed by handle, name and index. A call
// checks its pointers, turns the handle back into the set with this helper and forwards to the
// typed accessor. The single setters pass the accessor's success flag through stored, inside
// ofxGuarded; the N variants run the setEach and getEach loops with a small typed lambda. The
// values live in the property set, and the functions here keep no state between calls.
OFXPropertySet* set(OfxPropertySetHandle handle) { return OFXPropertySet::fromHandle(handle); }

// A false from the set's setters means the index was refused; exceptions take another route,
// through the statuses of ofxGuarded.
OfxStatus stored(bool ok) { return ok ? kOfxStatOK : kOfxStatErrBadIndex; }

OfxStatus propSetPointer(OfxPropertySetHandle h, const char* name, int index, void* value) {
    if (!h || !name) return kOfxStatErrBadHandle;
    return ofxGuarded([&] { return stored(set(h)->setPointer(name, index, value)); });
}

OfxStatus propSetString(OfxPropertySetHandle h, const char* name, int index, const char* value) {
    if (!h || !name) return kOfxStatErrBadHandle;
    // A null value is stored as an empty string and is not an error.
    return ofxGuarded([&] { return stored(set(h)->setText(name, index, value ? value : "")); });
}

OfxStatus propSetDouble(OfxPropertySetHandle h, const char* name, int index, double value) {
    if (!h || !name) return kOfxStatErrBadHandle;
    return ofxGuarded([&] { return stored(set(h)->setReal(name, index, value)); });
}

OfxStatus propSetInt(OfxPropertySetHandle h, const char* name, int index, int value) {
    if (!h || !name) return kOfxStatErrBadHandle;
    return ofxGuarded([&] { return stored(set(h)->setInteger(name, index, value)); });
}

// The N variants report success whatever happens to the single elements.
template <class Value, class Setter>
OfxStatus setEach(OfxPropertySetHandle h, const char* name, int count, const Value* values, Setter setter) {
    // Missing pointers answer OK here, in contrast to the single setters, which report a bad
    // handle.
    if (!h || !name || !values) return kOfxStatOK;
    // The guard is used just to stop exceptions, and its status is dropped. With 5 elements, a
    // throw at index 2 leaves 0 and 1 stored, and 3 and 4 are never tried.
    ofxGuarded([&] {
        // Elements go to indices 0 to count - 1 in order, and a count of 0 or less stores nothing.
        // An element refused by the set does not stop the loop.
        for (int i = 0; i < count; ++i) setter(*set(h), name, i, values[i]);
        return kOfxStatOK;
    });
    return kOfxStatOK;
}

OfxStatus propSetPointerN(OfxPropertySetHandle h, const char* name, int count, void* const* values) {
    return setEach(h, name, count, values,
                   [](OFXPropertySet& s, const char* n, int i, void* v) { s.setPointer(n, i, v); });
}

OfxStatus propSetStringN(OfxPropertySetHandle h, const char* name, int count, const char* const* values) {
    return setEach(h, name, count, values, [](OFXPropertySet& s, const char* n, int i, const char* v) {
        // A null entry inside the array is treated as in propSetString.
        s.setText(n, i, v ? v : "");
    });
}

OfxStatus propSetDoubleN(OfxPropertySetHandle h, const char* name, int count, const double* values) {
    return setEach(h, name, count, values,
                   [](OFXPropertySet& s, const char* n, int i, double v) { s.setReal(n, i, v); });
}

OfxStatus propSetIntN(OfxPropertySetHandle h, const char* name, int count, const int* values) {
    return setEach(h, name, count, values,
                   [](OFXPropertySet& s, const char* n, int i, int v) { s.setInteger(n, i, v); });
}

OfxStatus propGetPointer(OfxPropertySetHandle h, const char* name, int index, void** value) {
    if (!h || !name || !value) return kOfxStatErrBadHandle;
    *value = set(h)->pointer(name, index);
    return kOfxStatOK;
}

OfxStatus propGetString(OfxPropertySetHandle h, const char* name, int index, char** value) {
    if (!h || !name || !value) return kOfxStatErrBadHandle;
    // Plug-ins get the stored bytes themselves and promise not to write through them.
    *value = const_cast<char*>(set(h)->text(name, index).c_str());
    return kOfxStatOK;
}

OfxStatus propGetDouble(OfxPropertySetHandle h, const char* name, int index, double* value) {
    if (!h || !name || !value) return kOfxStatErrBadHandle;
    *value = set(h)->real(name, index);
    return kOfxStatOK;
}

OfxStatus propGetInt(OfxPropertySetHandle h, const char* name, int index, int* value) {
    if (!h || !name || !value) return kOfxStatErrBadHandle;
    *value = set(h)->integer(name, index);
    return kOfxStatOK;
}

// The caller's array must have room for count entries, as each one is overwritten: a count of 3 on
// a property with two values still fills the third, with the zero value. When a pointer is missing
// the array is left untouched and the answer is still OK.
template <class Value, class Getter>
OfxStatus getEach(OfxPropertySetHandle h, const char* name, int count, Value* values, Getter getter) {
    if (!h || !name || !values) return kOfxStatOK;
    for (int i = 0; i < count; ++i) values[i] = getter(*set(h), name, i);
    return kOfxStatOK;
}

OfxStatus propGetPointerN(OfxPropertySetHandle h, const char* name, int count, void** values) {
    return getEach(h, name, count, values,
                   [](const OFXPropertySet& s, const char* n, int i) { return s.pointer(n, i); });
}

OfxStatus propGetStringN(OfxPropertySetHandle h, const char* name, int count, char** values) {
    return getEach(h, name, count, values, [](const OFXPropertySet& s, const char* n, int i) {
        // The plug-in uses the pointer after this call returns, so text must answer with a
        // reference to a string that lives on; a temporary would already be gone.
        return const_cast<char*>(s.text(n, i).c_str());
    });
}

OfxStatus propGetDoubleN(OfxPropertySetHandle h, const char* name, int count, double* values) {
    return getEach(h, name, count, values,
                   [](const OFXPropertySet& s, const char* n, int i) { return s.real(n, i); });
}

OfxStatus propGetIntN(OfxPropertySetHandle h, const char* name, int count, int* values) {
    return getEach(h, name, count, values,
                   [](const OFXPropertySet& s, const char* n, int i) { return s.integer(n, i); });
}

OfxStatus propReset(OfxPropertySetHandle h, const char* name) {
    if (!h || !name) return kOfxStatErrBadHandle;
    set(h)->reset(name);
    return kOfxStatOK;
}

// A plug-in can use the result as the count for the N getters, to size its array before reading.
OfxStatus propGetDimension(OfxPropertySetHandle h, const char* name, int* count) {
    if (!h || !name || !count) return kOfxStatErrBadHandle;
    *count = set(h)->dimension(name);
    return kOfxStatOK;
}

// Filled by position, so the entries must follow the field order of OfxPropertySuiteV1.
constexpr OfxPropertySuiteV1 kPropertySuite{
    propSetPointer,  propSetString,  propSetDouble,  propSetInt,     propSetPointerN, propSetStringN,
    propSetDoubleN,  propSetIntN,    propGetPointer, propGetString,  propGetDouble,   propGetInt,
    propGetPointerN, propGetStringN, propGetDoubleN, propGetIntN,    propReset,       propGetDimension,
};

}  // namespace

const OfxPropertySuiteV1& ofxPropertySuite() { return kPropertySuite; }

}  // namespace vt
