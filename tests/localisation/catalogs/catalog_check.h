#pragma once

// The rules every translation catalog must keep against the English template.
// Each check returns the problems it found as readable lines; none means the
// catalog is complete.

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "tests/localisation/catalogs/po_file.h"

namespace catalogs {

// String id -> English text.
using TextTable = std::map<uint32_t, std::string>;

// The template: a UTF-8 header, then entries whose msgctxt is a decimal
// string id (unique, not 0) with a non-empty English msgid and no msgstr.
std::vector<std::string> CheckTemplate(const PoFile& pot, TextTable& texts);

// A translation for `language` ("de_DE"): its header names the language and
// UTF-8; it holds every id of the template and no other, each with the
// template's msgid and a non-empty, non-fuzzy msgstr that keeps the "{#}"
// marks and adds no colon, link markup or surrounding blanks the program adds
// itself.
std::vector<std::string> CheckCatalog(const TextTable& texts, const PoFile& po,
                                      const std::string& language);

// Number of "{#}" marks.
int CountPlaceholders(const std::string& s);

}  // namespace catalogs
