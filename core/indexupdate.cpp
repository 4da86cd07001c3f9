// The index update of CIndexManager: counting the source files, purging documents whose files
// are gone, walking the source directories and storing new or changed files, and the
// file-name pattern test that all three share.
#include "core/indexmanager.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <exception>
#include <iostream>
#include <memory>
#include <set>
#include <string_view>
#include <unordered_set>
#include <unordered_map>
#include <utility>

#include <boost/filesystem.hpp>
#include <boost/regex.hpp>

#include <lucene++/LuceneHeaders.h>
#include <lucene++/FieldSelector.h>
#include <lucene++/OffsetAttribute.h>

#include "core/fileutil.h"
#include "core/indexcheck.h"
#include "core/indexdirectory.h"
#include "core/platform.h"
#include "core/stdstr.h"
#include "core/textextractor.h"
#include "core/wordanalyzer.h"

using namespace Lucene;

namespace {

// ---- Patterns -------------------------------------------------------------------------------

void lowerAscii(std::string& text)
{
    for (char& c : text)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
}

// Bytes of the UTF-8 character that starts at text[pos] (1 for a stray byte).
size_t utf8Length(const std::string& text, size_t pos)
{
    const unsigned char c = static_cast<unsigned char>(text[pos]);
    size_t len = c < 0xC0 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
    if (pos + len > text.size())
        len = text.size() - pos;
    return len;
}

// Whole-name match of a pattern made only of literal characters, '*' (any run of characters)
// and '?' (one character). Both texts are lower case already. This is exactly what the
// regular expression of such a pattern matches, without building one.
bool wildcardMatch(const std::string& pattern, const std::string& name)
{
    size_t p = 0, n = 0;
    size_t starP = std::string::npos, starN = 0;
    while (n < name.size()) {
        if (p < pattern.size() && pattern[p] == '*') {
            starP = ++p;
            starN = n;
        } else if (p < pattern.size() && pattern[p] == '?') {
            ++p;
            n += utf8Length(name, n);
        } else if (p < pattern.size() && pattern[p] == name[n]) {
            ++p;
            ++n;
        } else if (starP != std::string::npos) {
            // Let the last '*' take one more character and try again from there.
            starN += utf8Length(name, starN);
            n = starN;
            p = starP;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == '*')
        ++p;
    return p == pattern.size();
}

// The regular expression of a pattern: the replacements below, in this order, each over the
// whole text. Characters not listed keep their regular-expression meaning.
std::wstring patternExpression(const std::wstring& pattern)
{
    static const wchar_t* const kReplacements[][2] = {
        {L".", L"\\."}, {L"*", L".*"}, {L"?", L"."},  {L"+", L"\\+"}, {L"$", L"\\$"},
        {L"^", L"\\^"}, {L"[", L"\\["}, {L"]", L"\\]"}, {L"(", L"\\("}, {L")", L"\\)"},
        {L"{", L"\\{"}, {L"}", L"\\}"},
    };
    CStdStringW expression(pattern);
    for (const auto& r : kReplacements)
        expression.replaceAll(r[0], r[1]);
    return expression;
}

// One pattern, compiled once. A pattern without '|' and '\' is a plain wildcard pattern, and
// the commonest forms of those ("name", "*.ext") need no matcher at all; the others go to the
// regular-expression library; a pattern whose expression does not compile matches nothing.
struct CompiledPattern {
    enum Kind { Literal, Suffix, Wildcard, Expression, Invalid } kind = Invalid;
    std::string text;   // lower case: the whole name, the suffix after '*', or the wildcard
    boost::wregex expression;

    bool matches(const std::string& lowerName) const
    {
        switch (kind) {
        case Literal:
            return lowerName == text;
        case Suffix:
            return lowerName.size() >= text.size() &&
                   lowerName.compare(lowerName.size() - text.size(), text.size(), text) == 0;
        case Wildcard:
            return wildcardMatch(text, lowerName);
        case Expression:
            try {
                return boost::regex_match(utf8ToWide(lowerName), expression);
            } catch (const std::exception&) {
                return false;   // an expression too complex for this name matches nothing
            }
        case Invalid:
            break;
        }
        return false;
    }
};

CompiledPattern compilePattern(const std::string& pattern)
{
    CompiledPattern compiled;
    std::string lower = pattern;
    lowerAscii(lower);
    if (lower.find_first_of("|\\") == std::string::npos) {
        const size_t wild = lower.find_first_of("*?");
        if (wild == std::string::npos) {
            compiled.kind = CompiledPattern::Literal;
            compiled.text = lower;
        } else if (wild == 0 && lower[0] == '*' && lower.find_first_of("*?", 1) == std::string::npos) {
            compiled.kind = CompiledPattern::Suffix;
            compiled.text = lower.substr(1);
        } else {
            compiled.kind = CompiledPattern::Wildcard;
            compiled.text = lower;
        }
        return compiled;
    }
    try {
        compiled.expression.assign(patternExpression(utf8ToWide(lower)), boost::regex::perl);
        compiled.kind = CompiledPattern::Expression;
    } catch (const std::exception& e) {
        std::cerr << "The file name pattern \"" << pattern
                  << "\" is not valid and matches nothing: " << e.what() << std::endl;
    }
    return compiled;
}

using PatternPtr = std::shared_ptr<const CompiledPattern>;

// Compiled patterns by their text. The update empties it when it begins, so each pattern is
// compiled (and a bad one reported) once per update; each thread has its own.
thread_local std::unordered_map<std::string, PatternPtr> patternCache;
const size_t kPatternCacheLimit = 4096;   // callers outside an update cannot grow it for ever

PatternPtr compiledPattern(const std::string& pattern)
{
    auto it = patternCache.find(pattern);
    if (it != patternCache.end())
        return it->second;
    if (patternCache.size() >= kPatternCacheLimit)
        patternCache.clear();
    PatternPtr compiled = std::make_shared<const CompiledPattern>(compilePattern(pattern));
    patternCache.emplace(pattern, compiled);
    return compiled;
}

// One pattern list, compiled. Only whether some pattern matches counts, so the plain names
// and "*.ext" suffixes, most of every list, are looked up by hash instead of tried one by one.
class PatternList {
public:
    explicit PatternList(const std::vector<std::string>& patterns)
    {
        for (const std::string& text : patterns) {
            PatternPtr p = compiledPattern(text);
            patterns_.push_back(p);
            if (p->kind == CompiledPattern::Literal) {
                literals_.insert(p->text);
            } else if (p->kind == CompiledPattern::Suffix) {
                auto group = std::find_if(suffixes_.begin(), suffixes_.end(),
                                          [&](const SuffixGroup& g) { return g.length == p->text.size(); });
                if (group == suffixes_.end())
                    group = suffixes_.insert(suffixes_.end(), SuffixGroup{p->text.size(), {}});
                group->texts.insert(p->text);
            } else if (p->kind != CompiledPattern::Invalid) {
                others_.push_back(p);
            }
        }
    }

    bool empty() const { return patterns_.empty(); }

    bool anyMatches(const std::string& lowerName) const
    {
        if (literals_.count(lowerName) != 0)
            return true;
        const std::string_view name(lowerName);
        for (const SuffixGroup& g : suffixes_)
            if (name.size() >= g.length && g.texts.count(name.substr(name.size() - g.length)) != 0)
                return true;
        for (const PatternPtr& p : others_)
            if (p->matches(lowerName))
                return true;
        return false;
    }

private:
    struct SuffixGroup {
        size_t length;
        std::unordered_set<std::string_view> texts;   // views into patterns_
    };

    std::vector<PatternPtr> patterns_;   // keeps the texts the views point into
    std::unordered_set<std::string_view> literals_;
    std::vector<SuffixGroup> suffixes_;
    std::vector<PatternPtr> others_;
};

// The include and exclude lists of one index, compiled.
class PatternSet {
public:
    PatternSet(const std::vector<std::string>& include, const std::vector<std::string>& exclude)
        : include_(include), exclude_(exclude)
    {
    }

    bool hasInclude() const { return !include_.empty(); }

    // With include patterns, a name passes when one of them matches; otherwise when no
    // exclude pattern matches.
    bool passes(std::string name) const
    {
        lowerAscii(name);
        if (!include_.empty())
            return include_.anyMatches(name);
        return !exclude_.anyMatches(name);
    }

private:
    PatternList include_;
    PatternList exclude_;
};

// The patterns of one list as the update uses them. A quote left open still gives its pattern;
// an empty pattern ("" or a stray quote) matches no name and is dropped, so that a list of
// nothing else is no list, instead of an include list that lets no file in.
std::vector<std::string> splitPatterns(const std::string& text)
{
    std::vector<std::string> tokens;
    CIndexManager::splitQuotedList(text, tokens);
    tokens.erase(std::remove(tokens.begin(), tokens.end(), std::string()), tokens.end());
    return tokens;
}

// ---- Directory walking ------------------------------------------------------------------------

bool isValidUtf8(const std::string& bytes)
{
    std::wstring ignored;
    return platform::decodeUtf8(bytes, ignored);
}

void reportSkippedName(const std::string& dir)
{
    std::cerr << "Skipped a file name that is not valid UTF-8 in " << dir << std::endl;
}

// The names of a directory's entries, on the file system's own (native) names. Names that are
// not valid UTF-8 cannot be stored or shown, so they are left out (and reported when `report`
// is set; `skipped` counts them). False when the directory cannot be listed.
bool listNames(const std::string& dir, std::vector<std::string>& names, bool report,
               int* skipped = nullptr)
{
    namespace fs = boost::filesystem;
    names.clear();
    boost::system::error_code ec;
    fs::directory_iterator it(fs::path(dir), ec);
    if (ec)
        return false;
    for (const fs::directory_iterator end; it != end; it.increment(ec)) {
        if (ec)
            break;   // the rest of a directory that fails while it is read is lost
        std::string name = it->path().filename().native();
        if (isValidUtf8(name)) {
            names.push_back(std::move(name));
        } else {
            if (report)
                reportSkippedName(dir);
            if (skipped)
                ++*skipped;
        }
    }
    // The listing's order is the file system's. In name order the walk meets the paths nearly
    // in the order of the index's term dictionary, so that looking each one up mostly reads on
    // from the previous one instead of seeking afresh.
    std::sort(names.begin(), names.end());
    return true;
}

std::string joinPath(const std::string& dir, const std::string& name)
{
    if (!dir.empty() && dir.back() == '/')
        return dir + name;
    return dir + '/' + name;
}

// What one stat of an entry (links followed) tells the walk.
struct EntryStatus {
    enum Kind { Missing, Directory, RegularFile, Other } kind = Missing;
    int64_t size = 0;
    std::time_t modified = 0;
    std::pair<uint64_t, uint64_t> identity;   // device and inode
};

// `at` is an open directory that relative paths are taken from, or AT_FDCWD.
EntryStatus statEntry(const std::string& path, int at = AT_FDCWD)
{
    EntryStatus status;
    struct stat st;
    if (::fstatat(at, path.c_str(), &st, 0) != 0)
        return status;   // vanished, a dangling link, no access: the entry is skipped
    status.kind = S_ISDIR(st.st_mode) ? EntryStatus::Directory
                  : S_ISREG(st.st_mode) ? EntryStatus::RegularFile
                                        : EntryStatus::Other;   // FIFOs, sockets, devices
    status.size = static_cast<int64_t>(st.st_size);
    status.modified = st.st_mtime;
    status.identity = {static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino)};
    return status;
}

// Directories already entered by one walk, so that a link back up the tree is entered once.
class VisitedDirectories {
public:
    // True the first time a directory is seen.
    bool enter(const std::string& dir)
    {
        const EntryStatus status = statEntry(dir);
        if (status.kind != EntryStatus::Directory)
            return false;
        return enter(status);
    }
    bool enter(const EntryStatus& status) { return seen_.insert(status.identity).second; }

private:
    std::set<std::pair<uint64_t, uint64_t>> seen_;
};

// What the walk of the running update found over all its source directories: the directories
// it entered, so that one listed twice, or lying inside another listed one, is walked once;
// and which documents of the index as it stood when the walk began hold the path of a regular
// file that the walk met, by document number. Once the walk has run to its end, every other
// document leaves the index, so that it holds what a fresh index of the record would.
//
// It also holds the documents whose terms come from the earlier analysis of words, which
// took every character above U+FFFF for a letter: their files are read again although they
// have not changed.
struct WalkRecord {
    VisitedDirectories visited;
    std::vector<bool> found;
    std::vector<bool> reread;

