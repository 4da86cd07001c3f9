// Full-text indexes for the tests, and damage done to their files.
#include "testindex.h"

#include <algorithm>
#include <map>
#include <set>
#include <vector>

#include <boost/filesystem.hpp>

#include <gtest/gtest.h>
#include <lucene++/LuceneHeaders.h>

#include "core/fileutil.h"
#include "core/indexcheck.h"
#include "core/indexmanager.h"
#include "core/stdstr.h"
#include "testdir.h"

void makeUpdatedIndex(CIndexManager& catalogue, const std::string& name, const TempDir& store,
                      const TempDir& sources)
{
    IndexRecord record;
    record.location = store.path();
    record.sourceDirs = {sources.path()};
    // ASSERT_EQ returns from this void function on failure, so no update runs over an index that
    // was not created.
    ASSERT_EQ(CatalogueOk, catalogue.createIndex(name, record));
    // The update's progress items are ignored.
    catalogue.updateIndex(name, [](const UpdateItem&) {});
}

// A live-document count above the number of distinct paths shows a file indexed twice: two
// documents with one path give {2, 1}.
std::pair<int32_t, size_t> documentsAndPaths(const std::string& dir)
{
    Lucene::IndexReaderPtr reader =
        Lucene::IndexReader::open(Lucene::FSDirectory::open(utf8ToWide(dir)), true);
    std::set<std::wstring> paths;
    for (int32_t i = 0; i < reader->maxDoc(); ++i)
        if (!reader->isDeleted(i))
            paths.insert(reader->document(i)->get(L"path"));
    const int32_t count = reader->numDocs();
    reader->close();
    return {count, paths.size()};
}

int32_t documentCount(const std::string& dir)
{
    // Any failure to open or count, such as no index at all, gives -1, which callers can tell
    // apart from an empty index's 0.
    try {
        Lucene::IndexReaderPtr reader =
            Lucene::IndexReader::open(Lucene::FSDirectory::open(utf8ToWide(dir)), true);
        const int32_t count = reader->numDocs();
        reader->close();
        return count;
    } catch (...) {
        return -1;
    }
}

namespace {

// The byte ranges [begin, end) of the parts of a compound index file, by part name. The
// compound format: a count, then per part an 8-byte offset and the part's name.
std::map<std::string, std::pair<size_t, size_t>> compoundParts(const std::string& bytes)
{
    size_t at = 0;
    // Seven bits per byte, lowest first, the high bit meaning more follow: bytes 0x96 0x01 give
    // 0x16 | 1 << 7 = 150. The shift limit stops after five bytes, and the end of the data stops
    // it sooner.
    auto vint = [&] {
        uint32_t value = 0;
        for (int shift = 0; at < bytes.size() && shift < 35; shift += 7) {
            const unsigned char c = static_cast<unsigned char>(bytes[at++]);
            value |= uint32_t(c & 0x7f) << shift;
            if (!(c & 0x80))
                break;
        }
        return value;
    };
    std::vector<std::pair<std::string, size_t>> entries;
    // The loop stops once fewer than 8 bytes remain for an offset, so a truncated file yields only
    // the entries before the cut; offsets are read big-endian.
    for (uint32_t n = vint(), i = 0; i < n && at + 8 <= bytes.size(); ++i) {
        uint64_t offset = 0;
        for (int b = 0; b < 8; ++b)
            offset = (offset << 8) | static_cast<unsigned char>(bytes[at++]);
        const uint32_t length = vint();
        // substr clamps at the end of the data, so a name running past it is cut short.
        entries.push_back({bytes.substr(at, length), size_t(offset)});
        at += length;
    }
    std::map<std::string, std::pair<size_t, size_t>> parts;
    // Each part ends where the next entry's offset begins and the last runs to the end of the
    // file, so the ranges follow the order the entries are listed in.
    for (size_t i = 0; i < entries.size(); ++i)
        parts[entries[i].first] = {entries[i].second,
                                   i + 1 < entries.size() ? entries[i + 1].second : bytes.size()};
    return parts;
}

std::string extensionOf(const std::string& name)
{
    const size_t dot = name.rfind('.');
    // "_0.cfs" gives "cfs" and "segments.gen" gives "gen"; a name without a dot gives "".
    return dot == std::string::npos ? std::string() : name.substr(dot + 1);
}

void fillRandom(std::string& bytes, size_t begin, size_t end, uint32_t seed)
{
    // The generator starts from a fixed seed, so the same damage case writes the same bytes on
    // every run; the stored byte is the low eight bits of the state shifted right by 16, and
    // writing stops at the end of the data.
    for (size_t i = begin; i < end && i < bytes.size(); ++i) {
        seed = seed * 1103515245u + 12345u;
        bytes[i] = static_cast<char>(seed >> 16);
    }
}

} // namespace

