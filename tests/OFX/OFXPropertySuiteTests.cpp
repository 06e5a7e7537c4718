// SPDX-License-Identifier: GPL-3.0-or-later
#include "OFX/Property/OFXPropertySet.h"
#include "OFX/Suites/OFXPropertySuite.h"

#include <gtest/gtest.h>

#include <string>

namespace vt {
namespace {

// Exercises the C function table of the property suite against a real property set, mostly by
// writing through the suite and reading back through it or through the set's own accessors. Each
// test gets a fresh fixture, so a name it has not written yet is missing. Together the tests fix
// the contract: out-of-range reads succeed with zero values, writes grow a list, a name can live
// in several typed tables at once, and a text pointer handed out survives later writes. Null
// arguments are refused by the single-value calls but tolerated by the N variants.
class OFXPropertySuiteTest : public ::testing::Test {
protected:
    const OfxPropertySuiteV1& suite = ofxPropertySuite();
    OFXPropertySet set;
    // Members are initialised in declaration order, so this has to stay below `set`, whose handle
    // it takes.
    OfxPropertySetHandle h = set.handle();
};

TEST_F(OFXPropertySuiteTest, ReadsOfMissingNamesOrIndicesSucceedWithZeroValues) {
    ASSERT_EQ(suite.propSetDouble(h, "Real", 0, 0.5), kOfxStatOK);

    // The outputs start at values no successful read here should leave behind, so a getter that
    // answers OK without writing its output is caught.
    char* text = nullptr;
    double real = -1.0;
    int integer = -1;
    void* pointer = &real;
    // A property set as a real has no text: reading one is no error.
    EXPECT_EQ(suite.propGetString(h, "Real", 0, &text), kOfxStatOK);
    ASSERT_NE(text, nullptr);
    EXPECT_STREQ(text, "");
    EXPECT_EQ(suite.propGetDouble(h, "Real", 1, &real), kOfxStatOK);
    EXPECT_EQ(real, 0.0);
    EXPECT_EQ(suite.propGetInt(h, "Missing", 0, &integer), kOfxStatOK);
    EXPECT_EQ(integer, 0);
    EXPECT_EQ(suite.propGetPointer(h, "Missing", 0, &pointer), kOfxStatOK);
    EXPECT_EQ(pointer, nullptr);
    // A negative index is treated like one past the end when reading; writing to one is refused
    // with kOfxStatErrBadIndex.
    EXPECT_EQ(suite.propGetDouble(h, "Real", -1, &real), kOfxStatOK);
    EXPECT_EQ(real, 0.0);

    int dimension = -1;
    EXPECT_EQ(suite.propGetDimension(h, "Real", &dimension), kOfxStatOK);
    EXPECT_EQ(dimension, 1);
    EXPECT_EQ(suite.propGetDimension(h, "Missing", &dimension), kOfxStatOK);
    EXPECT_EQ(dimension, 0);
}

TEST_F(OFXPropertySuiteTest, SettingAnIndexGrowsTheListWithZeroEntries) {
    // Writing index 3 of an empty list makes it four entries long, with 0 in places 0 to 2.
    ASSERT_EQ(suite.propSetInt(h, "Grown", 3, 7), kOfxStatOK);
    int values[4] = {-1, -1, -1, -1};
    EXPECT_EQ(suite.propGetIntN(h, "Grown", 4, values), kOfxStatOK);
    EXPECT_EQ((std::vector<int>(values, values + 4)), (std::vector<int>{0, 0, 0, 7}));

    ASSERT_EQ(suite.propSetString(h, "Texts", 2, "c"), kOfxStatOK);
    ASSERT_EQ(suite.propSetString(h, "Texts", 0, nullptr), kOfxStatOK);  // null is stored as empty text
    // Index 0 was given null and index 1 was never written; both read as empty text.
    EXPECT_EQ(set.texts("Texts"), (OFXPropertySet::Texts{"", "", "c"}));

    // The dimension is the longest list over the four tables.
    ASSERT_EQ(suite.propSetDouble(h, "Texts", 4, 1.0), kOfxStatOK);
    // "Texts" now has three texts and, since index 4 was written, five reals. The answer is the
    // longer of the two, 5, and not their sum.
    int dimension = 0;
    EXPECT_EQ(suite.propGetDimension(h, "Texts", &dimension), kOfxStatOK);
    EXPECT_EQ(dimension, 5);
}

TEST_F(OFXPropertySuiteTest, ResetRemovesTheNameFromEveryTable) {
    // The same name goes into the text table and the integer table, so a reset that cleared just
    // one of them would fail below.
    suite.propSetString(h, "Both", 0, "text");
    suite.propSetInt(h, "Both", 0, 5);
    suite.propSetString(h, "Other", 0, "kept");

    EXPECT_EQ(suite.propReset(h, "Both"), kOfxStatOK);

    char* text = nullptr;
    int integer = -1;
    EXPECT_EQ(suite.propGetString(h, "Both", 0, &text), kOfxStatOK);
    EXPECT_STREQ(text, "");
    EXPECT_EQ(suite.propGetInt(h, "Both", 0, &integer), kOfxStatOK);
    EXPECT_EQ(integer, 0);
    // This comes after the two reads on purpose: it also shows that reading a missing name does
    // not create it.
    EXPECT_FALSE(set.has("Both"));
    EXPECT_EQ(set.text("Other"), "kept");
}

TEST_F(OFXPropertySuiteTest, NullArgumentsAndNegativeIndicesAreRefusedWithoutHarm) {
    int integer = 0;
    char* text = nullptr;
    // A null handle, a null name and a null output pointer all answer with the same status,
    // kOfxStatErrBadHandle.
    EXPECT_EQ(suite.propSetInt(nullptr, "Name", 0, 1), kOfxStatErrBadHandle);
    EXPECT_EQ(suite.propSetString(h, nullptr, 0, "x"), kOfxStatErrBadHandle);
    EXPECT_EQ(suite.propGetInt(nullptr, "Name", 0, &integer), kOfxStatErrBadHandle);
    EXPECT_EQ(suite.propGetString(h, "Name", 0, nullptr), kOfxStatErrBadHandle);
    EXPECT_EQ(suite.propGetString(h, nullptr, 0, &text), kOfxStatErrBadHandle);
    EXPECT_EQ(suite.propReset(nullptr, "Name"), kOfxStatErrBadHandle);
    EXPECT_EQ(suite.propGetDimension(h, "Name", nullptr), kOfxStatErrBadHandle);

    // A negative index cannot be stored.
    EXPECT_EQ(suite.propSetDouble(h, "Negative", -1, 1.0), kOfxStatErrBadIndex);
    // The refusal must come before the list is created, or the name would exist with no entries.
    EXPECT_FALSE(set.has("Negative"));

    // The N variants answer OK and touch nothing they were not given.
    EXPECT_EQ(suite.propSetIntN(h, "Name", 3, nullptr), kOfxStatOK);
    // `integer` is a single int while the count says 3, so the call has to give up on the null
    // handle before it reads the array.
    EXPECT_EQ(suite.propSetIntN(nullptr, "Name", 3, &integer), kOfxStatOK);
    EXPECT_EQ(suite.propGetIntN(h, "Name", 3, nullptr), kOfxStatOK);
    EXPECT_FALSE(set.has("Name"));
}

// Callers keep the pointer that propGetString returns, so stored texts must not move when their
// list or the table of names grows.
TEST_F(OFXPropertySuiteTest, ATextReadStaysValidWhileOtherEntriesChange) {
    suite.propSetString(h, "Texts", 0, "first");
    char* first = nullptr;
    ASSERT_EQ(suite.propGetString(h, "Texts", 0, &first), kOfxStatOK);

    // The first loop grows the same list to 64 entries and the second adds 64 more names, which
    // would relocate "first" if either container moved its elements. Short strings usually keep
    // their characters inside the string object, so moving the object would change the address.
    for (int i = 1; i < 64; ++i) suite.propSetString(h, "Texts", i, "a later entry long enough to allocate");
    for (int i = 0; i < 64; ++i) suite.propSetString(h, ("Other" + std::to_string(i)).c_str(), 0, "x");

    EXPECT_STREQ(first, "first");
    char* again = nullptr;
    suite.propGetString(h, "Texts", 0, &again);
    EXPECT_EQ(again, first);
}

TEST_F(OFXPropertySuiteTest, PointerAndArrayRoundTrip) {
    int target = 0;
    // The null second entry is a value in its own right and has to come back as null.
    void* pointers[2] = {&target, nullptr};
    const double reals[3] = {1.5, -2.0, 3.25};
    const char* texts[2] = {"a", "b"};
    suite.propSetPointerN(h, "Pointers", 2, pointers);
    suite.propSetDoubleN(h, "Reals", 3, reals);
    suite.propSetStringN(h, "Texts", 2, texts);

    // Prefilled with the opposite of what is expected: the second slot starts non-null, so it
    // passes only if the null is really written.
    void* readPointers[2] = {nullptr, &target};
    double readReals[3] = {};
    char* readTexts[2] = {};
    suite.propGetPointerN(h, "Pointers", 2, readPointers);
    suite.propGetDoubleN(h, "Reals", 3, readReals);
    suite.propGetStringN(h, "Texts", 2, readTexts);
    EXPECT_EQ(readPointers[0], &target);
    EXPECT_EQ(readPointers[1], nullptr);
    // These reals are exact in binary, so comparing them without a tolerance is sound.
    EXPECT_EQ((std::vector<double>(readReals, readReals + 3)), (std::vector<double>{1.5, -2.0, 3.25}));
    EXPECT_STREQ(readTexts[0], "a");
    EXPECT_STREQ(readTexts[1], "b");
}

}  // namespace
}  // namespace vt
