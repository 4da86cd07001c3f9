// Path normalisation, the executable's directory, the file-system wrappers, time and size
// strings and the strict decimal conversions.
#include "core/fileutil.h"

#include "core/platform.h"
#include "core/stdstr.h"

#include <boost/filesystem.hpp>

#include <cerrno>
#include <charconv>
#include <cmath>
#include <limits>
#include <locale>
#include <mutex>
#include <sstream>
#include <system_error>
#include <vector>

namespace fs = boost::filesystem;

namespace {

void lowerAscii(std::string& text)
{
    for (char& c : text)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
}

// The file-system library's path for one of our UTF-8 path strings. The text ends at its
// first NUL, as every C file function would read it. Linux names are bytes in the narrow
// encoding (UTF-8), so the bytes are handed on unchanged: a round trip through wide text
// would be the identity for UTF-8 and would make a name that is not valid UTF-8 unreachable.
fs::path toFsPath(std::string text)
{
    platform::ensureUtf8PathConversion();
    const auto nul = text.find('\0');
    if (nul != std::string::npos)
        text.erase(nul);
    if (platform::kCaseInsensitivePaths)
        lowerAscii(text);
    return fs::path(text);
}

void ensureTrailingSlash(std::string& dir)
{
    if (dir.empty() || dir.back() != '/')
        dir.push_back('/');
}

std::mutex& appDirMutex()
{
    static std::mutex m;
    return m;
}

std::string& appDirOverride()
{
    static std::string dir;
    return dir;
}

// The real executable's directory; the executable does not move while the program runs.
const std::string& realAppDir()
{
    static const std::string dir = [] {
        std::string exe = platform::executablePath();
        const auto slash = exe.rfind('/');
        std::string d = slash == std::string::npos ? std::string() : exe.substr(0, slash + 1);
        normalizePath(d);
        if (d.empty())
            d = "./";
        ensureTrailingSlash(d);
        return d;
    }();
    return dir;
}

// Strict decimal text to a 32-bit value: an optional sign, then one or more digits only.
bool parseInt32(const std::string& text, int& value)
{
    size_t i = 0;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    if (i == text.size())
        return false;
    const int64_t limit = negative ? 2147483648LL : 2147483647LL;
    int64_t magnitude = 0;
    for (; i < text.size(); ++i) {
        const char c = text[i];
        if (c < '0' || c > '9')
            return false;
        magnitude = magnitude * 10 + (c - '0');
        if (magnitude > limit)
            return false;
    }
    value = static_cast<int>(negative ? -magnitude : magnitude);
    return true;
}

// A decimal floating-point number and nothing else: sign, digits with an optional point and
// fraction, an optional exponent. Read in the C locale, whatever the user's locale says.
bool parseFloat(const std::string& text, float& value)
{
    size_t i = 0;
    const size_t n = text.size();
    if (i < n && (text[i] == '+' || text[i] == '-'))
        ++i;
    const size_t mantissaStart = i;
    size_t digits = 0;
    while (i < n && text[i] >= '0' && text[i] <= '9') { ++i; ++digits; }
    if (i < n && text[i] == '.') {
        ++i;
        while (i < n && text[i] >= '0' && text[i] <= '9') { ++i; ++digits; }
    }
    if (digits == 0)
        return false;
    if (i < n && (text[i] == 'e' || text[i] == 'E')) {
        size_t j = i + 1;
        if (j < n && (text[j] == '+' || text[j] == '-'))
            ++j;
        const size_t expDigits = j;
        while (j < n && text[j] >= '0' && text[j] <= '9')
            ++j;
        if (j == expDigits)
            return false;
        i = j;
    }
    if (i != n)
        return false;

    // from_chars takes no '+' and no locale.
    float magnitude = 0;
    const char* first = text.data() + mantissaStart;
    const auto result = std::from_chars(first, text.data() + n, magnitude);
    if (result.ec != std::errc() || result.ptr != text.data() + n)
        return false;
    value = mantissaStart > 0 && text[0] == '-' ? -magnitude : magnitude;
    return true;
}

} // namespace

