// An index's folder is its location, a '/' and its name, whether the location exists or not:
// create, delete, rename and update of an index whose location is present or gone never touch
// the folder of another index whose name is the location's last part glued to this name.
#include "core/indexmanager.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include <boost/filesystem.hpp>

#include "core/fileutil.h"
#include "tests/support/testdir.h"
#include "tests/support/testindex.h"

namespace fs = boost::filesystem;

namespace {

std::vector<std::string> entriesOf(const std::string& dir)
{
    std::vector<std::string> names;
    boost::system::error_code ec;
    for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec))
        names.push_back(it->path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// Index "idxfoo" stored directly in `store`, and index "foo" stored in store/idx, both
// updated once. With the location glued to the name, "foo" would have been "store/idxfoo".
struct TwoIndexes {
    TempDir app;
    TempDir store;
    TempDir sources;
    AppDirScope scope{app.path()};
    CIndexManager manager;
    std::vector<UpdateItem> events;

    explicit TwoIndexes(const std::string& fooLocation)
    {
        sources.write("sib/a.txt", "sibling words");
        sources.write("foo/b.txt", "own words");
        fs::create_directory(store.path() + "idx");
        enter("idxfoo", store.path(), sources.path() + "sib");
        enter("foo", store.path() + fooLocation, sources.path() + "foo");
    }

    void enter(const std::string& name, const std::string& location, const std::string& source)
    {
        IndexRecord record;
        record.location = location;
        record.sourceDirs = {source};
        ASSERT_EQ(manager.createIndex(name, record), CatalogueOk) << name;
        update(name);
    }

    void update(const std::string& name)
    {
        events.clear();
        manager.updateIndex(name, [this](const UpdateItem& item) { events.push_back(item); });
    }

    std::string sibling() const { return store.path() + "idxfoo"; }
};

enum Operation { Create, Delete, Rename, Update };

} // namespace

TEST(IndexFolder, IsTheLocationASlashAndTheNameWhetherTheLocationExistsOrNot)
{
    TempDir store;
    const struct {
        std::string location;
        std::string folder;
    } cases[] = {
        {store.path(), store.path() + "foo"},
        {store.path().substr(0, store.path().size() - 1), store.path() + "foo"},
        {store.path() + "gone", store.path() + "gone/foo"},
        {store.path() + "gone/", store.path() + "gone/foo"},
        {store.path() + "gone//", store.path() + "gone/foo"},
        {"/", "/foo"},
    };
    for (const auto& c : cases) {
        IndexRecord record;
        record.location = c.location;
        EXPECT_EQ(CIndexManager::indexPath(record, "foo"), c.folder) << c.location;
    }
    EXPECT_TRUE(CIndexManager::locationExists(store.path()));
    EXPECT_TRUE(CIndexManager::locationExists("/"));
    store.write("file", "not a folder");
    for (const std::string& gone : {store.path() + "gone", std::string(), store.file("file")})
        EXPECT_FALSE(CIndexManager::locationExists(gone)) << gone;
}

TEST(IndexFolder, OperationsOnAnIndexWhoseLocationIsGoneNeverReachAnotherIndexsFolder)
{
    const struct {
        Operation operation;
        bool gone;
        const char* fooLocation;   // below the store
        int result;                // CatalogueResult, or UpdateOutcome for Update
    } cases[] = {
        {Create, false, "idx", CatalogueOk},      {Create, true, "idx", CatalogueFailed},
        {Delete, false, "idx", CatalogueOk},      {Delete, true, "idx", CatalogueOk},
        {Delete, true, "idx/", CatalogueOk},      {Rename, false, "idx", CatalogueOk},
        {Rename, true, "idx", CatalogueNoLocation}, {Update, false, "idx", OutcomeFinished},
        {Update, true, "idx", OutcomeNoLocation}, {Update, true, "idx/", OutcomeNoLocation},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.operation) + (c.gone ? " gone " : " present ") + c.fooLocation);
        TwoIndexes indexes(c.fooLocation);
        ASSERT_EQ(documentCount(indexes.store.path() + "idx/foo"), 1);
        ASSERT_EQ(documentCount(indexes.sibling()), 1);
        const std::string away = indexes.store.path() + "unmounted";
        if (c.gone)
            fs::rename(indexes.store.path() + "idx", away);   // the disk is taken away
        const auto siblingBefore = filesBelow(indexes.sibling());
        const auto awayBefore = filesBelow(away);
        const std::vector<std::string> storeBefore = entriesOf(indexes.store.path());
        const IndexRecord fooBefore = indexes.manager.getIndexRecord("foo");

        int result = -1;
        switch (c.operation) {
        case Create: {
            IndexRecord record;
            record.location = indexes.store.path() + "idx";
            result = indexes.manager.createIndex("new", record);
            break;
        }
        case Delete:
            result = indexes.manager.deleteIndex("foo");
            break;
        case Rename:
            result = indexes.manager.renameIndex("foo", "bar");
            break;
        case Update:
            indexes.update("foo");
            ASSERT_FALSE(indexes.events.empty());
            result = indexes.events.back().outcome;
            break;
        }
        EXPECT_EQ(result, c.result);

        // The other index is as it was, on disk and in the catalogue.
        EXPECT_EQ(filesBelow(indexes.sibling()), siblingBefore);
        EXPECT_EQ(documentCount(indexes.sibling()), 1);
        EXPECT_EQ(indexes.manager.getIndexRecord("idxfoo").file_indexed, 1);
        if (!c.gone)
            continue;
        // Nothing was made in the location's place, and the folder on the missing disk is
        // untouched.
        EXPECT_EQ(entriesOf(indexes.store.path()), storeBefore);
        EXPECT_EQ(filesBelow(away), awayBefore);
        const std::vector<std::string> names = indexes.manager.getIndexNames();
        if (c.operation == Delete) {
            EXPECT_EQ(names, std::vector<std::string>{"idxfoo"});
        } else {
            EXPECT_EQ(names, (std::vector<std::string>{"foo", "idxfoo"}));
            EXPECT_EQ(indexes.manager.getIndexRecord("foo").updated, fooBefore.updated);
        }
        if (c.operation == Update) {
            EXPECT_EQ(indexes.events.size(), 1u);   // no count, no walk: only the end
        }
    }
}

TEST(IndexFolder, ARenameRefusedWhileTheLocationWasGoneLeavesTheIndexWholeWhenItIsBack)
{
    TwoIndexes indexes("idx");
    const std::string idx = indexes.store.path() + "idx";
    fs::rename(idx, indexes.store.path() + "unmounted");
    EXPECT_EQ(indexes.manager.renameIndex("foo", "bar"), CatalogueNoLocation);
    fs::rename(indexes.store.path() + "unmounted", idx);   // the disk is back
    EXPECT_EQ(documentCount(idx + "/foo"), 1);
    indexes.update("foo");
    EXPECT_EQ(indexes.events.back().outcome, OutcomeFinished);
    EXPECT_EQ(indexes.manager.getIndexRecord("foo").file_indexed, 1);
    EXPECT_EQ(entriesOf(idx), std::vector<std::string>{"foo"});
}
