// libmagic runs every top-level test of its database on every file: thousands, most of which
// look for a few fixed bytes at a fixed place. Those that the file's first bytes already fail
// can never match, claim the file or leave anything behind, so leaving them out changes no
// answer. A database of the rest is made once for each set of tests kept and reused.
#include "core/mimedetector.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <set>

#include "core/textextractor.h"

namespace {

// The compiled layout of libmagic 5.4x (database version 18): a header record, then the records
// of the two sets (the tests, then the named tests), each record of one size.
constexpr uint32_t kMagicNumber = 0xF11E041C;
constexpr uint32_t kVersion = 18;
constexpr std::size_t kRecordSize = 376;

// Where a record keeps what is read here.
constexpr std::size_t kLevelAt = 0;       // uint16: 0 starts a test, more continues it
constexpr std::size_t kFlagAt = 2;        // uint8
constexpr std::size_t kRelationAt = 4;    // char: '=', '<', '!', 'x'...
constexpr std::size_t kValueLengthAt = 5;
constexpr std::size_t kTypeAt = 6;
constexpr std::size_t kMaskOpAt = 9;
constexpr std::size_t kConditionAt = 10;
constexpr std::size_t kOffsetAt = 12;     // int32
constexpr std::size_t kMaskAt = 24;       // uint64 for numbers; for strings the range, then flags
constexpr std::size_t kStringFlagsAt = 28;
constexpr std::size_t kValueAt = 32;
constexpr std::size_t kValueSize = 128;

// Record flags.
constexpr uint8_t kIndirectOffset = 0x01;
constexpr uint8_t kRelativeOffset = 0x02 | 0x04;
constexpr uint8_t kTextTest = 0x40;
constexpr uint8_t kBinaryTest = 0x20;
constexpr uint8_t kFromTheEnd = 0x80;
constexpr uint8_t kUnsigned = 0x08;

// Kinds of test.
constexpr uint8_t kString = 5;
constexpr uint8_t kRegex = 17;
constexpr uint8_t kSearch = 20;
constexpr uint8_t kIndirect = 41;   // the whole database again, at another offset
constexpr uint8_t kName = 45;       // a named test, run where another uses it
constexpr uint8_t kUse = 46;

// String flags that do not change which bytes a string matches (they say which pass runs the
// test, where a continuation goes on, that a whole word is wanted, how the match is printed),
// and the two case foldings, read here; any other flag leaves the test unknown.
constexpr uint32_t kFoldLower = 0x04;
constexpr uint32_t kFoldUpper = 0x08;
constexpr uint32_t kStringFlagsRead = kFoldLower | kFoldUpper | 0x10 | 0x20 | 0x40 | 0x2000 | 0x4000;
// Blanks of the string match one or more (or any number of) blanks of the file.
constexpr uint32_t kBlanksCompacted = 0x01 | 0x02;
// libmagic compares a string test with this many bytes from its offset.
constexpr std::size_t kStringWindow = 128;

// Flags of a regular expression read here: case ignored, where a continuation goes on, which
// pass runs it, a range counted in lines.
constexpr uint32_t kRegexFlagsRead = kFoldLower | 0x10 | 0x20 | 0x40 | 0x800;

uint16_t u16At(const unsigned char* p)
{
    uint16_t v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

uint32_t u32At(const unsigned char* p)
{
    uint32_t v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

uint64_t u64At(const unsigned char* p)
{
    uint64_t v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

std::string nameOf(const unsigned char* record)
{
    const char* text = reinterpret_cast<const char*>(record + kValueAt);
    std::string value(text, strnlen(text, kValueSize));
    if (!value.empty() && value[0] == '^')   // used in the other byte order
        value.erase(0, 1);
    return value;
}

// Numbers: width in bytes and whether the most significant byte comes first. The database is
// in the machine's byte order (checked on load), and so are the "native" kinds.
bool numberLayout(uint8_t type, std::size_t& width, bool& bigEndian)
{
    switch (type) {
    case 1: width = 1; bigEndian = false; return true;    // byte
    case 2: width = 2; bigEndian = false; return true;    // short
    case 4: width = 4; bigEndian = false; return true;    // long
    case 24: width = 8; bigEndian = false; return true;   // quad
    case 7: width = 2; bigEndian = true; return true;     // beshort
    case 8: width = 4; bigEndian = true; return true;     // belong
    case 26: width = 8; bigEndian = true; return true;    // bequad
    case 10: width = 2; bigEndian = false; return true;   // leshort
    case 11: width = 4; bigEndian = false; return true;   // lelong
    case 25: width = 8; bigEndian = false; return true;   // lequad
    default: return false;
    }
}

std::string lowerAscii(std::string text)
{
    for (char& c : text)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c + ('a' - 'A'));
    return text;
}

// Which pairs of neighbouring bytes a text holds: a string with a pair the text lacks stands
// nowhere in it, which settles most searches without looking for them.
class BytePairs {
public:
    explicit BytePairs(const std::string& text)
    {
        const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
        for (std::size_t i = 0; i < text.size(); ++i) {
            singles_[bytes[i] / 64] |= uint64_t(1) << (bytes[i] % 64);
            if (i + 1 < text.size())
                set(pairs_, bytes[i] << 8 | bytes[i + 1]);
        }
    }

    bool mayHold(const std::string& wanted) const
    {
        const auto* bytes = reinterpret_cast<const unsigned char*>(wanted.data());
        if (wanted.size() == 1)
            return has(singles_, bytes[0]);
        for (std::size_t i = 0; i + 1 < wanted.size(); ++i)
            if (!has(pairs_, bytes[i] << 8 | bytes[i + 1]))
                return false;
        return true;
    }

private:
    template <std::size_t N>
    static void set(uint64_t (&bits)[N], unsigned at) { bits[at / 64] |= uint64_t(1) << (at % 64); }
    template <std::size_t N>
    static bool has(const uint64_t (&bits)[N], unsigned at) { return (bits[at / 64] >> (at % 64) & 1) != 0; }

    uint64_t pairs_[65536 / 64] = {};
    uint64_t singles_[256 / 64] = {};
};

// Whether `wanted` stands in `text` at a start in [from, end) where it also fits.
bool occursIn(const std::string& wanted, const std::string& text, const BytePairs& pairs,
              std::size_t from, std::size_t end)
{
    if (text.size() < wanted.size() || from >= end || !pairs.mayHold(wanted))
        return false;
    const std::size_t last = std::min(end - 1, text.size() - wanted.size());
    if (from > last)
        return false;
    return memmem(text.data() + from, last - from + wanted.size(), wanted.data(), wanted.size()) !=
           nullptr;
}

} // namespace

bool requiredLiterals(const std::string& pattern, std::vector<std::string>& literals)
{
    literals.clear();
    std::string run;
    auto endRun = [&]() {
        if (!run.empty())
            literals.push_back(run);
        run.clear();
    };
    for (std::size_t i = 0; i < pattern.size(); ++i) {
        const char c = pattern[i];
        switch (c) {
        case '|':
            return false;
        case '*': case '?': case '{':
            if (!run.empty())   // the character before is optional
                run.pop_back();
            endRun();
            if (c == '{') {
                const std::size_t close = pattern.find('}', i);
                if (close == std::string::npos)
                    return false;
                i = close;
            }
            break;
        case '+':
            endRun();   // the character before stands at least once: the run so far holds
            break;
        case '.': case '^': case '$':
            endRun();
            break;
        case '[': {
            endRun();
            std::size_t j = i + 1;
            if (j < pattern.size() && pattern[j] == '^')
                ++j;
            if (j < pattern.size() && pattern[j] == ']')
                ++j;
            for (; j < pattern.size() && pattern[j] != ']'; ++j)
                if (pattern[j] == '[' && j + 1 < pattern.size() &&
                    (pattern[j + 1] == ':' || pattern[j + 1] == '.' || pattern[j + 1] == '=')) {
                    const std::size_t close = pattern.find(std::string(1, pattern[j + 1]) + "]", j + 2);
                    if (close == std::string::npos)
                        return false;
                    j = close + 1;
                }
            if (j >= pattern.size())
                return false;
            i = j;
            break;
        }
        case '(': {
            endRun();
            int depth = 0;
            std::size_t j = i;
            for (; j < pattern.size(); ++j) {
                if (pattern[j] == '\\') {
                    ++j;
                } else if (pattern[j] == '[') {
                    const std::size_t close = pattern.find(']', j + 2);
                    if (close == std::string::npos)
                        return false;
                    j = close;
                } else if (pattern[j] == '(') {
                    ++depth;
                } else if (pattern[j] == ')' && --depth == 0) {
                    break;
                }
            }
            if (j >= pattern.size())
                return false;
            i = j;
            break;
        }
        case ')': case '}': case ']':
            return false;
        case '\\': {
            if (i + 1 >= pattern.size())
                return false;
            const auto next = static_cast<unsigned char>(pattern[++i]);
            if (std::isalnum(next) || next == '<' || next == '>' || next == '`' || next == '\'')
                endRun();   // a class, a word edge or a back-reference
            else
                run += static_cast<char>(next);
            break;
        }
        default:
            run += c;
        }
    }
    endRun();
    return true;
}

namespace {

// What the first record of a test needs of the file; Unknown for anything not read here.
void readCheck(const unsigned char* r, MimeDetector::Test& t)
{
    const uint8_t flag = r[kFlagAt];
    const uint8_t type = r[kTypeAt];
    const char relation = static_cast<char>(r[kRelationAt]);
    const int32_t offset = static_cast<int32_t>(u32At(r + kOffsetAt));
    if ((flag & (kIndirectOffset | kRelativeOffset | kFromTheEnd)) != 0 || offset < 0 ||
        r[kConditionAt] != 0)
        return;
    t.offset = static_cast<uint32_t>(offset);
    if (type == kRegex) {
        const uint32_t regexFlags = u32At(r + kStringFlagsAt);
        const std::size_t length = r[kValueLengthAt];
        if (relation != '=' || (regexFlags & ~kRegexFlagsRead) != 0 || length == 0 ||
            length > kValueSize ||
            !requiredLiterals(std::string(reinterpret_cast<const char*>(r + kValueAt), length),
                              t.literals) ||
            t.literals.empty())
            return;
        t.folded = (regexFlags & kFoldLower) != 0;   // case ignored in the whole pattern
        t.regex = true;
        t.kind = MimeDetector::Test::Pattern;
        if (t.folded)
            for (std::string& literal : t.literals)
                literal = lowerAscii(literal);
        return;
    }
    if (type == kString || type == kSearch) {
        const uint32_t stringFlags = u32At(r + kStringFlagsAt);
        const std::size_t length = r[kValueLengthAt];
        if (relation != '=' || (stringFlags & ~(kStringFlagsRead | kBlanksCompacted)) != 0 ||
            length == 0 || length > kValueSize)
            return;
        t.value.assign(reinterpret_cast<const char*>(r + kValueAt), length);
        // Either folding matches a subset of what ignoring case altogether matches.
        t.folded = (stringFlags & (kFoldLower | kFoldUpper)) != 0;
        t.range = type == kSearch ? u32At(r + kMaskAt) : 0;
        t.kind = type == kSearch ? MimeDetector::Test::Search : MimeDetector::Test::Bytes;
        if ((stringFlags & kBlanksCompacted) != 0) {
            // Each piece between blanks stands as it is, somewhere after the offset.
            std::string piece;
            for (const char ch : t.value + ' ') {
                const auto c = static_cast<unsigned char>(ch);
                if (c >= 0x80)
                    return;   // what counts as a blank there depends on the locale
                if (c == ' ' || (c >= 0x09 && c <= 0x0D)) {
                    if (!piece.empty())
                        t.literals.push_back(piece);
                    piece.clear();
                } else {
                    piece += ch;
                }
            }
            if (t.literals.empty()) {
                t.kind = MimeDetector::Test::Unknown;
                return;
            }
            t.patternEnd = type == kSearch ? UINT64_MAX : uint64_t(t.offset) + kStringWindow;
            t.kind = MimeDetector::Test::Pattern;
        }
        if (t.folded) {
            t.value = lowerAscii(t.value);
            for (std::string& literal : t.literals)
                literal = lowerAscii(literal);
        }
        return;
    }
    // Numbers: a plain "and" with the mask at most, and the comparisons libmagic makes.
    if (!numberLayout(type, t.width, t.bigEndian) || r[kMaskOpAt] != 0 ||
        std::strchr("=!<>&^", relation) == nullptr || relation == '\0')
        return;
    t.relation = relation;
    t.isUnsigned = (flag & kUnsigned) != 0;
    t.number = u64At(r + kValueAt);
    t.numberMask = u64At(r + kMaskAt);
    t.kind = MimeDetector::Test::Number;
}

// A number test on the file's bytes at its offset, as libmagic compares: masked, then
// sign-extended from its width unless unsigned, against the value as the database holds it.
bool numberMatches(const MimeDetector::Test& t, const std::string& head)
{
    uint64_t v = 0;
    for (std::size_t i = 0; i < t.width; ++i) {
        const auto byte = static_cast<unsigned char>(head[t.offset + (t.bigEndian ? i : t.width - 1 - i)]);
        v = v << 8 | byte;
    }
    if (t.numberMask != 0)
        v &= t.numberMask;
    if (!t.isUnsigned && t.width < 8) {
        const uint64_t sign = uint64_t(1) << (8 * t.width - 1);
        v = (v ^ sign) - sign;
    }
    const uint64_t l = t.number;
    switch (t.relation) {
    case '=': return v == l;
    case '!': return v != l;
    case '<': return t.isUnsigned ? v < l : int64_t(v) < int64_t(l);
    case '>': return t.isUnsigned ? v > l : int64_t(v) > int64_t(l);
    case '&': return (v & l) == l;
    case '^': return (v & l) != l;
    default: return true;
    }
}

// Printable ASCII and the usual white space: libmagic's text tests then see these very bytes.
bool isAsciiText(const std::string& bytes)
{
    for (const char ch : bytes) {
        const auto c = static_cast<unsigned char>(ch);
        if (!(c >= 0x20 && c <= 0x7E) && !(c >= 0x09 && c <= 0x0D))
            return false;
    }
    return true;
}

} // namespace

// What the tests are judged on: the first bytes of the file, whether they are all of it,
// whether they are all ASCII text, and (then) the same in lower case.
struct MimeDetector::FileHead {
    FileHead(const std::string& head, bool all) : bytes(head), whole(all), asciiText(isAsciiText(head)) {}
    const std::string& bytes;
    const bool whole;
    const bool asciiText;
    std::string lowered;
    const BytePairs* pairs = nullptr;
    const BytePairs* loweredPairs = nullptr;
};

MimeDetector::MimeDetector(const std::string& databasePath, int flags) : flags_(flags)
{
    whole_ = openMimeDetector(databasePath, flags);
    std::ifstream in(databasePath, std::ios::binary);
    if (whole_ == nullptr || !in)
        return;
    std::vector<unsigned char> bytes((std::istreambuf_iterator<char>(in)),
                                     std::istreambuf_iterator<char>());
    if (!load(bytes))
        tests_.clear();
}

MimeDetector::~MimeDetector()
{
    for (Narrowed& kind : narrowed_)
        if (kind.handle != nullptr)
            magic_close(kind.handle);
    if (whole_ != nullptr)
        magic_close(whole_);
}

bool MimeDetector::load(const std::vector<unsigned char>& bytes)
{
    if (bytes.size() < 2 * kRecordSize || bytes.size() % kRecordSize != 0 ||
        u32At(bytes.data()) != kMagicNumber || u32At(bytes.data() + 4) != kVersion)
        return false;
    const std::size_t total = bytes.size() / kRecordSize - 1;
    const std::size_t tests = u32At(bytes.data() + 8);
    const std::size_t named = u32At(bytes.data() + 12);
    if (tests + named != total || tests == 0)
        return false;
    auto record = [&bytes](std::size_t i) { return bytes.data() + (i + 1) * kRecordSize; };

    // The named tests, and which of them can search the database again (directly or through
    // the named tests they use in turn; an unknown name counts as able to).
    std::map<std::string, std::set<std::string>> uses;
    std::set<std::string> searching;
    std::string current;
    for (std::size_t i = tests; i < total; ++i) {
        const unsigned char* r = record(i);
        if (u16At(r + kLevelAt) == 0) {
            if (r[kTypeAt] != kName)
                return false;
            current = nameOf(r);
            uses[current];
        } else if (r[kTypeAt] == kIndirect) {
            searching.insert(current);
        } else if (r[kTypeAt] == kUse) {
            uses[current].insert(nameOf(r));
        }
    }
    for (bool grew = true; grew;) {
        grew = false;
        for (const auto& entry : uses) {
            if (searching.count(entry.first) != 0)
                continue;
            for (const std::string& used : entry.second)
                if (searching.count(used) != 0 || uses.count(used) == 0) {
                    searching.insert(entry.first);
                    grew = true;
                    break;
                }
        }
    }

    for (std::size_t i = 0; i < tests; ++i) {
        const unsigned char* r = record(i);
        if (u16At(r + kLevelAt) == 0 || tests_.empty()) {
            tests_.emplace_back();
            Test& t = tests_.back();
            t.first = i;
            // A test of one pass only is read; one of both passes (or none) stays unknown.
            const uint8_t pass = r[kFlagAt] & (kTextTest | kBinaryTest);
            t.textTest = pass == kTextTest;
            if (pass == kTextTest || pass == kBinaryTest)
                readCheck(r, t);
        }
        Test& t = tests_.back();
        ++t.count;
        if (r[kTypeAt] == kIndirect ||
            (r[kTypeAt] == kUse && (searching.count(nameOf(r)) != 0 || uses.count(nameOf(r)) == 0)))
            t.searchesAgain = true;
    }

    for (const Test& t : tests_) {
        FirstByte first;
        first.offset = t.offset;
        first.textTest = t.textTest;
        if (t.kind == Test::Bytes && !t.folded) {
            first.byte = static_cast<unsigned char>(t.value[0]);
        } else if (t.kind == Test::Number && t.relation == '=' && t.numberMask == 0) {
            const unsigned shift = t.bigEndian ? 8 * static_cast<unsigned>(t.width - 1) : 0;
            first.byte = static_cast<int16_t>((t.number >> shift) & 0xFF);
        }
        firstBytes_.push_back(first);
    }
    // The header and the tests; the named tests live on in namedSet_ alone.
    database_.assign(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>((tests + 1) * kRecordSize));
    namedSet_.assign(bytes.begin(), bytes.begin() + kRecordSize);
    const uint32_t none = 0;
    std::memcpy(namedSet_.data() + 8, &none, sizeof none);
    namedSet_.insert(namedSet_.end(), bytes.begin() + (tests + 1) * kRecordSize, bytes.end());
    return true;
}

bool MimeDetector::mayMatch(const Test& t, const FileHead& file) const
{
    const std::string& head = file.bytes;
    const bool wholeFile = file.whole;
    const bool asciiText = file.asciiText;
    // Case is folded here as in ASCII: only where every byte is ASCII (what the C library makes
    // of other bytes depends on the locale).
    if (t.kind == Test::Unknown || (t.textTest && !asciiText) || (t.folded && !asciiText))
        return true;
    const std::string& text = t.folded ? file.lowered : head;
    const BytePairs& pairs = t.folded ? *file.loweredPairs : *file.pairs;
    switch (t.kind) {
    case Test::Number:
        // libmagic fails a number that the file ends before.
        if (t.offset + t.width > head.size())
            return !wholeFile;
        return numberMatches(t, head);
    case Test::Bytes: {
        // Bytes past the end compare with the zeros libmagic pads the file with: only those
        // before it are judged here.
        if (t.offset >= text.size())
            return true;
        const std::size_t compared = std::min(t.value.size(), text.size() - t.offset);
        return text[t.offset] == t.value[0] &&
               std::memcmp(text.data() + t.offset, t.value.data(), compared) == 0;
    }
    case Test::Search: {
        // Each start from the offset on, within the range, where the whole string still fits
        // in what libmagic holds of the file.
        const uint64_t lastStart = t.range == 0 ? UINT64_MAX : uint64_t(t.offset) + t.range - 1;
        if (!wholeFile && (t.range == 0 || lastStart + t.value.size() > text.size()))
            return true;
        const uint64_t end = std::min<uint64_t>(lastStart + 1, text.size());
        return occursIn(t.value, text, pairs, t.offset, static_cast<std::size_t>(end));
    }
    case Test::Pattern: {
        // A regular expression only where the text libmagic matches is these very bytes, all
        // of them.
        if ((t.regex && !asciiText) || (!wholeFile && t.patternEnd > text.size()))
            return true;
        const uint64_t end = std::min<uint64_t>(t.patternEnd, text.size());
        for (const std::string& literal : t.literals)
            if (!occursIn(literal, text, pairs, t.offset, static_cast<std::size_t>(end)))
                return false;
        return true;
    }
    default:
        return true;
    }
}

magic_t MimeDetector::handleFor(FileHead& file)
{
    Narrowed& kind = narrowed_[file.asciiText ? 0 : 1];
    if (kind.whole)
        return whole_;
    const BytePairs pairs(file.bytes);
    file.pairs = &pairs;
    if (file.asciiText)
        file.lowered = lowerAscii(file.bytes);
    const BytePairs loweredPairs(file.lowered);
    file.loweredPairs = &loweredPairs;

    std::vector<uint64_t> wanted((tests_.size() + 63) / 64, 0);
    bool covered = kind.handle != nullptr;
    const auto* head = reinterpret_cast<const unsigned char*>(file.bytes.data());
    for (std::size_t i = 0; i < tests_.size(); ++i) {
        const FirstByte& first = firstBytes_[i];
        if (first.byte >= 0 && first.offset < file.bytes.size() && head[first.offset] != first.byte &&
            (!first.textTest || file.asciiText))
            continue;
        const Test& t = tests_[i];
        if (!mayMatch(t, file))
            continue;
        if (t.searchesAgain)
            return whole_;   // it would run the narrowed database at another offset
        const uint64_t bit = uint64_t(1) << (i % 64);
        wanted[i / 64] |= bit;
        covered = covered && (kind.kept[i / 64] & bit) != 0;
    }
    if (covered)
        return kind.handle;

    // Grow this kind's database by the tests the file may match. Each growth adds a test, so
    // files of one kind soon find theirs; past three quarters of the records the whole
    // database serves them.
    if (!kind.kept.empty())
        for (std::size_t w = 0; w < wanted.size(); ++w)
            wanted[w] |= kind.kept[w];
    std::vector<unsigned char> records(database_.begin(), database_.begin() + kRecordSize);
    uint32_t count = 0;
    for (std::size_t i = 0; i < tests_.size(); ++i) {
        if ((wanted[i / 64] & (uint64_t(1) << (i % 64))) == 0)
            continue;
        const Test& t = tests_[i];
        const auto from = database_.begin() + static_cast<std::ptrdiff_t>((t.first + 1) * kRecordSize);
        records.insert(records.end(), from, from + static_cast<std::ptrdiff_t>(t.count * kRecordSize));
        count += static_cast<uint32_t>(t.count);
    }
    if (count > (database_.size() / kRecordSize - 1) / 4 * 3) {
        kind = Narrowed();
        kind.whole = true;
        return whole_;
    }
    const uint32_t none = 0;
    std::memcpy(records.data() + 8, &count, sizeof count);
    std::memcpy(records.data() + 12, &none, sizeof none);
    // libmagic keeps pointers into both buffers: they live as long as the handle.
    void* buffers[2] = {records.data(), namedSet_.data()};
    std::size_t sizes[2] = {records.size(), namedSet_.size()};
    magic_t handle = magic_open(flags_);
    if (handle == nullptr || magic_load_buffers(handle, buffers, sizes, 2) != 0) {
        if (handle != nullptr)
            magic_close(handle);
        return whole_;
    }
    if (kind.handle != nullptr)
        magic_close(kind.handle);
    kind.kept = std::move(wanted);
    kind.records = std::move(records);
    kind.handle = handle;
    ++narrowings_;
    return handle;
}

const char* MimeDetector::detect(const std::string& path)
{
    std::string head;
    bool truncated = false;
    if (!readRegularFile(path, kHeadBytes, head, truncated))
        head.clear();
    return detect(path, head, !truncated);
}

const char* MimeDetector::detect(const std::string& path, const std::string& head, bool whole)
{
    // Nothing read (not a regular file, unreadable, empty): libmagic alone answers for those.
    if (tests_.empty() || head.empty())
        return whole_ == nullptr ? nullptr : magic_file(whole_, path.c_str());
    FileHead file(head, whole);
    magic_t handle = handleFor(file);
    if (handle == nullptr)
        return nullptr;
    // Of a regular file that is ASCII text libmagic reads only the bytes: read whole, they are
    // handed over as they are.
    if (file.whole && file.asciiText)
        return magic_buffer(handle, file.bytes.data(), file.bytes.size());
    return magic_file(handle, path.c_str());
}
