// The integrity check of index directories: the record of each commit's files and checksums,
// its comparison with the files before the full-text library reads them, and the library's
// own index check, run by the helper program in a process of its own, for an index without a
// record.
#include "core/indexcheck.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <iostream>
#include <map>
#include <mutex>
#include <unordered_map>
#include <vector>

#include <boost/filesystem.hpp>
#include <lucene++/LuceneHeaders.h>
#include <lucene++/CheckIndex.h>
#include <lucene++/CompoundFileReader.h>
#include <lucene++/FieldInfo.h>
#include <lucene++/FieldInfos.h>
#include <lucene++/SegmentInfo.h>
#include <lucene++/SegmentInfos.h>
#include <tinyxml.h>
#include <xxhash.h>
#include <zlib.h>

#include "core/fileutil.h"
#include "core/indexdirectory.h"
#include "core/platform.h"
#include "core/stdstr.h"
#include "core/xmlfile.h"

namespace fs = boost::filesystem;

const char* const IndexCheck::kRecordFile = "quillorn-checksums.xml";
const char* const IndexCheck::kHelperProgram = "quillorn-indexcheck";

namespace {

const char kSegmentsGen[] = "segments.gen";
const char kRecordRoot[] = "index_files";
const char kHashName[] = "xxh3-64";
// The record's attribute and value that say the commit's terms follow the present analysis
// of words. Earlier builds pass over it, and write records without it.
const char kWordsAttribute[] = "words";
const char kWordsByKind[] = "by-kind";

// The library's check reads every posting and stored field; this bounds a check that the
// damage sends into an endless loop. It is generous: a slow disk must not make a sound index
// look damaged.
const int kLibraryCheckBaseSeconds = 120;
const int64_t kLibraryCheckBytesPerSecond = 2 * 1024 * 1024;

// Paths whose checksums are kept are dropped all at once beyond this many.
const size_t kKnownFilesLimit = 100000;

// What identifies a file's contents while it is not written: replacing or writing the file
// changes its inode, size, modification time or status-change time.
struct FileStamp {
    uint64_t device = 0, inode = 0;
    int64_t size = 0;
    int64_t modifiedSec = 0, modifiedNsec = 0, changedSec = 0, changedNsec = 0;

