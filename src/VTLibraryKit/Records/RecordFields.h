// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Cloud/Values/Record.h"
#include "Platform/Foundation/UUID.h"
#include "VTLibraryKit/Records/VTFileAsset.h"

#include <cstdint>
#include <optional>
#include <string>

// How the library records read and write single fields, so every record type applies the
// same defaults: a missing field and a field of another kind read alike.
namespace vt::recordfields {

// A string field, else nothing.
std::optional<std::string> optionalText(const cloud::Record& record, const char* key);
// A string field, else the empty text.
std::string text(const cloud::Record& record, const char* key);
// A number of any kind, as its integer value; else nothing.
std::optional<std::int64_t> integer(const cloud::Record& record, const char* key);
// A number other than 0 (the stored form of a true Boolean).
bool flag(const cloud::Record& record, const char* key);
std::optional<Date> date(const cloud::Record& record, const char* key);
// An asset field as a handle of its own; nothing when absent or of another kind.
VTFileAsset asset(const cloud::Record& record, const char* key);
// A string field that is UUID text in either case.
std::optional<UUID> uuid(const cloud::Record& record, const char* key);

// Absent optional values clear the field.
void setOptional(cloud::Record& record, const char* key, const std::optional<std::string>& value);
void setOptional(cloud::Record& record, const char* key, const std::optional<Date>& value);
void setFlag(cloud::Record& record, const char* key, bool value);
// Writes the asset only when it names a local file; the field is left alone otherwise.
void setAssetIfLocal(cloud::Record& record, const char* key, const VTFileAsset& asset);
bool hasLocalFile(const VTFileAsset& asset);

}  // namespace vt::recordfields
