#pragma once
// The names under which the View page offers the styles; empty for others.
#include <string>

namespace apputil {
void GetVisualStyleName(std::wstring& name, int style);
void GetTabStyleName(std::wstring& name, int style);
} // namespace apputil