    bool operator==(const FileStamp& o) const
    {
        return device == o.device && inode == o.inode && size == o.size &&
               modifiedSec == o.modifiedSec && modifiedNsec == o.modifiedNsec &&
               changedSec == o.changedSec && changedNsec == o.changedNsec;
    }
    bool operator!=(const FileStamp& o) const { return !(*this == o); }
};

FileStamp stampFrom(const struct stat& st)
{
    FileStamp s;
    s.device = uint64_t(st.st_dev);
    s.inode = uint64_t(st.st_ino);
    s.size = int64_t(st.st_size);
    s.modifiedSec = int64_t(st.st_mtim.tv_sec);
    s.modifiedNsec = int64_t(st.st_mtim.tv_nsec);
    s.changedSec = int64_t(st.st_ctim.tv_sec);
    s.changedNsec = int64_t(st.st_ctim.tv_nsec);
    return s;
}

// False when the path is not a regular file that can be examined.
bool stampOf(const std::string& path, FileStamp& stamp)
{
    struct stat st;
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
        return false;
    stamp = stampFrom(st);
    return true;
}

std::string joinName(const std::string& dir, const std::string& name)
{
    return dir.empty() || dir.back() == '/' ? dir + name : dir + '/' + name;
}

// The generation of a commit-point file name as the library numbers it: "segments" is 0,
// "segments_<base 36>" its number; -1 for every other name.
int64_t commitGeneration(const std::string& name)
{
    if (name == "segments")
        return 0;
    const std::string prefix = "segments_";
    if (name.size() <= prefix.size() || name.compare(0, prefix.size(), prefix) != 0 ||
        name.size() > prefix.size() + 12)   // 36^12 is beyond any generation
        return -1;
    int64_t generation = 0;
    for (size_t i = prefix.size(); i < name.size(); ++i) {
        const char c = name[i];
        const int digit = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'z' ? c - 'a' + 10 : -1;
        if (digit < 0)
            return -1;
        generation = generation * 36 + digit;
    }
    return generation;
}

// The commit-point file name of a generation, as the library names it.
std::string commitFileName(int64_t generation)
{
    if (generation <= 0)
        return "segments";
    std::string digits;
    for (; generation > 0; generation /= 36)
        digits.insert(digits.begin(), "0123456789abcdefghijklmnopqrstuvwxyz"[generation % 36]);
    return "segments_" + digits;
}

// The newest commit point in the directory. False when there is none (or the directory cannot
// be listed).
bool newestCommit(const std::string& dir, std::string& name, int64_t& generation)
{
    generation = -1;
    name.clear();
    boost::system::error_code ec;
    fs::directory_iterator it(fs::path(dir), ec);
    if (ec)
        return false;
    for (const fs::directory_iterator end; it != end; it.increment(ec)) {
        if (ec)
            return false;
        const std::string entry = it->path().filename().string();
        const int64_t g = commitGeneration(entry);
        if (g > generation) {
            generation = g;
            name = entry;
        }
    }
    return generation >= 0;
}

std::atomic<uint64_t> gFilesRead(0), gBytesRead(0), gLibraryChecks(0);

// Whether a commit file is one whose writing did not end: cut short, or holding a checksum
// that does not match its bytes. The library ends a commit file with the CRC-32 of every byte
// before it (8 bytes, big-endian), checks it when it reads the file, and takes a file that
// fails for no commit. Formats without a checksum (older than the library writes) or newer
// than it knows, and a file that cannot be read, are not called unfinished.
bool commitUnfinished(const std::string& path)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    // Read a piece at a time: a damaged directory can hold a commit file of any size.
    std::vector<unsigned char> buffer(1 << 16);
    auto readAt = [fd](unsigned char* out, size_t count, int64_t at) {
        for (size_t done = 0; done < count;) {
            const ssize_t n = ::pread(fd, out + done, count - done, off_t(at + int64_t(done)));
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                return false;   // the file shrank or cannot be read
            done += size_t(n);
            gBytesRead += uint64_t(n);
        }
        return true;
    };
    auto bigEndian = [](const unsigned char* bytes, size_t count) {
        uint64_t value = 0;
        for (size_t i = 0; i < count; ++i)
            value = value << 8 | bytes[i];
        return value;
    };
    const int64_t kChecksumBytes = 8;
    struct stat st;
    bool unfinished = false;
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
        ++gFilesRead;
        const int64_t size = int64_t(st.st_size);
        unsigned char head[4];
        if (size < 4) {
            unfinished = true;   // its format is not even whole
        } else if (readAt(head, 4, 0)) {
            const int32_t format = int32_t(uint32_t(bigEndian(head, 4)));
            // Formats without a checksum, or newer than the library knows, are not judged.
            if (format <= Lucene::SegmentInfos::FORMAT_CHECKSUM &&
                format >= Lucene::SegmentInfos::CURRENT_FORMAT) {
                const int64_t body = size - kChecksumBytes;
                uLong crc = ::crc32(0L, Z_NULL, 0);
                bool read = body >= 4;
                unfinished = !read;
                for (int64_t at = 0; read && at < body;) {
                    const size_t chunk = size_t(std::min<int64_t>(body - at, int64_t(buffer.size())));
                    read = readAt(buffer.data(), chunk, at);
                    crc = read ? ::crc32(crc, buffer.data(), uInt(chunk)) : crc;
                    at += int64_t(chunk);
                }
                unsigned char stored[kChecksumBytes];
                if (read && readAt(stored, size_t(kChecksumBytes), body))
                    unfinished = bigEndian(stored, size_t(kChecksumBytes)) != uint64_t(crc);
            }
        }
    }
    ::close(fd);
    return unfinished;
}

// The commit that the library opens in the directory, given its newest commit point: when that
// file is unfinished, the library reads the one generation before it if it is there, and
// falls back no further. True, with `name` and `generation` now those of the commit before,
// when it falls back.
bool fallBackFromUnfinished(const std::string& dir, std::string& name, int64_t& generation)
{
    if (generation <= 1 || !commitUnfinished(joinName(dir, name)))
        return false;
    const std::string before = commitFileName(generation - 1);
    FileStamp stamp;
    if (!stampOf(joinName(dir, before), stamp))
        return false;
    name = before;
    --generation;
    return true;
}

