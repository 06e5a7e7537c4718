// SPDX-License-Identifier: GPL-3.0-or-later
#include "OFX/Effect/OFXEffect.h"
#include "OFX/Suites/OFXParameterSuite.h"

#include <gtest/gtest.h>

#include <string>

namespace vt {
namespace {

// Drives the OFX parameter suite through its table of functions, as a plug-in would, and checks
// the results against the OFXParameter objects behind the handles. The fixture owns one effect,
// and its parameter set takes in what each test defines, so a test reads a value back either
// through the suite or straight from the stored lists. Handles stay opaque in the suite calls and
// are turned into objects with fromHandle. Besides the values, the tests pin the status codes for
// null handles, unknown names and operations the host does not support.
class OFXParameterSuiteTest : public ::testing::Test {
protected:
    // Defines the parameter and then looks it up by name, because paramDefine hands back only the
    // property set. Lookup returns the first parameter of a name, so a name used twice in one test
    // would yield the earlier parameter's handle.
    OfxParamHandle define(const char* type, const char* name) {
        OfxPropertySetHandle props = nullptr;
        EXPECT_EQ(suite.paramDefine(params, type, name, &props), kOfxStatOK);
        OfxParamHandle param = nullptr;
        EXPECT_EQ(suite.paramGetHandle(params, name, &param, nullptr), kOfxStatOK);
        return param;
    }

