// Damaged index files: each damage is reported once, the index is rebuilt by that update with
// one document per file, and no update crashes. Also hand-edited index names that would lead
// outside the index's location.
#include "core/indexmanager.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include <boost/filesystem.hpp>
#include <lucene++/LuceneHeaders.h>

#include "core/stdstr.h"
#include "tests/support/testdir.h"
#include "tests/support/testindex.h"

namespace fs = boost::filesystem;

namespace {

const int kFiles = 12;

// The byte ranges [begin, end) of the parts of a compound index file, by part name. The
// compound format: a count, then per part an 8-byte offset and the part's name.
std::map<std::string, std::pair<size_t, size_t>> compoundParts(const std::string& bytes)
{
    size_t at = 0;
    auto vint = [&] {
        uint32_t value = 0;
        for (int shift = 0; at < bytes.size(); shift += 7) {
            const unsigned char c = static_cast<unsigned char>(bytes[at++]);
            value |= uint32_t(c & 0x7f) << shift;
            if (!(c & 0x80))
                break;
        }
        return value;
    };
    std::vector<std::pair<std::string, size_t>> entries;
    for (uint32_t n = vint(), i = 0; i < n; ++i) {
        uint64_t offset = 0;
        for (int b = 0; b < 8; ++b)
            offset = (offset << 8) | static_cast<unsigned char>(bytes[at++]);
        const uint32_t length = vint();
        entries.push_back({bytes.substr(at, length), size_t(offset)});
        at += length;
    }
    std::map<std::string, std::pair<size_t, size_t>> parts;
    for (size_t i = 0; i < entries.size(); ++i)
        parts[entries[i].first] = {entries[i].second,
                                   i + 1 < entries.size() ? entries[i + 1].second : bytes.size()};
    return parts;
}

std::string extensionOf(const std::string& name)
{
    const size_t dot = name.rfind('.');
    return dot == std::string::npos ? std::string() : name.substr(dot + 1);
}

enum Damage { Emptied, CutInHalf, Garbage, Deleted };

struct DamageCase {
    const char* target;   // "segments", a file extension, or the extension of a compound part
    Damage damage;
};

// Damages one file of the index directory, or one part of a compound file in place.
void damage(const std::string& dir, const DamageCase& c)
{
    const std::string target = c.target;
    for (fs::directory_iterator it(dir), end; it != end; ++it) {
        const std::string name = it->path().filename().string();
        const std::string path = it->path().string();
        std::string bytes = readBytes(path);
        std::pair<size_t, size_t> range{0, bytes.size()};
        bool whole = name.compare(0, 9, "segments_") == 0 ? target == "segments"
                                                           : extensionOf(name) == target;
        if (!whole) {
            if (extensionOf(name) != "cfs" && extensionOf(name) != "cfx")
                continue;
            bool found = false;
            for (const auto& part : compoundParts(bytes))
                if (extensionOf(part.first) == target) {
                    range = part.second;
                    found = true;
                }
            if (!found)
                continue;
        }
        switch (c.damage) {
        case Emptied:
            bytes.erase(range.first);
            break;
        case CutInHalf:
            bytes.erase(range.first + (range.second - range.first) / 2);
            break;
        case Garbage:
            for (size_t i = range.first, seed = 12345; i < range.second; ++i) {
                seed = seed * 1103515245 + 12345;
                bytes[i] = static_cast<char>(seed >> 16);
            }
            break;
        case Deleted:
            fs::remove(path);
            return;
        }
        TempDir::writeFile(path, bytes);
        return;
    }
    FAIL() << "no " << target << " in " << dir;
}


size_t occurrences(const std::string& text, const std::string& what)
{
    size_t count = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++count;
    return count;
}

} // namespace