// The commit the library opens in the directory: the newest, or the one before it when the
// newest was never finished. False when there is none.
bool openedCommit(const std::string& dir, std::string& name, int64_t& generation)
{
    if (!newestCommit(dir, name, generation))
        return false;
    fallBackFromUnfinished(dir, name, generation);
    return true;
}

struct RecordedFile {
    int64_t size = 0;
    uint64_t hash = 0;
    bool operator==(const RecordedFile& o) const { return size == o.size && hash == o.hash; }
};

// One commit as recorded: its segments_N and every file the library reads for it.
struct Record {
    std::string commit;
    std::map<std::string, RecordedFile> files;   // the commit file and segments.gen included
    bool wordsByKind = false;
    bool operator==(const Record& o) const
    {
        return commit == o.commit && files == o.files && wordsByKind == o.wordsByKind;
    }
};

// What runs in place of the helper program (empty: the helper), and the time it is given.
std::mutex gLibraryCheckMutex;
std::vector<std::string> gLibraryCheckCommand;
std::atomic<int> gLibraryCheckTimeout(0);   // seconds; 0: by the index's size

// ---- Checksums of the files read in this process ---------------------------------------------

struct KnownHash {
    FileStamp stamp;
    uint64_t hash = 0;
};

std::mutex gKnownMutex;
std::unordered_map<std::string, KnownHash> gKnown;   // by path

bool knownHash(const std::string& path, const FileStamp& stamp, uint64_t& hash)
{
    std::lock_guard<std::mutex> lock(gKnownMutex);
    const auto it = gKnown.find(path);
    if (it == gKnown.end() || it->second.stamp != stamp)
        return false;
    hash = it->second.hash;
    return true;
}

void rememberHash(const std::string& path, const FileStamp& stamp, uint64_t hash)
{
    std::lock_guard<std::mutex> lock(gKnownMutex);
    if (gKnown.size() >= kKnownFilesLimit)
        gKnown.clear();
    gKnown[path] = KnownHash{stamp, hash};
}

// Drops what is known of the directory's files that are not in `keep`.
void forgetOtherFiles(const std::string& dir, const Record& keep)
{
    const std::string prefix = joinName(dir, "");
    std::lock_guard<std::mutex> lock(gKnownMutex);
    for (auto it = gKnown.begin(); it != gKnown.end();) {
        const std::string& path = it->first;
        const bool inDir = path.compare(0, prefix.size(), prefix) == 0 &&
                           path.find('/', prefix.size()) == std::string::npos;
        if (inDir && keep.files.count(path.substr(prefix.size())) == 0)
            it = gKnown.erase(it);
        else
            ++it;
    }
}

// The checksum of a file whose stamp is `stamp`, read only when this process has not read
// the file with that stamp before. False when it cannot be read.
bool hashOf(const std::string& path, const FileStamp& stamp, uint64_t& hash)
{
    if (knownHash(path, stamp, hash))
        return true;
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    ++gFilesRead;
    XXH3_state_t* state = XXH3_createState();
    bool ok = state && XXH3_64bits_reset(state) == XXH_OK;
    std::vector<unsigned char> buffer(1 << 20);
    while (ok) {
        const ssize_t n = ::read(fd, buffer.data(), buffer.size());
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            ok = n == 0;
            break;
        }
        gBytesRead += uint64_t(n);
        ok = XXH3_64bits_update(state, buffer.data(), size_t(n)) == XXH_OK;
    }
    if (ok)
        hash = XXH3_64bits_digest(state);
    XXH3_freeState(state);
    // What was read is kept only when the file did not change meanwhile.
    struct stat after;
    const bool unchanged = ::fstat(fd, &after) == 0 && stampFrom(after) == stamp;
    ::close(fd);
    if (ok && unchanged)
        rememberHash(path, stamp, hash);
    return ok;
}

// ---- The record file --------------------------------------------------------------------------

std::string hexText(uint64_t value)
{
    char text[17];
    std::snprintf(text, sizeof text, "%016" PRIx64, value);
    return text;
}

