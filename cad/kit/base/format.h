#pragma once
// The kit's printf-style formatter, shared by OdString (char16_t) and OdAnsiString (char).

#include <cstdarg>
#include <string>

namespace cadkit::detail {

void formatInto(std::u16string& out, const char16_t* fmt, va_list args);
void formatInto(std::string& out, const char* fmt, va_list args);

}  // namespace cadkit::detail