TEST(IndexRepair, DamagedIndexIsReportedOnceAndRebuiltByTheUpdate)
{
    // Whole files: the commit point, the compound file of the terms and frequencies, the
    // compound file of the stored fields. Parts: stored-field data, the term dictionary and
    // its index, the frequencies.
    std::vector<DamageCase> cases;
    for (const char* whole : {"segments", "cfs", "cfx"})
        for (Damage d : {Emptied, CutInHalf, Garbage, Deleted})
            cases.push_back({whole, d});
    for (const char* part : {"fdt", "fdx", "tis", "tii", "frq"})
        for (Damage d : {CutInHalf, Garbage})
            cases.push_back({part, d});

    for (const DamageCase& c : cases) {
        SCOPED_TRACE(std::string(c.target) + " damage " + std::to_string(int(c.damage)));
        TempDir app, sources, store;
        AppDirScope scope(app.path());
        for (int i = 0; i < kFiles; ++i)
            sources.write("d" + std::to_string(i % 3) + "/f" + std::to_string(i) + ".txt",
                          "word" + std::to_string(i) + " shared text");
        CIndexManager catalogue;
        makeUpdatedIndex(catalogue, "idx", store, sources);
        const std::string dir = store.path() + "idx";

        damage(dir, c);
        // Garbage is what a writer that never closed can leave: it leaves its lock file too.
        // (The library crashes on some garbage instead of reporting it; its index check is run
        // first where the lock file says the last writer did not close.)
        if (c.damage == Garbage)
            TempDir::writeFile(dir + "/write.lock", "");

        for (int round = 0; round < 2; ++round) {
            SCOPED_TRACE(round == 0 ? "first update" : "second update");
            std::vector<UpdateItem> events;
            ::testing::internal::CaptureStderr();
            catalogue.updateIndex("idx", [&](const UpdateItem& item) { events.push_back(item); });
            const std::string errors = ::testing::internal::GetCapturedStderr();
            EXPECT_EQ(round == 0 ? 1u : 0u, occurrences(errors, "is damaged")) << errors;
            EXPECT_EQ(0u, occurrences(errors, "Could not index")) << errors;
            ASSERT_FALSE(events.empty());
            EXPECT_EQ(UpdateComplete, events.back().updateType);
            EXPECT_EQ(std::make_pair(kFiles, size_t(kFiles)), documentsAndPaths(dir));
            EXPECT_EQ(kFiles, catalogue.getIndexRecord("idx").file_indexed);
        }
    }
}

// The last document holds a long text, which the update reads no further than the headers of
// its fields: an intact index passes and keeps its text, and a cut stored-field index is still
// found.
TEST(IndexRepair, LastDocumentWithALongTextIsProbedByItsHeaders)
{
    for (const bool damaged : {false, true}) {
        SCOPED_TRACE(damaged ? "stored fields cut" : "intact");
        TempDir app, sources, store;
        AppDirScope scope(app.path());
        for (int i = 0; i < kFiles; ++i)
            sources.write("f" + std::to_string(i) + ".txt", "word" + std::to_string(i));
        std::string text;
        while (text.size() < 3 * 1024 * 1024)
            text += "Köln long text words ";
        sources.write("zz-long.txt", text);
        CIndexManager catalogue;
        makeUpdatedIndex(catalogue, "idx", store, sources);
        const std::string dir = store.path() + "idx";
        if (damaged)
            damage(dir, {"fdx", CutInHalf});

        ::testing::internal::CaptureStderr();
        catalogue.updateIndex("idx", [](const UpdateItem&) {});
        const std::string errors = ::testing::internal::GetCapturedStderr();
        EXPECT_EQ(damaged ? 1u : 0u, occurrences(errors, "is damaged")) << errors;
        EXPECT_EQ(std::make_pair(kFiles + 1, size_t(kFiles + 1)), documentsAndPaths(dir));
        Lucene::IndexReaderPtr reader =
            Lucene::IndexReader::open(Lucene::FSDirectory::open(utf8ToWide(dir)), true);
        bool found = false;
        for (int32_t d = 0; d < reader->maxDoc(); ++d)
            found = found || reader->document(d)->get(L"contents") == utf8ToWide(text);
        reader->close();
        EXPECT_TRUE(found);
    }
}

// An index of one file, updated once.
class OneFileIndex : public ::testing::Test {
protected:
    TempDir app, sources, store;
    AppDirScope scope{app.path()};
    CIndexManager catalogue;