bool parseHex(const char* text, uint64_t& value)
{
    if (!text)
        return false;
    value = 0;
    int digits = 0;
    for (; *text; ++text, ++digits) {
        const char c = *text;
        const int digit = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
        if (digit < 0 || digits >= 16)
            return false;
        value = value << 4 | uint64_t(digit);
    }
    return digits == 16;
}

bool parseSize(const char* text, int64_t& value)
{
    if (!text || !*text)
        return false;
    value = 0;
    for (; *text; ++text) {
        if (*text < '0' || *text > '9' || value > (INT64_MAX - (*text - '0')) / 10)
            return false;
        value = value * 10 + (*text - '0');
    }
    return true;
}

// A name the record may hold: a file directly inside the index directory.
bool isPlainName(const std::string& name)
{
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos;
}

bool parseRecord(const TiXmlDocument& doc, Record& record)
{
    const TiXmlElement* root = doc.FirstChildElement(kRecordRoot);
    if (!root || !root->Attribute("commit") || !root->Attribute("checksum") ||
        std::string(root->Attribute("checksum")) != kHashName)
        return false;
    record = Record();
    record.commit = root->Attribute("commit");
    const char* words = root->Attribute(kWordsAttribute);
    record.wordsByKind = words && std::string(words) == kWordsByKind;
    for (const TiXmlElement* file = root->FirstChildElement("file"); file;
         file = file->NextSiblingElement("file")) {
        const char* name = file->Attribute("name");
        RecordedFile recorded;
        if (!name || !isPlainName(name) || !parseSize(file->Attribute("size"), recorded.size) ||
            !parseHex(file->Attribute("hash"), recorded.hash) ||
            !record.files.emplace(name, recorded).second)
            return false;
    }
    return commitGeneration(record.commit) >= 0 && record.files.count(record.commit) != 0;
}

TiXmlDocument recordDocument(const Record& record)
{
    TiXmlDocument doc;
    doc.LinkEndChild(new TiXmlDeclaration("1.0", "", ""));
    TiXmlElement* root = new TiXmlElement(kRecordRoot);
    root->SetAttribute("Description", "index files");
    root->SetAttribute("commit", record.commit);
    root->SetAttribute("checksum", kHashName);
    if (record.wordsByKind)
        root->SetAttribute(kWordsAttribute, kWordsByKind);
    doc.LinkEndChild(root);
    for (const auto& [name, recorded] : record.files) {
        TiXmlElement* file = new TiXmlElement("file");
        file->SetAttribute("name", name);
        file->SetAttribute("size", std::to_string(recorded.size));
        file->SetAttribute("hash", hexText(recorded.hash));
        root->LinkEndChild(file);
    }
    return doc;
}

enum class RecordState { None, Unreadable, Loaded };

// Records as last read from their files, by directory, with the stamp the file had.
struct LoadedRecord {
    FileStamp stamp;
    RecordState state = RecordState::None;
    Record record;
};
// Records that could not be saved, kept for this run while their commit file is unchanged.
struct UnsavedRecord {
    FileStamp commitStamp;
    Record record;
};

std::mutex gRecordsMutex;
std::map<std::string, LoadedRecord> gLoaded;
std::map<std::string, UnsavedRecord> gUnsaved;
// The last record of each directory whose files were found to agree with their segments: the
// same record over the same files need not be looked at again.
std::map<std::string, Record> gAgreeing;

