// The one module that knows the operating system: executable path, code pages, sleeping and
// local time. Nothing else in the program calls the system for these.
#pragma once

#include <ctime>
#include <string>

namespace platform {

// Whether path names are compared without regard to ASCII letter case (a Windows build).
// On Linux this is false: paths keep their case and '\' is an ordinary character.
constexpr bool kCaseInsensitivePaths = false;

// Full path of the running executable in the narrow file-name encoding; "" on failure.
std::string executablePath();

// Code pages. Each returns false when the input is not valid in the source encoding.
bool decodeUtf8(const std::string& bytes, std::wstring& out);
void decodeLegacyCodePage(const std::string& bytes, std::wstring& out);   // Windows-1252
std::string encodeFileName(const std::wstring& text);                    // UTF-8 here
// Wide text to UTF-8; a wide character that is no Unicode scalar value becomes U+FFFD.
std::string encodeUtf8(const std::wstring& text);

// Makes boost::filesystem convert wide paths as UTF-8 whatever the process locale (LANG=C
// included). Runs once; also runs during static initialisation of this module. Call it
// before building a boost path from wide text in code that may run that early.
void ensureUtf8PathConversion();

void sleepMilliseconds(unsigned ms);

// Thread-safe local time; false when the time cannot be represented.
bool localTime(std::time_t seconds, std::tm& out);

} // namespace platform