    bool rereads(int32_t doc) const
    {
        return doc >= 0 && static_cast<size_t>(doc) < reread.size() && reread[doc];
    }
};

// The running update's walk record on this thread, or null.
thread_local WalkRecord* walkRecord = nullptr;

// Makes a walk record the running update's while it lives.
class WalkRecordScope {
public:
    explicit WalkRecordScope(WalkRecord& record) { walkRecord = &record; }
    ~WalkRecordScope() { walkRecord = nullptr; }
    WalkRecordScope(const WalkRecordScope&) = delete;
    WalkRecordScope& operator=(const WalkRecordScope&) = delete;
};

// The source directories of a record as the update walks them: each spelt one way, so that
// its files keep one path however the user wrote it, and each spelling once.
std::vector<std::string> sourceDirectoriesOf(const IndexRecord& record)
{
    std::vector<std::string> dirs;
    for (const std::string& dir : record.sourceDirs) {
        std::string spelt = lexicalPath(dir);
        if (std::find(dirs.begin(), dirs.end(), spelt) == dirs.end())
            dirs.push_back(std::move(spelt));
    }
    return dirs;
}

// Whether the walk enters a subdirectory: always with include patterns, which name files
// only; otherwise unless its name matches an exclude pattern.
bool entersDirectory(const PatternSet& patterns, const std::string& name)
{
    return patterns.hasInclude() || patterns.passes(name);
}

// One directory as the count of an update listed it: its entries in walk order, each with
// the status its one stat gave.
struct Listing {
    std::vector<std::pair<std::string, EntryStatus>> entries;
    int skippedNames = 0;   // names left out as not valid UTF-8
    // When the directory's entries last changed, read before they were listed; -1 when that
    // time cannot show a later change (unknown, or in the file clock's current tick, which a
    // change made after the listing can carry too).
    int64_t changedAt = -1;
};

// What the count of the running update saw, so that the purge and the walk need not ask the
// file system the same questions again: every directory it listed, by its path. Set for the
// length of one update on its thread.
struct UpdateSnapshot {
    std::unordered_map<std::string, Listing> listings;
};

thread_local UpdateSnapshot* updateSnapshot = nullptr;

// Makes a snapshot the running update's while it lives.
class SnapshotScope {
public:
    SnapshotScope() { updateSnapshot = &snapshot_; }
    ~SnapshotScope() { updateSnapshot = nullptr; }
    SnapshotScope(const SnapshotScope&) = delete;
    SnapshotScope& operator=(const SnapshotScope&) = delete;

private:
    UpdateSnapshot snapshot_;
};

std::string storedPathOf(std::string path)
{
    // Where paths keep their case, the joined path of a regular file is in normal form
    // already ('/' separators, no trailing '/'), and normalizePath would only stat it again.
    if (platform::kCaseInsensitivePaths)
        normalizePath(path);
    return path;
}

// How the count and the purge obey the stop state. They report no events of their own (none
// may come before the totals, nor between the totals and the start of the walk), so a pause
// simply waits where it is met; a stop ends the step, and stays in force for it.
class StopPoint {
public:
    explicit StopPoint(const std::atomic<int>& state) : state_(state) {}