RecordState loadRecord(const std::string& dir, Record& record)
{
    {
        std::lock_guard<std::mutex> lock(gRecordsMutex);
        const auto unsaved = gUnsaved.find(dir);
        if (unsaved != gUnsaved.end()) {
            FileStamp commit;
            if (stampOf(joinName(dir, unsaved->second.record.commit), commit) &&
                commit == unsaved->second.commitStamp) {
                record = unsaved->second.record;
                return RecordState::Loaded;
            }
            gUnsaved.erase(unsaved);
        }
    }
    const std::string file = joinName(dir, IndexCheck::kRecordFile);
    boost::system::error_code ec;
    FileStamp stamp;
    const bool present = stampOf(file, stamp) && stamp.size > 0;
    if (!present && !fs::exists(fs::symlink_status(file + kXmlBackupSuffix, ec)))
        return fs::exists(fs::symlink_status(file, ec)) ? RecordState::Unreadable : RecordState::None;
    if (present) {
        std::lock_guard<std::mutex> lock(gRecordsMutex);
        const auto loaded = gLoaded.find(dir);
        if (loaded != gLoaded.end() && loaded->second.stamp == stamp) {
            record = loaded->second.record;
            return loaded->second.state;
        }
    }
    ++gFilesRead;
    gBytesRead += uint64_t(stamp.size);
    TiXmlDocument doc;
    const bool ok = loadXmlWithBackup(doc, file.c_str(), TIXML_ENCODING_UTF8, kRecordRoot) &&
                    parseRecord(doc, record);
    const RecordState state = ok ? RecordState::Loaded : RecordState::Unreadable;
    if (stampOf(file, stamp)) {   // a save cut short may have been finished from its copy
        std::lock_guard<std::mutex> lock(gRecordsMutex);
        gLoaded[dir] = LoadedRecord{stamp, state, ok ? record : Record()};
    }
    return state;
}

// ---- What the library takes on trust ---------------------------------------------------------

// Whether a field has norms. The library does not export the type information of its field
// records, which the sanitizers' check of dynamic types would ask for here.
__attribute__((no_sanitize("vptr"))) bool hasNorms(const Lucene::FieldInfoPtr& field)
{
    return field->isIndexed && !field->omitNorms;
}

// How the norms of a commit's segments disagree with what their fields need; empty when they
// agree. A segment's norms file holds a 4-byte header and one byte per document for each
// field with norms. The library reads a norms file that is shorter only when a search scores
// by it, and after that failure it crashes as it lets go of the index; an older program that
// took a write the disk refused for made could record such a file as written. Reads only the
// segments' small field lists and file tables.
std::string normsProblem(const std::string& dir, const std::string& commit)
{
    Lucene::DirectoryPtr directory = openIndexDirectory(dir);
    Lucene::SegmentInfosPtr infos = Lucene::newLucene<Lucene::SegmentInfos>();
    infos->read(directory, utf8ToWide(commit));
    std::string problem;
    for (int32_t i = 0; i < infos->size() && problem.empty(); ++i) {
        const Lucene::SegmentInfoPtr info = infos->info(i);
        Lucene::DirectoryPtr files = directory;
        if (info->getUseCompoundFile())
            files = Lucene::newLucene<Lucene::CompoundFileReader>(directory, info->name + L".cfs");
        const Lucene::FieldInfosPtr fields =
            Lucene::newLucene<Lucene::FieldInfos>(files, info->name + L".fnm");
        int64_t withNorms = 0;
        for (int32_t f = 0; f < fields->size(); ++f)
            if (hasNorms(fields->fieldInfo(f)))
                ++withNorms;
        if (withNorms > 0) {
            const Lucene::String norms = info->name + L".nrm";
            const int64_t needed = 4 + withNorms * int64_t(info->docCount);
            const std::string name = wideToUtf8(norms);
            const int64_t length = files->fileExists(norms) ? files->fileLength(norms) : -1;
            if (length < 0)
                problem = name + " is missing";
            else if (length != needed)
                problem = name + " has " + std::to_string(length) + " bytes instead of " +
                          std::to_string(needed);
        }
        if (files != directory)
            files->close();
    }
    directory->close();
    return problem;
}

// ---- The library's own check, by the helper program -------------------------------------------

struct LibraryCheck {
    bool finished = false;   // the helper ran to its end and answered
    bool clean = false;
    std::string detail;      // the commit it checked when clean, else what it found
};

// The helper lies beside the running executable, whatever program directory a test chooses:
// the build lays it out beside the program and every test program.
const std::string& helperProgram()
{
    static const std::string path = [] {
        const std::string exe = platform::executablePath();
        const size_t slash = exe.rfind('/');
        return (slash == std::string::npos ? std::string() : exe.substr(0, slash + 1)) +
               IndexCheck::kHelperProgram;
    }();
    return path;
}