    void SetUp() override
    {
        sources.write("a.txt", "alpha");
        makeUpdatedIndex(catalogue, "idx", store, sources);
    }
};

// An intact index left by a writer that never closed passes the check and is kept as it is.
TEST_F(OneFileIndex, LockLeftByAKilledWriterOverAnIntactIndexIsNoDamage)
{
    TempDir::writeFile(store.path() + "idx/write.lock", "");
    ::testing::internal::CaptureStderr();
    catalogue.updateIndex("idx", [](const UpdateItem&) {});
    EXPECT_EQ("", ::testing::internal::GetCapturedStderr());
    EXPECT_EQ(std::make_pair(1, size_t(1)), documentsAndPaths(store.path() + "idx"));
    EXPECT_FALSE(exists(store.path() + "idx/write.lock"));
}

// A hand-edited catalogue names an index "..", "a/b" or a name that is not UTF-8: the update
// touches nothing, inside the location or outside it.
TEST(IndexRepair, HostileNamesInAHandWrittenCatalogueAreNotUpdated)
{
    TempDir app, sources, outer;
    const std::string location = outer.path() + "store/";
    TempDir::writeFile(location + "kept.txt", "the user's");
    sources.write("a.txt", "alpha");
    std::string catalogueText = "<?xml version=\"1.0\" ?>\n<index_list Description=\"index list\">\n";
    const std::vector<std::string> hostile = {"..", ".", "a/b", "../store2", "bad\xff\xfe"};
    for (const std::string& name : hostile)
        catalogueText += "<index><name>" + name + "</name><location>" + location +
                         "</location><doc_list><dir>" + sources.path() + "</dir></doc_list></index>\n";
    catalogueText += "</index_list>\n";
    app.write("index.xml", catalogueText);
    AppDirScope scope(app.path());

    auto picture = [&] {
        std::string out;
        for (fs::recursive_directory_iterator it(outer.path()), end; it != end; ++it)
            out += it->path().string() + "\n";
        return out;
    };
    const std::string before = picture();
    CIndexManager catalogue;
    ASSERT_EQ(hostile.size(), catalogue.getIndexNames().size());
    for (const std::string& name : hostile) {
        SCOPED_TRACE(name);
        std::vector<UpdateItem> events;
        ::testing::internal::CaptureStderr();
        catalogue.updateIndex(name, [&](const UpdateItem& item) { events.push_back(item); });
        const std::string errors = ::testing::internal::GetCapturedStderr();
        EXPECT_NE(std::string::npos, errors.find("cannot name a folder")) << errors;
        EXPECT_EQ(1u, events.size());
        EXPECT_EQ(UpdateComplete, events.back().updateType);
        EXPECT_EQ("", catalogue.getIndexRecord(name).updated);
    }
    EXPECT_EQ(before, picture());
    // Deleting them removes the records and nothing else.
    for (const std::string& name : hostile)
        catalogue.deleteIndex(name);
    EXPECT_TRUE(catalogue.getIndexNames().empty());
    EXPECT_EQ(before, picture());
}

// An index that another writer holds open is not damaged: the update leaves it alone.
TEST_F(OneFileIndex, IndexHeldByAnotherWriterIsNotRebuilt)
{
    sources.write("b.txt", "bravo");
    Lucene::IndexWriterPtr other = Lucene::newLucene<Lucene::IndexWriter>(
        Lucene::FSDirectory::open(utf8ToWide(store.path() + "idx")),
        Lucene::newLucene<Lucene::StandardAnalyzer>(Lucene::LuceneVersion::LUCENE_CURRENT), false,
        10000);
    ::testing::internal::CaptureStderr();
    catalogue.updateIndex("idx", [](const UpdateItem&) {});
    const std::string errors = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(0u, occurrences(errors, "is damaged")) << errors;
    EXPECT_NE(std::string::npos, errors.find("failed")) << errors;
    other->close();
    EXPECT_EQ(std::make_pair(1, size_t(1)), documentsAndPaths(store.path() + "idx"));
    catalogue.updateIndex("idx", [](const UpdateItem&) {});
    EXPECT_EQ(std::make_pair(2, size_t(2)), documentsAndPaths(store.path() + "idx"));
}