void normalizePath(std::string& path)
{
    try {
        if (platform::kCaseInsensitivePaths)
            for (char& c : path)
                if (c == '\\')
                    c = '/';
        if (path != "/") {
            const auto last = path.find_last_not_of('/');
            path.erase(last == std::string::npos ? 0 : last + 1);
        }
        if (platform::kCaseInsensitivePaths)
            lowerAscii(path);
        if (path.empty() || path == "/")
            return;
        if (fs::is_directory(fs::status(toFsPath(path))))
            path.push_back('/');
    } catch (const std::exception&) {
        // The path keeps the form reached so far.
    }
}

std::string getAppDir()
{
    platform::ensureUtf8PathConversion();
    {
        std::lock_guard<std::mutex> lock(appDirMutex());
        if (!appDirOverride().empty())
            return appDirOverride();
    }
    return realAppDir();
}

void setAppDirForTesting(const std::string& dir)
{
    std::string d = dir;
    if (!d.empty()) {
        normalizePath(d);
        ensureTrailingSlash(d);
    }
    std::lock_guard<std::mutex> lock(appDirMutex());
    appDirOverride() = d;
}

std::string fileNameOf(const std::string& path)
{
    const auto slash = path.rfind('/');
    if (slash == std::string::npos || slash == 0)
        return path;
    return path.substr(slash + 1);
}

std::string lexicalPath(const std::string& path)
{
    if (path.empty())
        return path;
    const bool absolute = path[0] == '/';
    std::vector<std::string> names;
    size_t start = 0;
    while (start <= path.size()) {
        size_t end = path.find('/', start);
        if (end == std::string::npos)
            end = path.size();
        const std::string name = path.substr(start, end - start);
        if (name == "..") {
            if (!names.empty() && names.back() != "..")
                names.pop_back();
            else if (!absolute)
                names.push_back(name);   // above where a relative path starts: kept
        } else if (!name.empty() && name != ".") {
            names.push_back(name);
        }
        start = end + 1;
    }
    std::string result = absolute ? "/" : "";
    for (const std::string& name : names) {
        if (!result.empty() && result.back() != '/')
            result += '/';
        result += name;
    }
    return result.empty() ? "." : result;
}

bool isDirectory(std::string path)
{
    return fs::is_directory(fs::status(toFsPath(path)));
}

void createDirectoryIfMissing(std::string path)
{
    const fs::path p = toFsPath(path);
    if (!fs::is_directory(fs::status(p)))
        fs::create_directory(p);
}

CopyResult copyFile(std::string from, std::string to)
{
    try {
        // The system's copy reads and writes, so it works from one file system to another,
        // and it leaves nothing under the target's name when it fails.
        const platform::CopyError error =
            platform::copyToNewFile(toFsPath(from).string(), toFsPath(to).string());
        switch (error.side) {
        case platform::CopyError::None:
            return CopyResult::Copied;
        case platform::CopyError::Source:
            return error.code == ENOENT || error.code == ENOTDIR ? CopyResult::SourceMissing
                                                                 : CopyResult::SourceUnreadable;
        case platform::CopyError::Target:
            return error.code == EEXIST ? CopyResult::TargetExists : CopyResult::TargetUnwritable;
        }
        return CopyResult::TargetUnwritable;
    } catch (const std::exception&) {
        return CopyResult::TargetUnwritable;
    }
}

void removeFile(std::string path)
{
    fs::remove(toFsPath(path));
}

void removeTree(std::string path)
{
    fs::remove_all(toFsPath(path));
}

void renamePath(std::string from, std::string to)
{
    fs::rename(toFsPath(from), toFsPath(to));
}

std::string fileErrorText(const std::exception& error)
{
    // A filesystem_error's what() starts with the library's function name and ends with the
    // paths; the code alone carries the system's reason.
    if (const auto* system = dynamic_cast<const boost::system::system_error*>(&error))
        return system->code().message();
    if (const auto* system = dynamic_cast<const std::system_error*>(&error))
        return system->code().message();
    return error.what();
}