LibraryCheck libraryCheckByHelper(const std::string& dir, int64_t indexBytes)
{
    ++gLibraryChecks;
    const int timeout = gLibraryCheckTimeout.load();
    const auto limit = std::chrono::seconds(
        timeout > 0 ? timeout : kLibraryCheckBaseSeconds + indexBytes / kLibraryCheckBytesPerSecond);
    std::vector<std::string> command;
    {
        std::lock_guard<std::mutex> lock(gLibraryCheckMutex);
        command = gLibraryCheckCommand;
    }
    if (command.empty())
        command.push_back(helperProgram());
    command.push_back(dir);
    // A fresh process, not a fork: a fork copies only this thread, and a lock that another
    // thread held inside the library at that moment would never be let go of in the copy.
    // What a crash of the library would print is no message of ours: its output goes nowhere.
    const platform::ChildOutcome child = platform::runProgram(command, limit);

    LibraryCheck result;
    switch (child.kind) {
    case platform::ChildOutcome::NotStarted:
        result.detail = "could not be started";
        break;
    case platform::ChildOutcome::TimedOut:
        result.detail = "did not finish within " + std::to_string(limit.count()) + " seconds";
        break;
    case platform::ChildOutcome::Abnormal:
        result.detail = child.signal != 0
                            ? "ended abnormally (signal " + std::to_string(child.signal) + ")"
                            : "ended abnormally";
        break;
    case platform::ChildOutcome::Finished: {
        const size_t newline = child.answer.find('\n');
        const std::string verdict = child.answer.substr(0, newline);
        result.finished = verdict == "clean" || verdict == "damaged";
        result.clean = verdict == "clean";
        result.detail =
            newline == std::string::npos ? std::string() : child.answer.substr(newline + 1);
        if (!result.finished)
            result.detail = "gave no answer";
        break;
    }
    }
    return result;
}

// ---- Directory locks ---------------------------------------------------------------------------

std::mutex gLocksMutex;
std::map<std::string, std::shared_ptr<std::recursive_mutex>> gLocks;

std::shared_ptr<std::recursive_mutex> lockOf(const std::string& dir)
{
    std::lock_guard<std::mutex> lock(gLocksMutex);
    std::shared_ptr<std::recursive_mutex>& entry = gLocks[dir];
    if (!entry)
        entry = std::make_shared<std::recursive_mutex>();
    return entry;
}

std::string withoutTrailingSlash(std::string dir)
{
    while (dir.size() > 1 && dir.back() == '/')
        dir.pop_back();
    return dir;
}

IndexCheckResult damaged(const std::string& problem)
{
    IndexCheckResult result;
    result.verdict = IndexCheckResult::Damaged;
    result.problem = problem;
    return result;
}

} // namespace

struct IndexCheck::Impl {
    explicit Impl(const std::string& directory)
        : dir(withoutTrailingSlash(directory)), mutex(lockOf(dir)), lock(*mutex)
    {
    }

    // How one recorded file differs from what is on disk; empty when it does not.
    std::string compare(const std::string& name, const RecordedFile& recorded) const
    {
        const std::string path = joinName(dir, name);
        FileStamp stamp;
        if (!stampOf(path, stamp))
            return name + " is missing";
        if (stamp.size != recorded.size)
            return name + " has " + std::to_string(stamp.size) + " bytes instead of " +
                   std::to_string(recorded.size);
        uint64_t hash = 0;
        if (!hashOf(path, stamp, hash))
            return name + " cannot be read";
        if (hash != recorded.hash)
            return name + " does not hold the bytes that were written to it";
        return std::string();
    }

    // Whether the recorded files, as written, agree with what the library takes on trust.
    IndexCheckResult checkAgreement(const Record& record)
    {
        {
            std::lock_guard<std::mutex> lock(gRecordsMutex);
            const auto known = gAgreeing.find(dir);
            if (known != gAgreeing.end() && known->second == record)
                return IndexCheckResult();
        }
        std::string problem;
        try {
            problem = normsProblem(dir, record.commit);
        } catch (const Lucene::LuceneException& e) {
            problem = record.commit + " or a file it names cannot be read: " + wideToUtf8(e.getError());
        }
        if (!problem.empty())
            return damaged(problem);
        std::lock_guard<std::mutex> lock(gRecordsMutex);
        gAgreeing[dir] = record;
        return IndexCheckResult();
    }

