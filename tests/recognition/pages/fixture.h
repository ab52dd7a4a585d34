#pragma once
// Reads a page fixture of this folder as the recognizer hands it on: UTF-8
// converted to a wide text.
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "core/util/text_utils.h"

inline std::wstring ReadPageFixture(const std::string& name)
{
    const char* root = std::getenv("CLIPVANE_SOURCE_DIR");
    std::string path = std::string(root != nullptr ? root : ".") + "/tests/recognition/pages/fixtures/" + name;
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return tarvell::util::Utf8ToWide(bytes.str());
}