std::string describeDamage(const IndexDamageCase& c)
{
    // Indexed by c.damage, so the order must follow the IndexDamage values.
    static const char* const kWhat[] = {"emptied", "cut in half", "filled with garbage",
                                        "garbled in the middle", "deleted"};
    return c.target + " " + kWhat[c.damage] + (c.lockLeft ? ", lock left" : "");
}

bool damageIndex(const std::string& dir, const IndexDamageCase& c)
{
    namespace fs = boost::filesystem;
    // The lock is written before any matching is tried, so it stays even when no file matches the
    // target.
    if (c.lockLeft)
        TempDir::writeFile(dir + "/write.lock", "");
    for (fs::directory_iterator it(dir), end; it != end; ++it) {
        const std::string name = it->path().filename().string();
        const std::string path = it->path().string();
        // "segments.gen" does not start with "segments_", so only the numbered commit files count
        // as commits.
        const bool isCommit = name.compare(0, 9, "segments_") == 0;
        // "segments" matches every commit file, "segments.gen" just that name, and any other
        // target a non-commit file with that extension, as "cfs" matches "_0.cfs".
        bool whole = c.target == "segments" ? isCommit
                     : c.target == "segments.gen" ? name == "segments.gen"
                                                  : !isCommit && extensionOf(name) == c.target;
        std::string bytes = readBytes(path);
        std::pair<size_t, size_t> range{0, bytes.size()};
        if (!whole) {
            const std::string ext = extensionOf(name);
            // A target that is not a whole file is looked for only as a part inside compound
            // files.
            if (isCommit || (ext != "cfs" && ext != "cfx"))
                continue;
            bool found = false;
            // When several parts carry the target extension, the last one listed sets the range.
            for (const auto& part : compoundParts(bytes))
                if (extensionOf(part.first) == c.target) {
                    range = part.second;
                    found = true;
                }
            if (!found)
                continue;
        }
        const size_t middle = range.first + (range.second - range.first) / 2;
        switch (c.damage) {
        case DamageEmptied:
            // Emptying erases from the range start to the end of the file, so for a part
            // everything after it is lost as well.
            bytes.erase(range.first);
            break;
        case DamageCutInHalf:
            // Likewise the cut keeps only the bytes before the middle of the range.
            bytes.erase(middle);
            break;
        case DamageGarbage:
            fillRandom(bytes, range.first, range.second, 12345);
            break;
        case DamageGarbledMiddle: {
            // For a range over 64 bytes, 64 bytes centred on its middle are garbled: [100, 300)
            // gives middle 200 and bytes 168 to 231; a smaller range is garbled from its start to
            // its end.
            const size_t begin = range.second - range.first > 64 ? middle - 32 : range.first;
            fillRandom(bytes, begin, std::min(begin + 64, range.second), 777);
            break;
        }
        case DamageDeleted:
            // A part inside a compound file cannot be deleted alone, so this case reports no
            // damage done.
            if (!whole)
                return false;
            fs::remove(path);
            return true;
        }
        TempDir::writeFile(path, bytes);
        // Only the first matching file in directory order is damaged, even when several match,
        // such as more than one commit file.
        return true;
    }
    // False means no file or part matched the target, so nothing was damaged apart from a lock
    // left.
    return false;
}

