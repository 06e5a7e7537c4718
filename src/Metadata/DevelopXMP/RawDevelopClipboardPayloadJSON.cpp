// SPDX-License-Identifier: GPL-3.0-or-later
#include "Metadata/DevelopXMP/RawDevelopClipboardPayload.h"

#include "Metadata/DevelopXMP/DevelopNeutrality.h"
#include "Metadata/Model/JSONNumbers.h"
#include "Metadata/Model/RawCropRectJSON.h"
#include "Platform/Foundation/JSON.h"

#include <cerrno>

namespace vt::RawDevelopClipboard {

namespace {

// Converts a develop record to a JSON object and back, and derives from that object the text by
// which records are compared. Writing is all or nothing: a number without a JSON form leaves no
// object at all. Reading starts from a neutral record and lets a Reader overwrite the fields whose
// keys are present, collecting the first type error on the way. The caller gets either the
// finished record or that error, so a partly filled record does not leave the function.
template <class T>
std::optional<Value> numberArray(const std::vector<T>& numbers) {
    Value::Array array;
    array.reserve(numbers.size());
    for (T number : numbers) {
        auto value = jsonNumber(number);
        if (!value) return std::nullopt;
        array.push_back(std::move(*value));
    }
    return Value(std::move(array));
}

Error wrongType(const std::string& key) { return Error{EINVAL, "Wrong type for the develop setting \"" + key + "\""}; }

// Reads the members of one record; the first failure is kept and ends the reading.
class Reader {
public:
    explicit Reader(const Value& json) : json_(json) {}

    // Empty as long as no read has failed; to be checked after the last read.
    const std::optional<Error>& error() const { return error_; }

    // The member, or null when it is absent or JSON null (both mean "use the default").
    const Value* member(const std::string& key) const {
        const Value* value = json_.find(key);
        return value && !value->isNull() ? value : nullptr;
    }

    // The overloads take the field by non-const reference, so the field's own type selects the
    // JSON type that is accepted. Changing a field's type in Payload therefore also changes what
    // its key may hold. An absent member or a failed read leaves the field as it was.
    void read(const std::string& key, bool& field) {
        const Value* value = member(key);
        if (!value) return;
        if (auto flag = value->asBool()) {
            field = *flag;
        } else {
            fail(key);
        }
    }

    void read(const std::string& key, std::optional<std::string>& field) {
        const Value* value = member(key);
        if (!value) return;
        if (const std::string* text = value->asString()) {
            field = *text;
        } else {
            fail(key);
        }
    }

    void read(const std::string& key, std::int64_t& field) {
        const Value* value = member(key);
        if (!value) return;
        if (auto number = int64FromJSON(*value)) {
            field = *number;
        } else {
            fail(key);
        }
    }

    void read(const std::string& key, float& field) {
        const Value* value = member(key);
        if (!value) return;
        if (auto number = floatFromJSON(*value)) {
            field = *number;
        } else {
            fail(key);
        }
    }

    void read(const std::string& key, std::vector<double>& field) { readArray(key, field, doubleFromJSON); }
    void read(const std::string& key, std::vector<float>& field) { readArray(key, field, floatFromJSON); }

    // Two kinds of bad crop are told apart: a value that cannot be read as a rectangle fails the
    // record, while a readable rectangle that is not acceptable is replaced by the default one
    // without an error.
    void read(const std::string& key, RawCropRect& field) {
        const Value* value = member(key);
        if (!value) return;
        auto crop = rawCropRectFromJSON(*value);
        if (!crop) {
            fail(key);
            return;
        }
        field = cropIsAcceptable(*crop) ? *crop : RawCropRect{};
    }

    void fail(const std::string& key) {
        // The reads after a failure still run, so the first error has to be protected from being
        // overwritten: when both "values" and "crop" are wrong, the message names "values", which
        // is read earlier.
        if (!error_) error_ = wrongType(key);
    }

private:
    // Shared by the double and float arrays, which differ in the element type and the conversion
    // passed in. The stored array takes the place of the default one whole, length included: three
    // numbers under "values" leave a vector of three, not twelve.
    template <class T, class Convert>
    void readArray(const std::string& key, std::vector<T>& field, Convert convert) {
        const Value* value = member(key);
        if (!value) return;
        const Value::Array* array = value->asArray();
        if (!array) {
            fail(key);
            return;
        }
        // Elements are gathered in a local vector so that a bad element in the middle leaves the
        // field untouched instead of half replaced.
        std::vector<T> numbers;
        numbers.reserve(array->size());
        for (const Value& element : *array) {
            auto number = convert(element);
            if (!number) {
                fail(key);
                return;
            }
            numbers.push_back(*number);
        }
        field = std::move(numbers);
    }

