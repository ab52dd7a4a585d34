// The settings file's text form on any bytes: whatever is read must be
// written back so that it reads the same, value for value.
#include <cstdint>
#include <string>

#include "fuzz/fuzz_check.h"
#include "platform/registry/reg_text.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace tarvell::sys;
    const std::wstring key = L"HKEY_CURRENT_USER\\SOFTWARE\\TARVELL\\Clipvane";
    const std::vector<TRegistryValue> values = ParseRegText(fuzz::AsText(data, size), key);
    const std::vector<TRegistryValue> again = ParseRegText(FormatRegText(key, values), key);
    FUZZ_CHECK(again.size() == values.size());
    for (std::size_t i = 0; i < values.size(); ++i) {
        FUZZ_CHECK(again[i].name == values[i].name);
        FUZZ_CHECK(again[i].type == values[i].type);
        FUZZ_CHECK(again[i].data == values[i].data);
    }
    return 0;
}