    // False once a stop was asked; while the update is paused, waits here.
    bool keepGoing()
    {
        if (stoppedBy_ != StateRunning)
            return false;
        int state;
        while ((state = state_.load()) == StatePaused)
            platform::sleepMilliseconds(100);
        if (state == StateStopNow || state == StateStopAfterSave)
            stoppedBy_ = state;
        return stoppedBy_ == StateRunning;
    }

    // keepGoing at every kEntriesPerLook-th call; a stop already seen counts at once.
    bool keepGoingEveryFew()
    {
        if (++calls_ % kEntriesPerLook != 0)
            return stoppedBy_ == StateRunning;
        return keepGoing();
    }

    // StateRunning, or the stop that ended the step.
    int stoppedBy() const { return stoppedBy_; }

private:
    // A few hundred entries take well under a millisecond to look at.
    static constexpr unsigned kEntriesPerLook = 256;

    const std::atomic<int>& state_;
    int stoppedBy_ = StateRunning;
    unsigned calls_ = 0;
};

// False when a stop ended the count early; the listing of a directory left half-counted is
// not kept, so nothing later takes its missing entries for files that are gone.
bool countDirectory(const std::string& dir, const PatternSet& patterns,
                    VisitedDirectories& visited, StopPoint& stop, int64_t& files, int64_t& bytes)
{
    if (!stop.keepGoing())
        return false;
    Listing listing;
    const int64_t clock = platform::fileClockNow();   // before the look, so no change slips between
    listing.changedAt = platform::entriesChangedAt(dir);
    if (listing.changedAt >= clock)
        listing.changedAt = -1;
    std::vector<std::string> names;
    if (!listNames(dir, names, false, &listing.skippedNames))   // the walk reports what it leaves out
        return true;
    listing.entries.reserve(names.size());
    // Each entry is looked at from the open directory, which spares the system resolving the
    // whole path again for every one.
    const int at = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    bool complete = true;
    for (std::string& name : names) {
        if (!stop.keepGoingEveryFew()) {
            complete = false;
            break;
        }
        const std::string path = joinPath(dir, name);
        const EntryStatus status = at >= 0 ? statEntry(name, at) : statEntry(path);
        if (status.kind == EntryStatus::Directory) {
            if (entersDirectory(patterns, name) && visited.enter(status) &&
                !countDirectory(path, patterns, visited, stop, files, bytes)) {
                complete = false;
                break;
            }
        } else if (status.kind == EntryStatus::RegularFile && patterns.passes(name)) {
            ++files;
            bytes += status.size;
        }
        listing.entries.emplace_back(std::move(name), status);
    }
    if (at >= 0)
        ::close(at);
    if (complete && updateSnapshot)
        updateSnapshot->listings[dir] = std::move(listing);
    return complete;
}

// The count's listing of a directory in the running update, or null.
const Listing* countedListing(const std::string& dir)
{
    if (!updateSnapshot)
        return nullptr;
    const auto it = updateSnapshot->listings.find(dir);
    return it == updateSnapshot->listings.end() ? nullptr : &it->second;
}

std::string luceneMessage(const LuceneException& e)
{
    return wideToUtf8(e.getError());
}

// For each term of `field`, in order: wanted(text) tells whether the term's documents are
// wanted, and each of those (deleted ones passed over) goes to onDoc(document number). The
// terms end early when keepGoing(), asked before each one, is false.
template <typename Wanted, typename OnDoc, typename KeepGoing>
void forEachTermOf(const IndexReaderPtr& reader, const String& field, Wanted wanted, OnDoc onDoc,
                   KeepGoing keepGoing)
{
    TermEnumPtr terms = reader->terms(newLucene<Term>(field, L""));
    TermDocsPtr docs = reader->termDocs();
    do {
        const TermPtr term = terms->term();
        if (!term || term->field() != field || !keepGoing())
            break;
        if (wanted(term->text())) {
            docs->seek(terms);
            while (docs->next())
                onDoc(docs->doc());
        }
    } while (terms->next());
    docs->close();
    terms->close();
}

template <typename Wanted, typename OnDoc>
void forEachTermOf(const IndexReaderPtr& reader, const String& field, Wanted wanted, OnDoc onDoc)
{
    forEachTermOf(reader, field, wanted, onDoc, [] { return true; });
}

// Reads wide text that it shares with its owner, a piece at a time.
class SharedTextReader : public Reader {
public:
    explicit SharedTextReader(std::shared_ptr<const String> text) : text_(std::move(text)) {}
    ~SharedTextReader() override {}
    LUCENE_CLASS(SharedTextReader);

