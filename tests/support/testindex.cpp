// Full-text indexes for the index core's tests.
#include "testindex.h"

#include <set>

#include <gtest/gtest.h>
#include <lucene++/LuceneHeaders.h>

#include "core/indexmanager.h"
#include "core/stdstr.h"
#include "testdir.h"

void makeUpdatedIndex(CIndexManager& catalogue, const std::string& name, const TempDir& store,
                      const TempDir& sources)
{
    IndexRecord record;
    record.location = store.path();
    record.sourceDirs = {sources.path()};
    ASSERT_EQ(CatalogueOk, catalogue.createIndex(name, record));
    catalogue.updateIndex(name, [](const UpdateItem&) {});
}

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