    // A reference, not a copy: the JSON value has to outlive the Reader.
    const Value& json_;
    std::optional<Error> error_;
};

}  // namespace

std::optional<Value> Payload::jsonValue() const {
    auto valuesJSON = numberArray(values);
    auto toneCurveJSON = numberArray(toneCurve);
    auto colorWheelsJSON = numberArray(colorWheels);
    auto hslCurvesJSON = numberArray(hslCurves);
    auto straightenJSON = jsonNumber(straighten);
    auto cropJSON = rawCropRectJSON(crop);
    // One missing part drops the whole object, because a record written without it would read back
    // with the neutral value in its place. This check also has to precede the dereferences below.
    if (!valuesJSON || !toneCurveJSON || !colorWheelsJSON || !hslCurvesJSON || !straightenJSON || !cropJSON) {
        return std::nullopt;
    }
    Value::Map object{
        {"values", std::move(*valuesJSON)},
        {"preserveHighlights", preserveHighlights},
        {"preserveColors", preserveColors},
        {"printSimulation", printSimulation},
        {"cmykSimulation", cmykSimulation},
        {"toneCurve", std::move(*toneCurveJSON)},
        {"straighten", std::move(*straightenJSON)},
        {"crop", std::move(*cropJSON)},
        {"lutDomain", lutDomain},
        {"lutEnabled", lutEnabled},
        {"ofxEnabled", ofxEnabled},
        {"colorWheels", std::move(*colorWheelsJSON)},
        {"hslCurves", std::move(*hslCurvesJSON)},
        {"wheelsEnabled", wheelsEnabled},
        {"hslEnabled", hslEnabled},
        {"denoise", denoise},
    };
    // An absent text gets no key, whereas a present but empty one is written as "". The two read
    // back as different states and give different signatures.
    const auto putText = [&](const char* key, const std::optional<std::string>& text) {
        if (text) object.emplace(key, *text);
    };
    putText("profileName", profileName);
    putText("lutPath", lutPath);
    putText("lutName", lutName);
    putText("ofxPlugin", ofxPlugin);
    putText("ofxParams", ofxParams);
    return Value(std::move(object));
}

Result<Payload> Payload::fromJSONValue(const Value& json) {
    if (!json.isMap()) return Error{EINVAL, "The develop settings are not a JSON object"};
    Reader reader(json);
    // Tested apart from the reads below, which take an absent or null member as a request for the
    // default and would report nothing. An empty array passes this test.
    if (!reader.member("values")) return Error{EINVAL, "The develop settings have no \"values\""};

    // Absent keys keep the neutral record's values.
    Payload payload;
    // The keys are literals here and in jsonValue, and unknown keys raise no error. A key renamed
    // in one place alone would silently read back as the default, so both have to change together.
    reader.read("values", payload.values);
    reader.read("profileName", payload.profileName);
    reader.read("preserveHighlights", payload.preserveHighlights);
    reader.read("preserveColors", payload.preserveColors);
    reader.read("printSimulation", payload.printSimulation);
    reader.read("cmykSimulation", payload.cmykSimulation);
    reader.read("lutPath", payload.lutPath);
    reader.read("lutName", payload.lutName);
    reader.read("toneCurve", payload.toneCurve);
    reader.read("straighten", payload.straighten);
    reader.read("crop", payload.crop);
    reader.read("lutDomain", payload.lutDomain);
    reader.read("lutEnabled", payload.lutEnabled);
    reader.read("ofxPlugin", payload.ofxPlugin);
    reader.read("ofxParams", payload.ofxParams);
    reader.read("ofxEnabled", payload.ofxEnabled);
    reader.read("colorWheels", payload.colorWheels);
    reader.read("hslCurves", payload.hslCurves);
    reader.read("wheelsEnabled", payload.wheelsEnabled);
    reader.read("hslEnabled", payload.hslEnabled);
    reader.read("denoise", payload.denoise);
    if (reader.error()) return *reader.error();
    return payload;
}

// Malformed text returns the parser's own error; text that parses but has the wrong shape returns
// one from fromJSONValue.
Result<Payload> Payload::fromJSON(std::string_view text) {
    auto json = platform::parseJSON(text);
    if (!json) return json.error();
    return fromJSONValue(*json);
}

std::optional<std::string> Payload::sortedJSONData() const {
    auto json = jsonValue();
    if (!json) return std::nullopt;
    // Sorted keys and the compact layout make the bytes depend on the record's content alone,
    // which comparing records by their bytes relies on. Changing either option would change the
    // signature of every record.
    return platform::toJSON(*json, platform::JSONWriteOptions{.pretty = false, .sortedKeys = true});
}

}  // namespace vt::RawDevelopClipboard