    int32_t read(wchar_t* buffer, int32_t offset, int32_t length) override
    {
        const String& t = *text_;
        if (pos_ >= t.size())
            return length == 0 ? 0 : READER_EOF;
        const size_t n = std::min(static_cast<size_t>(length), t.size() - pos_);
        std::copy_n(t.data() + pos_, n, buffer + offset);
        pos_ += n;
        return static_cast<int32_t>(n);
    }

    void close() override {}

private:
    std::shared_ptr<const String> text_;
    size_t pos_ = 0;
};

// The "contents" field: stored whole and analysed, as a plain text field is. It takes over
// the extractor's text and hands that very string to the library when the document is
// stored, so a large text is held in one wide copy only. Indexing ends at the writer's
// limit of terms, so the analyser is given a reader over a copy of the text up to the end of
// the last term it can take, found beforehand with the same analyser; a short text is copied
// whole, which costs less than that second look.
class ContentsField : public Field {
public:
    ContentsField(String&& text, const AnalyzerPtr& analyzer, int32_t maxTerms)
        : Field(L"contents", L"", Field::STORE_YES, Field::INDEX_ANALYZED),
          text_(std::make_shared<String>(std::move(text)))
    {
        const size_t indexed =
            text_->size() <= kCopiedWhole ? text_->size() : indexedLength(analyzer, maxTerms);
        indexed_ = std::make_shared<const String>(*text_, 0, indexed);
    }
    ~ContentsField() override {}
    LUCENE_CLASS(ContentsField);

    // The library asks for the text once, to store it, and gets the string itself.
    String stringValue() override
    {
        if (handedOver_)
            boost::throw_exception(IllegalStateException(L"the contents were stored already"));
        handedOver_ = true;
        String text;
        text.swap(*text_);
        return text;
    }

    ReaderPtr readerValue() override { return newLucene<SharedTextReader>(indexed_); }

private:
    static constexpr size_t kCopiedWhole = 256 * 1024;   // characters

    // Characters of the text up to the end of its last term within the first `maxTerms`.
    size_t indexedLength(const AnalyzerPtr& analyzer, int32_t maxTerms)
    {
        TokenStreamPtr stream = analyzer->tokenStream(name(), newLucene<SharedTextReader>(text_));
        OffsetAttributePtr offsets = stream->addAttribute<OffsetAttribute>();
        stream->reset();
        size_t end = 0;
        for (int32_t terms = 0; terms < maxTerms && stream->incrementToken(); ++terms)
            end = static_cast<size_t>(offsets->endOffset());
        stream->close();
        return std::min(end, text_->size());
    }

    std::shared_ptr<String> text_;
    std::shared_ptr<const String> indexed_;
    bool handedOver_ = false;
};

// The walk of one source directory: reports and stores every file that passes the patterns.
class DirectoryWalk {
public:
    DirectoryWalk(const IndexWriterPtr& writer, const IndexSearcherPtr& searcher,
                  const PatternSet& patterns, const ProgressCallback& progress,
                  const std::atomic<int>& stopState, int64_t& files, int64_t& bytes,
                  WalkRecord& record)
        : writer_(writer), searcher_(searcher), patterns_(patterns), progress_(progress),
          stopState_(stopState), files_(files), bytes_(bytes), record_(record)
    {
    }

    ~DirectoryWalk()
    {
        try {
            if (pathDocs_)
                pathDocs_->close();
        } catch (const std::exception&) {
        }
    }

    void walk(const std::string& dir)
    {
        if (record_.visited.enter(dir))
            walkDirectory(dir);
    }

    // What the library reported when the index could not be read; empty while it could.
    const std::string& damage() const { return damage_; }

private:
    // False when the walk is to stop. A pause waits here, so no entry is skipped.
    bool pollStop()
    {
        if (!damage_.empty())
            return false;   // the update rebuilds the index and walks again
        if (directory_ && directory_->failures().any())
            return false;   // the disk refused a write: the update ends as failed
        int state = stopState_.load();
        if (state == StateRunning)
            return true;
        UpdateItem paused;
        paused.updateType = UpdatePaused;
        progress_(paused);
        while ((state = stopState_.load()) == StatePaused)
            platform::sleepMilliseconds(100);
        return state != StateStopNow && state != StateStopAfterSave;
    }

    void walkDirectory(const std::string& dir)
    {
        // The count of this update listed the directory and looked at every entry already.
        // Without its listing, or when the directory's entries changed since (a file or a
        // folder removed while the update runs), the walk lists and looks for itself.
        const Listing* counted = countedListing(dir);
        if (counted && counted->changedAt >= 0 &&
            platform::entriesChangedAt(dir) == counted->changedAt) {
            for (int i = 0; i < counted->skippedNames; ++i)
                reportSkippedName(dir);
            for (const auto& [name, status] : counted->entries)
                if (!walkEntry(dir, name, &status))
                    return;
            return;
        }
        std::vector<std::string> names;
        if (!listNames(dir, names, true))
            return;
        for (const std::string& name : names)
            if (!walkEntry(dir, name, nullptr))
                return;
    }

    // One entry of a directory, with the status the count saw or null. False when the walk
    // is to stop.
    bool walkEntry(const std::string& dir, const std::string& name, const EntryStatus* counted)
    {
        if (!pollStop())
            return false;   // each enclosing level sees the same state at its next entry
        const std::string path = joinPath(dir, name);
        const EntryStatus status = counted ? *counted : statEntry(path);
        if (status.kind == EntryStatus::Directory) {
            if (entersDirectory(patterns_, name) && record_.visited.enter(status))
                walkDirectory(path);
        } else if (status.kind == EntryStatus::RegularFile && patterns_.passes(name)) {
            indexFile(path, status, counted != nullptr);
        }
        return true;
    }

