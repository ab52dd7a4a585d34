#pragma once
// Everything an input stream still holds, as bytes.
#include <cstdint>
#include <string>

#include "core/io/stream_base.h"

namespace tarvell::test {

inline std::string ReadStream(tarvell::io::CIStreamBase<char>* in)
{
    std::string out;
    if (in == nullptr)
        return out;
    char buffer[65536];
    std::int32_t n = 0;
    while (in->Read(buffer, sizeof(buffer), n) && n > 0)
        out.append(buffer, static_cast<std::size_t>(n));
    return out;
}

} // namespace tarvell::test
