// A run killed at every step of creating, renaming and deleting an index: the next start's
// catalogue names exactly the index directories there are, and an update of each completes.
#include "core/indexmanager.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <set>
#include <string>
#include <vector>

#include <boost/filesystem.hpp>
#include <lucene++/LuceneHeaders.h>

#include "core/stdstr.h"
#include "core/xmlfile.h"
#include "tests/support/testdir.h"
#include "tests/support/testindex.h"

namespace fs = boost::filesystem;

namespace {

const int kSourceFiles = 5;

// Where the child dies: the n-th time a save reaches a step, or at a step of the catalogue.
XmlSaveStep gSaveStep;
int gSaveOccurrence = 0;
int gSaveSeen = 0;
CIndexManager::CatalogueStep gCatalogueStep;

bool dieAtSave(XmlSaveStep step)
{
    if (step == gSaveStep && ++gSaveSeen == gSaveOccurrence)
        ::_exit(0);
    return false;
}

void dieAtCatalogueStep(CIndexManager::CatalogueStep step)
{
    if (step == gCatalogueStep)
        ::_exit(0);
}

struct KillPoint {
    std::string label;
    XmlSaveStep saveStep;
    int occurrence;   // 0: the catalogue step below instead
    CIndexManager::CatalogueStep catalogueStep;
};

std::vector<KillPoint> killPoints()
{
    std::vector<KillPoint> points;
    const XmlSaveStep saveSteps[] = {XmlSaveBackupMade, XmlSaveTempOpened, XmlSaveTempWritten,
                                     XmlSaveTempSynced, XmlSaveRenamed, XmlSaveBackupRemoved};
    // Each operation saves twice: its note, then "index.xml".
    for (int occurrence = 1; occurrence <= 2; ++occurrence)
        for (XmlSaveStep step : saveSteps)
            points.push_back({"save " + std::to_string(occurrence) + " step " + std::to_string(int(step)),
                              step, occurrence, CIndexManager::CatalogueIndexCreated});
    for (CIndexManager::CatalogueStep step :
         {CIndexManager::CatalogueIndexCreated, CIndexManager::CatalogueChangeNoted,
          CIndexManager::CatalogueFolderMoved, CIndexManager::CatalogueRecordRemoved})
        points.push_back({"catalogue step " + std::to_string(int(step)), XmlSaveBackupMade, 0, step});
    return points;
}

std::set<std::string> listed(CIndexManager& catalogue)
{
    const std::vector<std::string> names = catalogue.getIndexNames();
    return std::set<std::string>(names.begin(), names.end());
}

// The directories under the store that hold a full-text index.
std::set<std::string> indexDirectories(const std::string& store)
{
    std::set<std::string> names;
    for (fs::directory_iterator it(store), end; it != end; ++it)
        if (Lucene::IndexReader::indexExists(Lucene::FSDirectory::open(utf8ToWide(it->path().string()))))
            names.insert(it->path().filename().string());
    return names;
}


enum Operation { Create, Rename, Delete };

void runKilledOperation(Operation operation)
{
    for (const KillPoint& point : killPoints()) {
        SCOPED_TRACE(point.label);
        TempDir app, store, sources;
        AppDirScope scope(app.path());
        for (int i = 0; i < kSourceFiles; ++i)
            sources.write("d" + std::to_string(i % 2) + "/f" + std::to_string(i) + ".txt", "text");
        std::set<std::string> before = {"keep"}, after;
        {
            CIndexManager catalogue;
            makeUpdatedIndex(catalogue, "keep", store, sources);
            if (operation != Create) {
                makeUpdatedIndex(catalogue, "target", store, sources);
                before.insert("target");
            }
        }
        after = {"keep"};
        if (operation == Create)
            after.insert("fresh");
        if (operation == Rename)
            after.insert("renamed");

        pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            gSaveStep = point.saveStep;
            gSaveOccurrence = point.occurrence;
            gSaveSeen = 0;
            gCatalogueStep = point.catalogueStep;
            if (point.occurrence > 0)
                setXmlSaveHookForTesting(dieAtSave);
            else
                CIndexManager::setCatalogueHookForTesting(dieAtCatalogueStep);
            CIndexManager catalogue;
            IndexRecord fresh;
            fresh.location = store.path();
            fresh.sourceDirs = {sources.path()};
            const CatalogueResult result = operation == Create ? catalogue.createIndex("fresh", fresh)
                                           : operation == Rename ? catalogue.renameIndex("target", "renamed")
                                                                 : catalogue.deleteIndex("target");
            ::_exit(result == CatalogueOk ? 7 : 8);   // not killed: the step is not on this road
        }
        int status = 0;
        ASSERT_EQ(child, ::waitpid(child, &status, 0));
        ASSERT_TRUE(WIFEXITED(status));
        ASSERT_NE(8, WEXITSTATUS(status));

        CIndexManager next;
        const std::set<std::string> names = listed(next);
        EXPECT_TRUE(names == before || names == after) << ::testing::PrintToString(names);
        EXPECT_EQ(names, indexDirectories(store.path()));
        EXPECT_FALSE(exists(app.file("index.xml.pending")));
        for (const std::string& name : names) {
            next.updateIndex(name, [](const UpdateItem&) {});
            EXPECT_EQ(std::make_pair(kSourceFiles, size_t(kSourceFiles)),
                      documentsAndPaths(store.path() + name)) << name;
            EXPECT_EQ(kSourceFiles, next.getIndexRecord(name).file_indexed) << name;
        }
    }
}

} // namespace

TEST(CatalogueDurability, CreateKilledAtEveryStep)
{
    runKilledOperation(Create);
}

TEST(CatalogueDurability, RenameKilledAtEveryStep)
{
    runKilledOperation(Rename);
}

TEST(CatalogueDurability, DeleteKilledAtEveryStep)
{
    runKilledOperation(Delete);
}