    // `status` is the count's when `counted` is set: a file found unchanged by it needs no
    // further look, while one to be stored is looked at afresh, since the count may have
    // seen it a while ago.
    void indexFile(const std::string& joined, EntryStatus status, bool counted)
    {
        const std::string path = storedPathOf(joined);
        const String widePath = utf8ToWide(path);
        String modified = modifiedText(status.modified);
        String size = utf8ToWide(formatSize(status.size));
        bool unchanged = false;
        bool known = true;   // whether the change test answered
        try {
            unchanged = isUnchanged(widePath, modified, size);
            if (counted && !unchanged) {
                status = statEntry(joined);
                if (status.kind != EntryStatus::RegularFile)
                    return;   // gone since the count, as if the walk had not met it
                modified = modifiedText(status.modified);
                size = utf8ToWide(formatSize(status.size));
                unchanged = isUnchanged(widePath, modified, size);
            }
        } catch (const std::exception&) {
            known = false;   // asked again below, where its failure is reported
        }

        ++files_;
        bytes_ += status.size;
        UpdateItem found;
        found.updateType = UpdateFile;
        found.filePath = path;
        found.byteCount = bytes_;
        found.fileCount = files_;
        progress_(found);

        // One bad file never ends the update: it is reported and the walk goes on.
        try {
            if (!known)
                unchanged = isUnchangedOrDamaged(widePath, modified, size);
            markFound();
            if (unchanged)
                return;
            DocumentPtr doc = newLucene<Document>();
            doc->add(newLucene<Field>(L"path", widePath, Field::STORE_YES,
                                      Field::INDEX_NOT_ANALYZED));
            doc->add(newLucene<Field>(L"modified", modified, Field::STORE_YES,
                                      Field::INDEX_NOT_ANALYZED));
            doc->add(newLucene<Field>(L"size", size, Field::STORE_YES,
                                      Field::INDEX_NOT_ANALYZED));
            if (indexerExtractor.extract(path)) {
                // The field takes the extractor's text over: nothing of it stays behind for
                // the next file. (newLucene passes its arguments on as copies.)
                String text;
                text.swap(indexerExtractor.extractedText);
                FieldPtr contents = boost::make_shared<ContentsField>(
                    std::move(text), writer_->getAnalyzer(), writer_->getMaxFieldLength());
                contents->initialize();
                doc->add(contents);
            }
            writer_->updateDocument(newLucene<Term>(L"path", widePath), doc);
        } catch (const LuceneException& e) {
            if (e.getType() != LuceneException::FileNotFound)
                std::cerr << "Could not index " << path << ": " << luceneMessage(e) << std::endl;
        } catch (const std::exception& e) {
            std::cerr << "Could not index " << path << ": " << e.what() << std::endl;
        }
    }

    // The "modified" text of a time. Files written in the same second are common, so the
    // last one made is kept.
    const String& modifiedText(std::time_t time)
    {
        if (lastTimeText_.empty() || time != lastTime_) {
            lastTime_ = time;
            lastTimeText_ = utf8ToWide(timeString(time));
        }
        return lastTimeText_;
    }

    // A document with this path, modification time and size is in the index already: a file
    // rewritten within the same second (or given its old time back) but to another size is
    // read again. The documents holding the path term (one, normally) are looked up in the
    // term dictionary, and each one's stored "modified" and "size" values, which are its
    // single terms of those fields, are compared. A scored search would walk the postings of
    // the time term, which a tree of files written in the same second makes long. The
    // searcher's reader was opened before the writer, so documents written by this walk are
    // not seen.
    bool isUnchanged(const String& widePath, const String& modified, const String& size)
    {
        if (!pathDocs_) {
            pathDocs_ = reader_->termDocs();   // one cursor, moved to each path in turn
            modified_.load(reader_, L"modified");
            size_.load(reader_, L"size");
        }
        pathDocs_->seek(newLucene<Term>(L"path", widePath));
        pathDocNumbers_.clear();
        bool found = false;
        while (pathDocs_->next()) {
            const int32_t doc = pathDocs_->doc();
            pathDocNumbers_.push_back(doc);
            found = found || (!record_.rereads(doc) && modified_.holds(doc, modified) &&
                              size_.holds(doc, size));
        }
        return found;
    }

    // The documents of the path last looked up hold a file the walk found.
    void markFound()
    {
        std::vector<bool>& found = record_.found;
        for (const int32_t doc : pathDocNumbers_) {
            if (doc >= static_cast<int32_t>(found.size()))
                found.resize(static_cast<size_t>(std::max(reader_->maxDoc(), doc + 1)));
            found[doc] = true;
        }
    }

    // The one term of a field that each document holds, read from the term dictionary at
    // once: the terms are few (files written in the same second share a time, files of a
    // size share its text), and reading them costs far less than one stored-document read
    // per file.
    class TermOfEachDocument {
    public:
        void load(const IndexReaderPtr& reader, const String& field)
        {
            termOf_.assign(static_cast<size_t>(reader->maxDoc()), -1);
            forEachTermOf(
                reader, field,
                [this](const String& text) {
                    terms_.push_back(text);
                    return true;
                },
                [this](int32_t doc) {
                    if (doc < static_cast<int32_t>(termOf_.size()))
                        termOf_[doc] = static_cast<int32_t>(terms_.size()) - 1;
                });
        }

        bool holds(int32_t doc, const String& text) const
        {
            return doc >= 0 && doc < static_cast<int32_t>(termOf_.size()) && termOf_[doc] >= 0 &&
                   terms_[termOf_[doc]] == text;
        }

    private:
        std::vector<String> terms_;
        std::vector<int32_t> termOf_;   // by document number: index into terms_, or -1
    };

    // The change test, where a read error of the index ends the walk: the index is damaged,
    // and every later file would fail the same way.
    bool isUnchangedOrDamaged(const String& widePath, const String& modified, const String& size)
    {
        try {
            return isUnchanged(widePath, modified, size);
        } catch (const LuceneException& e) {
            damage_ = luceneMessage(e);
        } catch (const std::exception& e) {
            damage_ = e.what();
        }
        return true;
    }