    // An index without a record of the commit the library opens (`commit`): the library
    // checks it, and a sound one gets its record.
    IndexCheckResult adopt(const std::string& commit)
    {
        int64_t bytes = 0;   // the time the library's check may take grows with them
        boost::system::error_code ec;
        fs::directory_iterator it{fs::path(dir), ec};
        for (const fs::directory_iterator end; !ec && it != end; it.increment(ec)) {
            boost::system::error_code sizeError;
            const uintmax_t size = fs::file_size(it->path(), sizeError);
            if (!sizeError)
                bytes += int64_t(size);
        }
        const LibraryCheck check = libraryCheckByHelper(dir, bytes);
        if (!check.finished)
            return damaged("the full-text library's index check " + check.detail);
        if (!check.clean)
            return damaged("the full-text library's index check found errors: " + check.detail);
        if (check.detail != commit)
            return damaged(commit + " cannot be read");
        record(false);   // kept in memory when it cannot be saved; who made it is not known
        return IndexCheckResult();
    }

    IndexCheckResult check()
    {
        try {
            boost::system::error_code ec;
            if (!fs::is_directory(fs::path(dir), ec))
                return IndexCheck::missingDirectory(dir);
            std::string newest;
            int64_t generation = -1;
            newestCommit(dir, newest, generation);
            Record record;
            const RecordState state = loadRecord(dir, record);
            if (state == RecordState::Unreadable)
                return damaged(std::string("the list of its files and their checksums (") +
                               kRecordFile + ") cannot be read");
            if (state == RecordState::None && generation < 0)
                return damaged("it holds no index (no segments file)");
            const int64_t recordedGeneration =
                state == RecordState::Loaded ? commitGeneration(record.commit) : -1;
            // A run stopped while it wrote a commit file: the library reads the commit before
            // it, most often the recorded one. A recorded commit file that fails is damage.
            if (generation > recordedGeneration)
                fallBackFromUnfinished(dir, newest, generation);
            if (state == RecordState::None || generation > recordedGeneration)
                return adopt(newest);
            if (generation < recordedGeneration)
                return damaged(record.commit + " is missing");
            for (const auto& [name, recorded] : record.files) {
                const std::string problem = compare(name, recorded);
                if (!problem.empty())
                    return damaged(problem);
            }
            return checkAgreement(record);
        } catch (const std::exception& e) {
            return damaged("its files cannot be examined: " + fileErrorText(e));
        }
    }

    bool record(bool wordsByKind)
    {
        try {
            std::string newest;
            int64_t generation = -1;
            if (!openedCommit(dir, newest, generation))
                return false;
            Record record;
            record.commit = newest;
            record.wordsByKind = wordsByKind;
            std::vector<std::string> names{newest};
            {
                Lucene::DirectoryPtr directory = openIndexDirectory(dir);
                Lucene::SegmentInfosPtr infos = Lucene::newLucene<Lucene::SegmentInfos>();
                infos->read(directory, utf8ToWide(newest));
                for (const Lucene::String& name : infos->files(directory, false))
                    names.push_back(wideToUtf8(name));
                directory->close();
            }
            FileStamp stamp;
            if (stampOf(joinName(dir, kSegmentsGen), stamp))
                names.push_back(kSegmentsGen);
            for (const std::string& name : names) {
                const std::string path = joinName(dir, name);
                RecordedFile recorded;
                if (!isPlainName(name) || !stampOf(path, stamp) || !hashOf(path, stamp, recorded.hash))
                    return false;   // not the files of a whole commit
                recorded.size = stamp.size;
                record.files[name] = recorded;
            }
            forgetOtherFiles(dir, record);

            Record current;
            if (loadRecord(dir, current) == RecordState::Loaded && current == record)
                return true;
            const std::string file = joinName(dir, kRecordFile);
            const bool saved = saveXmlWithBackup(recordDocument(record), file.c_str());
            std::lock_guard<std::mutex> lock(gRecordsMutex);
            gUnsaved.erase(dir);
            FileStamp fileStamp;
            if (saved && stampOf(file, fileStamp)) {
                gLoaded[dir] = LoadedRecord{fileStamp, RecordState::Loaded, record};
                return true;
            }
            gLoaded.erase(dir);
            FileStamp commitStamp;
            if (stampOf(joinName(dir, newest), commitStamp))
                gUnsaved[dir] = UnsavedRecord{commitStamp, record};
            std::cerr << "The checksums of the index in " << dir << " could not be saved in "
                      << file << "; they are kept until the program ends" << std::endl;
            return false;
        } catch (const Lucene::LuceneException& e) {
            std::cerr << "The files of the index in " << dir << " could not be recorded: "
                      << wideToUtf8(e.getError()) << std::endl;
        } catch (const std::exception& e) {
            std::cerr << "The files of the index in " << dir << " could not be recorded: "
                      << e.what() << std::endl;
        }
        return false;
    }