std::vector<IndexDamageCase> allDamageCases()
{
    std::vector<IndexDamageCase> cases;
    // The four whole-file targets take all five damages, the eight parts all but deletion, and all
    // twelve once more garbled with a lock left: 20 + 32 + 12 = 64 cases.
    for (const char* whole : {"segments", "segments.gen", "cfs", "cfx"})
        for (IndexDamage d :
             {DamageEmptied, DamageCutInHalf, DamageGarbage, DamageGarbledMiddle, DamageDeleted})
            cases.push_back({whole, d});
    for (const char* part : {"fnm", "frq", "prx", "tis", "tii", "nrm", "fdx", "fdt"})
        for (IndexDamage d : {DamageEmptied, DamageCutInHalf, DamageGarbage, DamageGarbledMiddle})
            cases.push_back({part, d});
    for (const char* any : {"segments", "segments.gen", "cfs", "cfx", "fnm", "frq", "prx", "tis",
                            "tii", "nrm", "fdx", "fdt"})
        cases.push_back({any, DamageGarbledMiddle, true});
    return cases;
}

void addSegmentWithEmptyNormsRecordedIntact(const std::string& dir, const std::string& word)
{
    using namespace Lucene;
    {
        // The false argument appends to the existing index rather than replacing it.
        IndexWriterPtr writer =
            newLucene<IndexWriter>(FSDirectory::open(utf8ToWide(dir)),
                                   newLucene<StandardAnalyzer>(LuceneVersion::LUCENE_CURRENT), false,
                                   IndexWriter::MaxFieldLengthLIMITED);
        // Without the compound format the new segment's norms go into a file of their own, which
        // the loop below can empty.
        writer->setUseCompoundFile(false);
        DocumentPtr doc = newLucene<Document>();
        doc->add(newLucene<Field>(L"path", L"/gone/added.txt", Field::STORE_YES,
                                  Field::INDEX_NOT_ANALYZED));
        doc->add(newLucene<Field>(L"contents", utf8ToWide(word), Field::STORE_YES,
                                  Field::INDEX_ANALYZED));
        writer->addDocument(doc);
        writer->close();
    }
    bool cut = false;
    for (boost::filesystem::directory_iterator it(dir), end; it != end; ++it) {
        if (it->path().extension() == ".nrm") {
            // Every separate norms file in the directory is emptied, not only the new segment's.
            boost::filesystem::resize_file(it->path(), 0);
            cut = true;
        }
    }
    ASSERT_TRUE(cut) << "no norms file apart from the compound file in " << dir;
    // The record is taken after the norms file has been emptied.
    ASSERT_TRUE(IndexCheck(dir).record(true));
}

void writeIndexOfEarlierAnalysis(const std::string& dir,
                                 const std::map<std::string, std::string>& files,
                                 const std::string& storedSuffix)
{
    using namespace Lucene;
    // The true argument replaces any index already in the directory.
    IndexWriterPtr writer = newLucene<IndexWriter>(
        FSDirectory::open(utf8ToWide(dir)), newLucene<StandardAnalyzer>(LuceneVersion::LUCENE_CURRENT),
        true, IndexWriter::MaxFieldLengthLIMITED);
    for (const auto& [path, text] : files) {
        DocumentPtr doc = newLucene<Document>();
        doc->add(newLucene<Field>(L"path", utf8ToWide(path), Field::STORE_YES,
                                  Field::INDEX_NOT_ANALYZED));
        // Time and size come from the source file and the unsuffixed text, while the stored
        // contents carry storedSuffix, so a document not read again keeps the suffix.
        doc->add(newLucene<Field>(L"modified", utf8ToWide(fileTimeString(utf8ToWide(path))),
                                  Field::STORE_YES, Field::INDEX_NOT_ANALYZED));
        doc->add(newLucene<Field>(L"size", utf8ToWide(formatSize(int64_t(text.size()))),
                                  Field::STORE_YES, Field::INDEX_NOT_ANALYZED));
        doc->add(newLucene<Field>(L"contents", utf8ToWide(text + storedSuffix), Field::STORE_YES,
                                  Field::INDEX_ANALYZED));
        writer->addDocument(doc);
    }
    writer->optimize();
    // The check is constructed while the writer is open, and records only after close has
    // committed the optimized index.
    IndexCheck commit(dir);
    writer->close();
    ASSERT_TRUE(commit.record(false));
}