    IndexWriterPtr writer_;
    IndexSearcherPtr searcher_;
    const PatternSet& patterns_;
    const ProgressCallback& progress_;
    const std::atomic<int>& stopState_;
    int64_t& files_;
    int64_t& bytes_;
    WalkRecord& record_;
    // Declared after writer_ and searcher_, from which they are made.
    const CheckedFSDirectoryPtr directory_ =
        boost::dynamic_pointer_cast<CheckedFSDirectory>(writer_->getDirectory());
    const IndexReaderPtr reader_ = searcher_->getIndexReader();
    TermDocsPtr pathDocs_;
    std::vector<int32_t> pathDocNumbers_;   // the documents the last change test found
    TermOfEachDocument modified_;
    TermOfEachDocument size_;
    std::time_t lastTime_ = 0;
    String lastTimeText_;
    std::string damage_;
};

// ---- Opening and repairing the index ---------------------------------------------------------

// The size of every stored field in place of its value, which is passed over unread.
class FieldSizeSelector : public FieldSelector {
public:
    ~FieldSizeSelector() override {}
    LUCENE_CLASS(FieldSizeSelector);
    FieldSelectorResult accept(const String&) override { return SELECTOR_SIZE; }
};

// Reads the stored fields of the last live document. The purge and the change test read only
// terms, so a cut or lost stored-field file would otherwise go unseen until a search fetches
// its hits; reading the last entry reaches the end of both stored-field files. Reading a
// value costs several times its size in memory, so a document holding a long text is read
// only as far as the headers of its fields.
void probeStoredFields(const IndexReaderPtr& reader)
{
    const int64_t readWhole = 1024 * 1024;   // bytes of stored values
    for (int32_t doc = reader->maxDoc() - 1; doc >= 0; --doc) {
        if (reader->isDeleted(doc))
            continue;
        int64_t size = 0;
        for (const FieldablePtr& field :
             reader->document(doc, newLucene<FieldSizeSelector>())->getFields()) {
            const ByteArray bytes = field->getBinaryValue();   // big-endian, four bytes
            if (bytes && bytes.size() == 4)
                size += int64_t(bytes[0]) << 24 | bytes[1] << 16 | bytes[2] << 8 | bytes[3];
        }
        if (size <= readWhole)
            reader->document(doc);
        return;
    }
}

std::string errorText(const std::exception& e)
{
    const LuceneException* lucene = dynamic_cast<const LuceneException*>(&e);
    return lucene ? luceneMessage(*lucene) : std::string(e.what());
}

// Whether an error met while the index is opened or read means that its files are damaged.
// A lock held by another writer does not: that index is left alone.
bool meansDamage(const std::exception& e)
{
    const LuceneException* lucene = dynamic_cast<const LuceneException*>(&e);
    return !lucene || lucene->getType() != LuceneException::LockObtainFailed;
}

// Makes an index directory fit for the update: a directory that is gone is made again, empty;
// a damaged index is replaced by a fresh, empty one in the same directory, so that the update
// stores every file once. The damage is reported once and repaired at most once per update.
// An error after a write that the disk refused is no damage: the index keeps its last commit.
class IndexRepair {
public:
    IndexRepair(const std::string& name, const std::string& location, const std::string& dir,
                const CheckedFSDirectoryPtr& directory)
        : name_(name), location_(location), dir_(dir), directory_(directory)
    {
    }

    // Before the index is first read; false when it cannot be made fit.
    bool prepare()
    {
        namespace fs = boost::filesystem;
        boost::system::error_code ec;
        if (!fs::is_directory(fs::path(dir_), ec)) {
            // Only inside an existing location: one on a medium that is not there now is not
            // made somewhere else.
            if (!CIndexManager::locationExists(location_))
                return false;
            std::cerr << "The folder of index \"" << name_ << "\" was missing; the index is made "
                      << "again" << std::endl;
            repaired_ = true;
            return CIndexManager::createEmptyIndex(dir_, directory_);
        }
        // Damage is found before the library reads the files: some of it crashes or hangs
        // the library's reading instead of being reported.
        IndexCheck check(dir_);
        const IndexCheckResult result = check.check();
        if (!result.intact())
            return rebuild(result.problem);
        return true;
    }

    // Runs a step that reads the index; when the library reports damage, lets go of the
    // index (`release`), rebuilds it and runs the step once more. Other errors, and errors
    // after a repair, reach the caller.
    template <class Step, class Release>
    void run(Step step, Release release)
    {
        try {
            step();
        } catch (const std::exception& e) {
            if (repaired_ || !meansDamage(e) || directory_->failures().any())
                throw;
            release();
            if (!rebuild(errorText(e)))
                throw;
            step();
        }
    }

private:
    // Under the directory's lock, so that a search never checks a half-removed index.
    bool rebuild(const std::string& reason)
    {
        repaired_ = true;
        std::cerr << "The index \"" << name_ << "\" is damaged (" << reason
                  << "); it is built again from scratch" << std::endl;
        IndexCheck lock(dir_);
        return CIndexManager::removeIndexFiles(dir_) &&
               CIndexManager::createEmptyIndex(dir_, directory_);
    }

    const std::string name_;
    const std::string location_;
    const std::string dir_;
    const CheckedFSDirectoryPtr directory_;
    bool repaired_ = false;
};

// The number of documents of an index and the bytes their files hold now: what the record
// says of an index whose update was stopped. Each live document holds one "path" term.
void committedTotals(const std::string& dir, int64_t& files, int64_t& bytes)
{
    bytes = 0;
    IndexReaderPtr reader = IndexReader::open(openIndexDirectory(dir), true);
    try {
        files = reader->numDocs();
        TermEnumPtr terms = reader->terms(newLucene<Term>(L"path", L""));
        TermDocsPtr docs = reader->termDocs();
        for (TermPtr term = terms->term(); term && term->field() == L"path";
             term = terms->next() ? terms->term() : TermPtr()) {
            docs->seek(term);
            const EntryStatus status = statEntry(wideToUtf8(term->text()));
            while (docs->next())
                if (status.kind == EntryStatus::RegularFile)
                    bytes += status.size;
        }
        docs->close();
        terms->close();
    } catch (...) {
        reader->close();
        throw;
    }
    reader->close();
}

// Loads a stored document's "path" value and nothing after it.
class PathSelector : public FieldSelector {
public:
    ~PathSelector() override {}
    LUCENE_CLASS(PathSelector);
    FieldSelectorResult accept(const String& field) override
    {
        return field == L"path" ? SELECTOR_LOAD_AND_BREAK : SELECTOR_NO_LOAD;
    }
};

// After a walk that ran to its end: every document of the walk's reader that the walk did not
// mark as found (a source taken out, a directory now skipped, a file now a folder, another
// spelling of a path) leaves the index. The walk stored no file under such a path, so the
// writer takes out every document holding it; the writer keeps each term once, however often
// it is named. A walk over an unchanged tree marks every document, and then no stored
// document is read.
void removeDocumentsNotFound(const IndexWriterPtr& writer, const IndexReaderPtr& reader,
                             const std::vector<bool>& found)
{
    const FieldSelectorPtr pathOnly = newLucene<PathSelector>();
    for (int32_t doc = 0; doc < reader->maxDoc(); ++doc) {
        if ((static_cast<size_t>(doc) < found.size() && found[doc]) || reader->isDeleted(doc))
            continue;
        const String path = reader->document(doc, pathOnly)->get(L"path");
        if (!path.empty())
            writer->deleteDocuments(newLucene<Term>(L"path", path));
    }
}

// The documents of an index, by number, that hold a term only the earlier analysis of words
// made; every term of "contents" is looked at once. Ends early, with what it found so far,
// when a stop is asked; the walk that follows then stops at its first entry. A pause waits
// there too, where it is reported.
std::vector<bool> documentsOfEarlierAnalysis(const IndexReaderPtr& reader,
                                             const std::atomic<int>& stopState)
{
    std::vector<bool> docs(static_cast<size_t>(reader->maxDoc()), false);
    forEachTermOf(
        reader, L"contents", isTermOfEarlierAnalysis,
        [&docs](int32_t doc) {
            if (doc < static_cast<int32_t>(docs.size()))
                docs[doc] = true;
        },
        [&stopState] {
            const int state = stopState.load();
            return state != StateStopNow && state != StateStopAfterSave;
        });
    return docs;
}

// Lets go of an index opened for the update without committing anything: the writer's lock is
// released, the reader closed.
void releaseIndex(IndexWriterPtr& writer, IndexSearcherPtr& searcher, IndexReaderPtr& reader)
{
    try {
        if (writer)
            writer->rollback();
    } catch (const std::exception&) {
    }
    try {
        if (searcher)
            searcher->close();
        if (reader)
            reader->close();
    } catch (const std::exception&) {
    }
    writer.reset();
    searcher.reset();
    reader.reset();
}

UpdateItem totalsItem(int kind, int64_t files, int64_t bytes, int outcome = OutcomeFinished,
                      bool recordSaved = true, bool recordWritten = false)
{
    UpdateItem item;
    item.updateType = kind;
    item.fileCount = files;
    item.byteCount = bytes;
    item.outcome = outcome;
    item.recordSaved = recordSaved;
    item.recordWritten = recordWritten;
    return item;
}

} // namespace