    const OfxParameterSuiteV1& suite = ofxParameterSuite();
    OFXEffect effect;
    // Members are initialised in declaration order, so effect has to stay above this line.
    OfxParamSetHandle params = effect.parameterSet.handle();
};

TEST_F(OFXParameterSuiteTest, DefineAppendsAndLookupFindsTheFirstOfAName) {
    OfxPropertySetHandle first = nullptr;
    OfxPropertySetHandle second = nullptr;
    ASSERT_EQ(suite.paramDefine(params, kOfxParamTypeDouble, "twin", &first), kOfxStatOK);
    ASSERT_EQ(suite.paramDefine(params, kOfxParamTypeInteger, "twin", &second), kOfxStatOK);
    // A repeated name is no error: both definitions are kept, in order, and only the lookup
    // prefers the earlier one.
    ASSERT_EQ(effect.parameterSet.parameters.size(), 2u);
    EXPECT_EQ(OFXPropertySet::fromHandle(first)->text(kOfxParamPropType), kOfxParamTypeDouble);
    EXPECT_EQ(OFXPropertySet::fromHandle(first)->text(kOfxPropName), "twin");

    OfxParamHandle param = nullptr;
    OfxPropertySetHandle props = nullptr;
    EXPECT_EQ(suite.paramGetHandle(params, "twin", &param, &props), kOfxStatOK);
    EXPECT_EQ(OFXParameter::fromHandle(param), effect.parameterSet.parameters[0].get());
    EXPECT_EQ(props, first);
    OfxPropertySetHandle fromParam = nullptr;
    EXPECT_EQ(suite.paramGetPropertySet(param, &fromParam), kOfxStatOK);
    EXPECT_EQ(fromParam, first);

    // Names are compared with regard to letter case. An unknown name gives kOfxStatErrUnknown,
    // while a null name or a null set counts as a bad handle.
    EXPECT_EQ(suite.paramGetHandle(params, "Twin", &param, nullptr), kOfxStatErrUnknown);
    EXPECT_EQ(suite.paramGetHandle(params, nullptr, &param, nullptr), kOfxStatErrBadHandle);
    EXPECT_EQ(suite.paramDefine(params, nullptr, "x", nullptr), kOfxStatErrBadHandle);
    EXPECT_EQ(suite.paramDefine(nullptr, kOfxParamTypeDouble, "x", nullptr), kOfxStatErrBadHandle);

    OfxPropertySetHandle setProps = nullptr;
    EXPECT_EQ(suite.paramSetGetPropertySet(params, &setProps), kOfxStatOK);
    EXPECT_EQ(setProps, effect.parameterSet.properties.handle());
}

TEST_F(OFXParameterSuiteTest, ValuesAreStoredThreeWaysAndReadByKind) {
    OfxParamHandle real = define(kOfxParamTypeDouble2D, "real");
    // Each number is kept as a real and as a rounded integer: 2.5 is stored as 2.5 and 3, and -2.5
    // as -2.5 and -3. The parameter's kind decides which list a read takes.
    ASSERT_EQ(suite.paramSetValue(real, 2.5, -2.5), kOfxStatOK);
    const OFXParameter& r = *OFXParameter::fromHandle(real);
    EXPECT_EQ(r.reals, (std::vector<double>{2.5, -2.5}));
    EXPECT_EQ(r.integers, (std::vector<std::int32_t>{3, -3}));  // halves away from zero
    double x = 0.0, y = 0.0;
    EXPECT_EQ(suite.paramGetValue(real, &x, &y), kOfxStatOK);
    EXPECT_EQ(x, 2.5);
    EXPECT_EQ(y, -2.5);

    OfxParamHandle integer = define(kOfxParamTypeInteger3D, "integer");
    ASSERT_EQ(suite.paramSetValue(integer, 7, -1, 0), kOfxStatOK);
    const OFXParameter& n = *OFXParameter::fromHandle(integer);
    EXPECT_EQ(n.integers, (std::vector<std::int32_t>{7, -1, 0}));
    EXPECT_EQ(n.reals, (std::vector<double>{7.0, -1.0, 0.0}));
    // c starts at 9 so that the stored 0 can be told from a destination that was never written.
    // The null in between must not shift the components: c still receives the third one.
    int a = 0, c = 9;
    EXPECT_EQ(suite.paramGetValueAtTime(integer, 12.0, &a, nullptr, &c), kOfxStatOK);  // null destinations skipped
    EXPECT_EQ(a, 7);
    EXPECT_EQ(c, 0);

    OfxParamHandle text = define(kOfxParamTypeString, "text");
    ASSERT_EQ(suite.paramSetValue(text, "grain"), kOfxStatOK);
    char* read = nullptr;
    EXPECT_EQ(suite.paramGetValue(text, &read), kOfxStatOK);
    EXPECT_STREQ(read, "grain");
    // The arguments are variadic and carry no type of their own, so the cast passes a real char
    // pointer. A null text is accepted and stored as an empty one.
    ASSERT_EQ(suite.paramSetValue(text, static_cast<const char*>(nullptr)), kOfxStatOK);
    EXPECT_EQ(OFXParameter::fromHandle(text)->texts.front(), "");

    // A group has no value: nothing is read or written.
    OfxParamHandle group = define(kOfxParamTypeGroup, "group");
    // The call passes no value arguments, so reading even one would go beyond what the caller
    // supplied.
    EXPECT_EQ(suite.paramSetValue(group), kOfxStatOK);
    EXPECT_TRUE(OFXParameter::fromHandle(group)->reals.empty());
    EXPECT_EQ(suite.paramGetValue(nullptr), kOfxStatErrBadHandle);
}

TEST_F(OFXParameterSuiteTest, AParameterWithoutValuesReadsAsZero) {
    OfxParamHandle rgba = define(kOfxParamTypeRGBA, "rgba");
    // The ones show that the read really writes zeros and does not just leave the destinations
    // alone.
    double v[4] = {1, 1, 1, 1};
    EXPECT_EQ(suite.paramGetValue(rgba, &v[0], &v[1], &v[2], &v[3]), kOfxStatOK);
    EXPECT_EQ((std::vector<double>(v, v + 4)), (std::vector<double>{0, 0, 0, 0}));
    OfxParamHandle custom = define(kOfxParamTypeCustom, "custom");
    char* text = nullptr;
    EXPECT_EQ(suite.paramGetValue(custom, &text), kOfxStatOK);
    // An unset text has to come back as a pointer to an empty string, since a plug-in may use the
    // result without a null check.
    ASSERT_NE(text, nullptr);
    EXPECT_STREQ(text, "");
}

TEST_F(OFXParameterSuiteTest, NothingAnimates) {
    OfxParamHandle param = define(kOfxParamTypeDouble, "value");
    suite.paramSetValue(param, 4.0);

    // A constant value has derivative 0, which is a valid answer, so this succeeds. The integral
    // and setting a value at a time are refused, and the stored 4.0 survives the refused 5.0.
    double derivative = 1.0;
    EXPECT_EQ(suite.paramGetDerivative(param, 0.0, &derivative), kOfxStatOK);
    EXPECT_EQ(derivative, 0.0);
    double integral = 0.0;
    EXPECT_EQ(suite.paramGetIntegral(param, 0.0, 1.0, &integral), kOfxStatErrUnsupported);
    EXPECT_EQ(suite.paramSetValueAtTime(param, 1.0, 5.0), kOfxStatErrUnsupported);
    EXPECT_EQ(OFXParameter::fromHandle(param)->reals.front(), 4.0);

    // The outputs start at 9 to prove they are written even when the call fails: the key time
    // becomes 0 and the key index -1. Deleting keys succeeds although there are none.
    unsigned keys = 9;
    EXPECT_EQ(suite.paramGetNumKeys(param, &keys), kOfxStatOK);
    EXPECT_EQ(keys, 0u);
    OfxTime time = 9.0;
    EXPECT_EQ(suite.paramGetKeyTime(param, 0, &time), kOfxStatErrUnknown);
    EXPECT_EQ(time, 0.0);
    int index = 9;
    EXPECT_EQ(suite.paramGetKeyIndex(param, 0.0, 0, &index), kOfxStatErrUnknown);
    EXPECT_EQ(index, -1);
    EXPECT_EQ(suite.paramDeleteKey(param, 0.0), kOfxStatOK);
    EXPECT_EQ(suite.paramDeleteAllKeys(param), kOfxStatOK);
    EXPECT_EQ(suite.paramCopy(param, param, 0.0, nullptr), kOfxStatErrUnsupported);
    EXPECT_EQ(suite.paramEditBegin(params, "edit"), kOfxStatOK);
    EXPECT_EQ(suite.paramEditEnd(params), kOfxStatOK);
}

}  // namespace
}  // namespace vt