std::string timeString(std::time_t seconds)
{
    std::tm t{};
    // Four digits of year keep the 19 characters and the time order of the strings.
    if (!platform::localTime(seconds, t) || t.tm_year < -1900 || t.tm_year > 9999 - 1900)
        return "0000-00-00 00:00:00";
    CStdString s;
    s.format("%04d-%02d-%02d %02d:%02d:%02d", t.tm_year + 1900, t.tm_mon + 1, t.tm_mday,
             t.tm_hour, t.tm_min, t.tm_sec);
    return s;
}

std::string fileTimeString(std::wstring path)
{
    return timeString(fs::last_write_time(toFsPath(wideToAnsi(path))));
}

std::string nowString()
{
    return timeString(std::time(nullptr));
}

std::string formatSize(int64_t bytes)
{
    CStdString s;
    if (bytes < 1024) {
        // The low 32 bits as a signed value: the value itself down to INT32_MIN.
        s.format("%d Bytes", static_cast<int32_t>(static_cast<uint32_t>(bytes)));
        return s;
    }
    static const struct { int64_t below; double divisor; const char* unit; } kUnits[] = {
        {1LL << 20, 1024.0, "KB"},
        {1LL << 30, 1048576.0, "MB"},
        {1LL << 40, 1073741824.0, "GB"},
        {std::numeric_limits<int64_t>::max(), 1099511627776.0, "TB"},
    };
    size_t u = 0;
    while (u + 1 < sizeof kUnits / sizeof kUnits[0] && bytes >= kUnits[u].below)
        ++u;
    // The C library's %f follows LC_NUMERIC, which a Qt application sets from the
    // environment ("1,5"); a stream in the classic locale always writes a point.
    std::ostringstream number;
    number.imbue(std::locale::classic());
    number.setf(std::ios::fixed, std::ios::floatfield);
    number.precision(1);
    number << static_cast<double>(bytes) / kUnits[u].divisor;
    s.format("%s %s", number.str().c_str(), kUnits[u].unit);
    return s;
}

bool readSize(const std::string& text, int64_t& value)
{
    value = 0;
    try {
        const size_t n = text.size();
        auto endsWith = [&](const char* suffix) {
            const size_t len = std::char_traits<char>::length(suffix);
            return n >= len && text.compare(n - len, len, suffix) == 0;
        };
        int whole = 0;
        if (endsWith("Bytes")) {
            if (!parseInt32(n >= 6 ? text.substr(0, n - 6) : std::string(), whole))
                return false;
            value = whole;
            return true;
        }

        static const struct { const char* unit; long double factor; } kUnits[] = {
            {"KB", 1024.0L}, {"MB", 1048576.0L}, {"GB", 1073741824.0L}, {"TB", 1099511627776.0L},
        };
        for (const auto& unit : kUnits) {
            if (!endsWith(unit.unit))
                continue;
            float number = 0;
            if (!parseFloat(n >= 3 ? text.substr(0, n - 3) : std::string(), number))
                return false;
            const long double bytes = static_cast<long double>(number) * unit.factor;
            // Anything a 64-bit count cannot hold is no size this program wrote.
            if (!std::isfinite(bytes) || bytes >= 9223372036854775808.0L ||
                bytes < -9223372036854775808.0L)
                return false;
            value = static_cast<int64_t>(bytes);
            return true;
        }
        if (!parseInt32(endsWith("%") ? text.substr(0, n - 1) : text, whole))
            return false;
        value = whole;
        return true;
    } catch (const std::exception&) {
        value = 0;
        return false;
    }
}

int64_t parseSize(const std::string& text)
{
    int64_t value = 0;
    readSize(text, value);
    return value;
}

int stringToInt(const std::string& text, int fallback)
{
    int value = 0;
    return parseInt32(text, value) ? value : fallback;
}

std::string intToString(int value, const std::string& fallback)
{
    try {
        CStdString s;
        s.format("%d", value);
        return s.empty() ? fallback : std::string(s);
    } catch (const std::exception&) {
        return fallback;
    }
}