bool CIndexManager::isIncluded(const std::string& name, const std::vector<std::string>& include,
                               const std::vector<std::string>& exclude)
{
    return PatternSet(include, exclude).passes(name);
}

int CIndexManager::countFiles(const std::string& name, int64_t& files, int64_t& bytes)
{
    const IndexRecord record = getIndexRecord(name);
    const PatternSet patterns(splitPatterns(record.include),
                              splitPatterns(record.exclude));
    StopPoint stop(stopState);
    VisitedDirectories visited;   // as the walk, each directory once over all sources
    for (const std::string& dir : sourceDirectoriesOf(record)) {
        if (visited.enter(dir) && !countDirectory(dir, patterns, visited, stop, files, bytes))
            break;
    }
    return stop.stoppedBy();
}

namespace {

// Whether the file of a stored path is still there. When the count of the running update
// listed its directory, the listing answers; otherwise the file system does. A path that
// cannot be examined (no access, a medium that is gone) counts as gone.
bool fileStillThere(const std::string& path)
{
    const size_t slash = path.rfind('/');
    if (slash != std::string::npos && slash + 1 < path.size()) {
        const std::string dir = path.substr(0, slash);
        const Listing* listing = countedListing(dir);
        if (!listing)
            listing = countedListing(dir + '/');   // the root, listed as "/"
        if (listing) {
            const std::string name = path.substr(slash + 1);
            const auto& entries = listing->entries;   // in name order
            const auto it = std::lower_bound(
                entries.begin(), entries.end(), name,
                [](const std::pair<std::string, EntryStatus>& e, const std::string& n) {
                    return e.first < n;
                });
            return it != entries.end() && it->first == name &&
                   it->second.kind != EntryStatus::Missing;
        }
    }
    boost::system::error_code ec;
    return boost::filesystem::exists(boost::filesystem::path(path), ec);
}

} // namespace

int CIndexManager::purgeIndex(const std::string& name)
{
    if (name.empty())
        return StateRunning;
    return purgeIndex(name, openIndexDirectory(indexPath(getIndexRecord(name), name)));
}

int CIndexManager::purgeIndex(const std::string& name, const DirectoryPtr& directory)
{
    const IndexRecord record = getIndexRecord(name);
    const PatternSet patterns(splitPatterns(record.include),
                              splitPatterns(record.exclude));
    StopPoint stop(stopState);
    if (!stop.keepGoing())
        return stop.stoppedBy();
    IndexReaderPtr reader = IndexReader::open(directory, false);
    try {
        // The paths are read from the term dictionary, where each document's one "path" term
        // is its stored path, in order and without reading any stored document.
        forEachTermOf(
            reader, L"path",
            [&patterns](const String& text) {
                const std::string path = wideToUtf8(text);
                return !patterns.passes(fileNameOf(path)) || !fileStillThere(path);
            },
            [&reader](int32_t doc) { reader->deleteDocument(doc); },
            [&stop] { return stop.keepGoingEveryFew(); });
    } catch (...) {
        reader->close();   // commits what was deleted so far and releases the lock
        throw;
    }
    reader->close();   // after a stop too: what the purge removed stays removed
    return stop.stoppedBy();
}

void CIndexManager::indexDirectory(const IndexWriterPtr& writer, const IndexSearcherPtr& searcher,
                                   const std::wstring& dir, const std::vector<std::string>& include,
                                   const std::vector<std::string>& exclude,
                                   const ProgressCallback& progress)
{
    const PatternSet patterns(include, exclude);
    WalkRecord own;   // a walk outside an update stands alone
    DirectoryWalk walk(writer, searcher, patterns, progress, stopState, filesIndexed, bytesIndexed,
                       walkRecord ? *walkRecord : own);
    walk.walk(wideToAnsi(dir));
    if (!walk.damage().empty())
        throw CorruptIndexException(utf8ToWide(walk.damage()));
}