namespace {

std::string base36(int64_t value)
{
    std::string digits;
    // The do-while makes 0 give "0"; 10 gives "a" and 36 gives "10".
    do {
        digits.insert(digits.begin(), "0123456789abcdefghijklmnopqrstuvwxyz"[value % 36]);
        value /= 36;
    } while (value > 0);
    return digits;
}

// The number of a base-36 name after its prefix ("segments_a" is 10); -1 for another name.
int64_t numberAfter(const std::string& name, const std::string& prefix, const std::string& suffix)
{
    // A name must be longer than prefix and suffix together, so "segments_" alone gives -1; only
    // lowercase digits are read.
    if (name.size() <= prefix.size() + suffix.size() || name.compare(0, prefix.size(), prefix) != 0 ||
        name.compare(name.size() - suffix.size(), suffix.size(), suffix) != 0)
        return -1;
    int64_t value = 0;
    for (size_t i = prefix.size(); i < name.size() - suffix.size(); ++i) {
        const char c = name[i];
        const int digit = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'z' ? c - 'a' + 10 : -1;
        if (digit < 0)
            return -1;
        value = value * 36 + digit;
    }
    return value;
}

} // namespace

std::vector<std::string> leaveUnfinishedCommit(const std::string& dir, UnfinishedCommit how)
{
    namespace fs = boost::filesystem;
    int64_t generation = -1, segment = -1;
    for (fs::directory_iterator it(dir), end; it != end; ++it) {
        const std::string name = it->path().filename().string();
        // "segments_a" gives generation 10; for segments, "_3.cfs" gives 3, while names like
        // "segments.gen" do not start with "_" and give -1.
        generation = std::max(generation, numberAfter(name, "segments_", ""));
        const size_t dot = name.find('.');
        if (dot != std::string::npos)
            segment = std::max(segment, numberAfter(name.substr(0, dot), "_", ""));
    }
    // With no commit file nothing is written and no names are returned.
    if (generation < 0)
        return {};
    std::string bytes = readBytes(dir + "/segments_" + base36(generation));
    switch (how) {
    case CommitChecksumChanged:
        bytes.back() = char(bytes.back() ^ 0x01);   // the last of the checksum's 8 bytes
        break;
    case CommitCutShort:
        bytes.erase(bytes.size() / 2);
        break;
    case CommitEmpty:
        bytes.clear();
        break;
    }
    // The next segment is one past the highest seen, or "_0" when no segment file exists.
    const std::string next = "_" + base36(segment + 1);
    const std::vector<std::string> added = {"segments_" + base36(generation + 1), "write.lock",
                                            next + ".fdt", next + ".cfs"};
    // The damaged copy becomes the next generation's commit file, and the current commit file is
    // left as it was; the returned names let the caller look for what was added.
    TempDir::writeFile(dir + "/" + added[0], bytes);
    TempDir::writeFile(dir + "/" + added[1], "");
    // The next segment gets short stub files of fixed bytes, next to the lock left by the
    // unfinished commit.
    TempDir::writeFile(dir + "/" + added[2], std::string("\0\0\0\x01quil", 8));
    TempDir::writeFile(dir + "/" + added[3], std::string("\x05\0\0\0", 4));
    return added;
}