    const std::string dir;
    const std::shared_ptr<std::recursive_mutex> mutex;
    std::unique_lock<std::recursive_mutex> lock;
};

IndexCheck::IndexCheck(const std::string& dir) : impl_(std::make_unique<Impl>(dir)) {}

IndexCheck::~IndexCheck() = default;

IndexCheckResult IndexCheck::check()
{
    return impl_->check();
}

bool IndexCheck::record(bool wordsByKind)
{
    return impl_->record(wordsByKind);
}

bool IndexCheck::recordsWordsByKind()
{
    try {
        std::string opened;
        int64_t generation = -1;
        Record record;
        return openedCommit(impl_->dir, opened, generation) &&
               loadRecord(impl_->dir, record) == RecordState::Loaded && record.commit == opened &&
               record.wordsByKind;
    } catch (const std::exception&) {
        return false;
    }
}

IndexCheckResult IndexCheck::checkDirectory(const std::string& dir)
{
    IndexCheck check(dir);
    return check.check();
}

IndexCheckResult IndexCheck::missingDirectory(const std::string& dir)
{
    IndexCheckResult missing;
    missing.verdict = IndexCheckResult::Missing;
    missing.problem = "its folder " + dir + " does not exist";
    return missing;
}

bool IndexCheck::isRecordFileName(const std::string& name)
{
    return name == kRecordFile || isXmlSaveCompanion(name, kRecordFile);
}

IndexCheck::Counters IndexCheck::counters()
{
    Counters c;
    c.filesRead = gFilesRead.load();
    c.bytesRead = gBytesRead.load();
    c.libraryChecks = gLibraryChecks.load();
    return c;
}

void IndexCheck::forgetReadFilesForTesting()
{
    {
        std::lock_guard<std::mutex> lock(gKnownMutex);
        gKnown.clear();
    }
    std::lock_guard<std::mutex> lock(gRecordsMutex);
    gLoaded.clear();
    gAgreeing.clear();
}

std::string IndexCheck::runLibraryCheck(const std::string& dir)
{
    try {
        Lucene::CheckIndexPtr checker =
            Lucene::newLucene<Lucene::CheckIndex>(openIndexDirectory(dir));
        Lucene::IndexStatusPtr status = checker->checkIndex();
        if (status->clean)
            return "clean\n" + wideToUtf8(status->segmentsFileName);
        std::string what;
        if (status->missingSegments)
            what = "no segments file can be read";
        else if (status->cantOpenSegments || status->missingSegmentVersion)
            what = wideToUtf8(status->segmentsFileName) + " cannot be read";
        else if (status->toolOutOfDate)
            what = "it was written by a newer version of the full-text library";
        else
            what = std::to_string(status->numBadSegments) + " of its " +
                   std::to_string(status->numSegments) + " segments are damaged";
        return "damaged\n" + what;
    } catch (const Lucene::LuceneException& e) {
        return "damaged\n" + wideToUtf8(e.getError());
    } catch (const std::exception& e) {
        return "damaged\n" + fileErrorText(e);
    } catch (...) {
        return "damaged\nunknown error";
    }
}

void IndexCheck::setLibraryCheckForTesting(const std::vector<std::string>& command,
                                           int timeoutSeconds)
{
    std::lock_guard<std::mutex> lock(gLibraryCheckMutex);
    gLibraryCheckCommand = command;
    gLibraryCheckTimeout = timeoutSeconds;
}