void CIndexManager::updateIndex(const std::string& name, const ProgressCallback& progress)
{
    // An update thread's creator set the state before the thread started (prepareUpdate), so
    // a pause or stop asked since then stands; a direct caller starts from StateRunning.
    if (!updatePrepared.exchange(false))
        stopState = StateRunning;
    if (name.empty())
        return;
    patternCache.clear();   // patterns are compiled afresh for every update
    const SnapshotScope snapshot;   // what the count sees serves the purge and the walk

    int64_t files = 0, bytes = 0;
    const std::vector<std::string> names = getIndexNames();
    if (std::find(names.begin(), names.end(), name) == names.end()) {
        // Without a record there is no location: nothing is touched.
        std::cerr << "There is no index named \"" << name << "\" to update" << std::endl;
        progress(totalsItem(UpdateComplete, files, bytes, OutcomeFailed));
        return;
    }
    if (!isValidIndexName(name)) {
        // A hand-edited catalogue: such a name would lead outside the index's location.
        std::cerr << "The index name \"" << name << "\" cannot name a folder; the index is not "
                  << "updated" << std::endl;
        progress(totalsItem(UpdateComplete, files, bytes, OutcomeFailed));
        return;
    }
    const std::string location = getIndexRecord(name).location;
    auto locationGone = [&location] { return !locationExists(location); };
    if (locationGone()) {
        // An unmounted disk, say: its index is neither read nor made anew somewhere else.
        std::cerr << "The location " << location << " of index \"" << name
                  << "\" does not exist; the index is not updated" << std::endl;
        progress(totalsItem(UpdateComplete, files, bytes, OutcomeNoLocation));
        return;
    }

    // A stop during the count or the purge ends the update without a walk.
    int stoppedBy = StateRunning;
    try {
        stoppedBy = countFiles(name, files, bytes);
    } catch (const std::exception& e) {
        std::cerr << "Counting the files of index \"" << name << "\" failed: " << e.what()
                  << std::endl;
    }
    progress(totalsItem(UpdateTotals, files, bytes));

    int outcome = OutcomeFailed;
    bool recordSaved = true;
    bool recordWritten = false;
    IndexWriterPtr writer;
    IndexReaderPtr reader;
    IndexSearcherPtr searcher;
    // Every write of this update goes through one directory, which keeps the first write the
    // disk refused: from then on nothing more is committed or recorded.
    CheckedFSDirectoryPtr directory;
    auto writeFailure = [&directory] {
        return directory ? directory->failures().first() : std::string();
    };
    auto stopAtWriteFailure = [&] {
        if (directory->failures().any())
            throw std::runtime_error("a write of the index failed: " + writeFailure());
    };
    try {
        const IndexRecord record = getIndexRecord(name);
        const std::string dir = indexPath(record, name);
        directory = openIndexDirectory(dir);
        IndexRepair repair(name, record.location, dir, directory);
        if (!repair.prepare()) {
            stopAtWriteFailure();
            throw std::runtime_error("its folder " + dir + " cannot be made");
        }
        // An index whose terms may come from the earlier analysis of words has the documents
        // that hold such terms read again, once: the commit after a whole walk says so.
        const bool wordsByKind = IndexCheck(dir).recordsWordsByKind();
        auto release = [&] {
            releaseIndex(writer, searcher, reader);
        };
        auto open = [&] {
            reader = IndexReader::open(directory, true);
            probeStoredFields(reader);
            writer = newLucene<IndexWriter>(directory,
                                            newWordAnalyzer(),
                                            false, 10000);
            searcher = newLucene<IndexSearcher>(reader);
        };
        repair.run([&] {
            if (stoppedBy == StateRunning) {
                // The purge commits its deletions: the record follows under the same lock.
                IndexCheck commit(dir);
                stoppedBy = purgeIndex(name, directory);
                stopAtWriteFailure();
                commit.record(wordsByKind);
            }
        }, release);
        const std::vector<std::string> include = splitPatterns(record.include);
        const std::vector<std::string> exclude = splitPatterns(record.exclude);
        repair.run(open, release);

        const bool walks = stoppedBy == StateRunning;
        if (walks)
            progress(totalsItem(UpdateStarted, files, bytes));
        const std::vector<std::string> sources = sourceDirectoriesOf(record);
        repair.run([&] {
            if (!writer)
                open();   // the index was rebuilt: the walk starts again on the fresh one
            filesIndexed = 0;
            bytesIndexed = 0;
            if (!walks)
                return;
            WalkRecord found;
            const WalkRecordScope scope(found);
            if (!wordsByKind)
                found.reread = documentsOfEarlierAnalysis(reader, stopState);
            for (const std::string& source : sources)
                indexDirectory(writer, searcher, utf8ToWide(source), include, exclude, progress);
            stopAtWriteFailure();   // the walk ended at it: what it found is not the whole tree
            // Only a walk that met every file tells which documents are no longer wanted: a
            // stop leaves them all in place (a pause met after the last entry stops nothing).
            const int state = stopState.load();
            if (state != StateStopNow && state != StateStopAfterSave)
                removeDocumentsNotFound(writer, reader, found.found);
        }, release);

        const int endState = walks ? stopState.load() : stoppedBy;
        const bool stopped = endState == StateStopNow || endState == StateStopAfterSave;
        const bool rolledBack = endState == StateStopNow;
        if (!rolledBack) {
            writer->optimize();
            stopAtWriteFailure();   // a merge on the library's own threads may have met it
            IndexCheck commit(dir);
            writer->close();
            // The library lets some failures pass (its own fallback files): a commit made
            // beside a refused write is not recorded as the index's sound state.
            stopAtWriteFailure();
            commit.record(wordsByKind || !stopped);
        } else {
            writer->rollback();   // nothing the walk added or replaced is committed
        }
        writer.reset();
        searcher->close();
        searcher.reset();
        reader->close();
        reader.reset();

        // The record describes the index as it now is. After a stop the walk has reached only
        // some of the files, so the counts are those of the documents the index holds; after a
        // rollback the time stays that of the update that made the last commit.
        int64_t foundFiles = filesIndexed, foundBytes = bytesIndexed;
        std::string updated = nowString();
        if (stopped)
            committedTotals(dir, foundFiles, foundBytes);
        if (rolledBack)
            updated.clear();
        int64_t indexFiles = 0, indexBytes = 0;
        directorySize(utf8ToWide(dir), indexFiles, indexBytes);
        const CatalogueResult recorded =
            recordUpdateResult(name, indexBytes, foundBytes, foundFiles, updated);
        if (recorded != CatalogueOk)
            std::cerr << "The result of the update of index \"" << name
                      << "\" could not be recorded" << std::endl;
        recordSaved = recorded != CatalogueNotSaved;   // an index deleted meanwhile has none
        recordWritten = recorded == CatalogueOk;
        outcome = !stopped ? OutcomeFinished
                  : rolledBack ? OutcomeStoppedNow
                               : OutcomeStoppedAfterSave;
    } catch (const LuceneException& e) {
        std::cerr << "The update of index \"" << name << "\" failed: " << luceneMessage(e)
                  << std::endl;
    } catch (const std::exception& e) {
        std::cerr << "The update of index \"" << name << "\" failed: " << e.what() << std::endl;
    }
    // After a failure: release the writer's lock without committing, and close the reader.
    releaseIndex(writer, searcher, reader);
    if (outcome == OutcomeFailed && locationGone())
        outcome = OutcomeNoLocation;   // the location went while the update ran
    UpdateItem complete = totalsItem(UpdateComplete, files, bytes, outcome, recordSaved, recordWritten);
    if (outcome == OutcomeFailed)
        complete.writeFailure = writeFailure();
    progress(complete);
}
