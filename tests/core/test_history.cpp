// Search history: "history.xml", the numbering of entries, and the result files that go with
// them (and only with valid identifiers).
#include <gtest/gtest.h>

#include <climits>
#include <fstream>
#include <map>
#include <sstream>

#include <sys/stat.h>
#include <unistd.h>

#include "core/history.h"
#include "core/xmlfile.h"
#include "tests/support/testdir.h"

namespace {

// Fills only the search, files and date fields; the id stays as default-constructed until addEntry
// writes the assigned identifier back into the record passed to it.
HistoryRecord search(const std::string& query, const std::string& files = "3",
                     const std::string& date = "2024-05-06 07:08:09")
{
    HistoryRecord r;
    r.search = query;
    r.files = files;
    r.date = date;
    return r;
}

// Returns the identifiers in getEntries order, which the tests below show to be newest first.
std::vector<std::string> ids(const CHistory& history)
{
    std::vector<std::string> out;
    for (const HistoryRecord& r : history.getEntries())
        out.push_back(r.id);
    return out;
}

// Members are initialised in declaration order, so root exists before appDir reads its path, and
// appDir is set before AppDirScope points the program directory at it.
class History : public ::testing::Test {
protected:
    TempDir root;
    std::string appDir = root.path() + "app/";
    AppDirScope scope{appDir};

    // Creates the history folder with a .keep file. Later tests count .keep among the folder's
    // files, so it adds one to their totals.
    void SetUp() override { root.write("app/history/.keep", ""); }
    std::string historyXml() const { return appDir + "history.xml"; }
    std::string resultFile(const std::string& id) const { return appDir + "history/" + id + ".xml"; }
    void writeResult(const std::string& id) { root.write("app/history/" + id + ".xml", "<r/>"); }
};

} // namespace

TEST_F(History, FirstSearchCreatesTheFileAndNumbersFromOne)
{
    CHistory history;
    EXPECT_TRUE(history.getEntries().empty());
    EXPECT_EQ(history.currentID, 0);
    // Creating a history with no entries writes nothing; the file first appears on the first
    // addEntry.
    EXPECT_FALSE(exists(historyXml()));

    HistoryRecord first = search("alpha AND beta");
    history.addEntry(first);
    EXPECT_EQ(first.id, "ID1");
    EXPECT_EQ(history.currentID, 1);
    // Empty files and date values are saved and reloaded as empty strings, as the reloaded check
    // of entries[0].files shows.
    HistoryRecord second = search("gamma", "", "");
    history.addEntry(second);
    EXPECT_EQ(second.id, "ID2");
    EXPECT_EQ(ids(history), (std::vector<std::string>{"ID2", "ID1"}));
    // The saved bytes must match the stored golden file exactly, so any change to the XML layout
    // or spacing fails here.
    EXPECT_EQ(readBytes(historyXml()), golden("history.xml"));

    CHistory reloaded;
    EXPECT_EQ(reloaded.currentID, 2);
    ASSERT_EQ(ids(reloaded), (std::vector<std::string>{"ID2", "ID1"}));
    EXPECT_EQ(reloaded.getEntries()[1].search, "alpha AND beta");
    EXPECT_EQ(reloaded.getEntries()[1].files, "3");
    EXPECT_EQ(reloaded.getEntries()[1].date, "2024-05-06 07:08:09");
    EXPECT_EQ(reloaded.getEntries()[0].files, "");
}

// removeAll clears entries and result files but not the counter. After five entries and removeAll,
// the next entry is ID6, and reloading gives currentID 6.
TEST_F(History, NumbersAreNotReusedAfterRemoveAll)
{
    CHistory history;
    for (int i = 0; i < 5; ++i) {
        HistoryRecord r = search("q" + std::to_string(i));
        history.addEntry(r);
        // Written after addEntry because the identifier, and so the file name, is only known once
        // addEntry has assigned it.
        writeResult(r.id);
    }
    history.removeAll();
    EXPECT_TRUE(history.getEntries().empty());
    for (int i = 1; i <= 5; ++i)
        EXPECT_FALSE(exists(resultFile("ID" + std::to_string(i))));
    HistoryRecord next = search("again");
    history.addEntry(next);
    EXPECT_EQ(next.id, "ID6");

    CHistory reloaded;
    EXPECT_EQ(reloaded.currentID, 6);
    EXPECT_EQ(ids(reloaded), std::vector<std::string>{"ID6"});
}

namespace {

// What the saves of a test did: how many began, and how many result files were left when the
// new history.xml took its name.
struct SaveWatch {
    // Counts saves by their XmlSaveTempOpened step. The test resets this static before installing
    // the hook.
    static int saves;
    // Starts at -1, so a save that never reaches XmlSaveRenamed leaves it visibly untouched.
    static int resultsAtRename;
    // When true, the hook reports failure at XmlSaveTempWritten. The tests show the save then
    // stops before the rename, leaving history.xml as it was. Tests reset it before removing the
    // hook, so later saves in other tests work.
    static bool failSaves;
    static std::string resultDir;

    static bool hook(XmlSaveStep step)
    {
        if (step == XmlSaveTempOpened)
            ++saves;
        if (step == XmlSaveRenamed)
            resultsAtRename = int(filesBelow(resultDir).size());
        // The return value asks the save to fail, and it is true only at the temp-written step
        // while failSaves is set.
        return failSaves && step == XmlSaveTempWritten;
    }
};
int SaveWatch::saves = 0;
int SaveWatch::resultsAtRename = -1;
bool SaveWatch::failSaves = false;
std::string SaveWatch::resultDir;

// Writes a history of `count` entries, ID1 to ID<count>, each with its result file.
void writeLongHistory(const TempDir& root, int count)
{
    // Entries are written from count down to 1, the newest-first order addEntry produces, and the
    // counter is set to count so new numbers continue above them.
    std::string xml = "<search_history><currentID>" + std::to_string(count) + "</currentID>";
    for (int i = count; i >= 1; --i) {
        const std::string id = "ID" + std::to_string(i);
        xml += "<history><search>q" + std::to_string(i) + "</search><files>1</files>"
               "<date>2024-05-06 07:08:09</date><id>" + id + "</id></history>";
        root.write("app/history/" + id + ".xml", "<search_result/>");
    }
    root.write("app/history.xml", xml + "</search_history>");
}

} // namespace

// Delete All of a long history: one save, which puts the empty history on disk before any
// result file goes; every entry and its result file go, and nothing else in the folder.
TEST_F(History, RemoveAllSavesOnceBeforeTheResultFilesGo)
{
    const int kEntries = 3000;
    writeLongHistory(root, kEntries);
    root.write("app/history/notes.txt", "the user's");
    CHistory history;
    ASSERT_EQ(history.getEntries().size(), size_t(kEntries));

    SaveWatch::saves = 0;
    SaveWatch::resultDir = appDir + "history/";
    // The hook is installed only around removeAll, so the save done while loading or by other
    // calls is not counted.
    setXmlSaveHookForTesting(SaveWatch::hook);
    history.removeAll();
    setXmlSaveHookForTesting(nullptr);

    EXPECT_EQ(SaveWatch::saves, 1);
    // 3000 result files plus .keep and notes.txt (3002) were still present at the rename. This
    // shows the empty history.xml was in place before any result file was deleted.
    EXPECT_EQ(SaveWatch::resultsAtRename, kEntries + 2);
    EXPECT_TRUE(history.isSaved());
    EXPECT_TRUE(history.getEntries().empty());
    // Only files named by entries are removed; .keep and the unrelated notes.txt remain.
    EXPECT_EQ(filesBelow(appDir + "history/"),
              (std::map<std::string, std::string>{{".keep", ""}, {"notes.txt", "the user's"}}));
    CHistory reloaded;
    EXPECT_TRUE(reloaded.getEntries().empty());
    EXPECT_EQ(reloaded.currentID, kEntries);
}

// A Delete All whose save fails is told, and keeps the result files that history.xml still
// names; the next save that works takes them away.
TEST_F(History, RemoveAllWhoseSaveFailsKeepsTheResultFilesTheFileStillNames)
{
    const int kEntries = 2000;
    writeLongHistory(root, kEntries);
    // The file is kept byte for byte, so it can be compared after the failed save.
    const std::string before = readBytes(historyXml());
    CHistory history;

    SaveWatch::saves = 0;
    SaveWatch::failSaves = true;
    SaveWatch::resultDir = appDir + "history/";
    setXmlSaveHookForTesting(SaveWatch::hook);
    history.removeAll();
    SaveWatch::failSaves = false;
    setXmlSaveHookForTesting(nullptr);

    EXPECT_EQ(SaveWatch::saves, 1);
    EXPECT_FALSE(history.isSaved());
    EXPECT_TRUE(history.getEntries().empty());
    // The failure at the temp-written step leaves the old history.xml in place, so the 2000 result
    // files it still names must stay.
    EXPECT_EQ(readBytes(historyXml()), before);
    EXPECT_EQ(filesBelow(appDir + "history/").size(), size_t(kEntries) + 1);   // and .keep

    HistoryRecord next = search("next");
    // This save succeeds, so the result files of the earlier removed entries go too, leaving only
    // .keep (1 file). The new ID2001 has no result file yet.
    history.addEntry(next);
    EXPECT_TRUE(history.isSaved());
    EXPECT_EQ(next.id, "ID" + std::to_string(kEntries + 1));
    EXPECT_EQ(filesBelow(appDir + "history/").size(), 1u);
    CHistory reloaded;
    EXPECT_EQ(ids(reloaded), std::vector<std::string>{next.id});
}

// A hand-edited history that gives two entries one identifier: removing one of them keeps the
// result file the other still names.
TEST_F(History, AResultFileStaysWhileAnotherEntryNamesIt)
{
    root.write("app/history.xml", "<search_history><currentID>5</currentID>"
                                  "<history><search>a</search><id>ID5</id></history>"
                                  "<history><search>b</search><id>ID5</id></history>"
                                  "</search_history>");
    writeResult("ID5");
    CHistory history;
    // The first removal returns true but keeps ID5.xml, because the remaining entry still names
    // that file.
    EXPECT_TRUE(history.removeEntry(0));
    EXPECT_TRUE(exists(resultFile("ID5")));
    EXPECT_TRUE(history.removeEntry(0));
    EXPECT_FALSE(exists(resultFile("ID5")));
}

TEST_F(History, RemoveEntryDeletesItsResultFileAndKeepsTheOrder)
{
    CHistory history;
    for (const char* q : {"one", "two", "three"}) {
        HistoryRecord r = search(q);
        history.addEntry(r);
        writeResult(r.id);
    }
    // Index 0 is the newest entry, ID3, so its file is deleted and ID2.xml stays.
    EXPECT_TRUE(history.removeEntry(0));
    EXPECT_FALSE(exists(resultFile("ID3")));
    EXPECT_TRUE(exists(resultFile("ID2")));
    EXPECT_EQ(ids(history), (std::vector<std::string>{"ID2", "ID1"}));
    EXPECT_TRUE(history.removeEntry(1));
    EXPECT_EQ(ids(history), std::vector<std::string>{"ID2"});
    // With one entry left, index 1 is out of range and -1 is negative. Both return false and
    // change nothing.
    EXPECT_FALSE(history.removeEntry(1));
    EXPECT_FALSE(history.removeEntry(-1));
    // A result file that is already gone is no error.
    ::unlink(resultFile("ID2").c_str());
    EXPECT_TRUE(history.removeEntry(0));
    EXPECT_TRUE(history.getEntries().empty());
    CHistory reloaded;
    EXPECT_TRUE(reloaded.getEntries().empty());
    // The counter keeps the highest number issued (3) even after every entry is gone.
    EXPECT_EQ(reloaded.currentID, 3);
}

// A save that fails is told to the caller, until one works again.
TEST_F(History, SavesThatFailAreToldUntilOneWorks)
{
    CHistory history;
    EXPECT_TRUE(history.isSaved());
    for (const char* q : {"one", "two", "three"}) {
        HistoryRecord r = search(q);
        history.addEntry(r);
    }
    const std::string before = readBytes(historyXml());
    // Writing .keep creates a directory at the temporary save path, so every save fails until it
    // is removed.
    root.write(std::string("app/history.xml") + kXmlTempSuffix + "/.keep", "");   // in the way
    // removeEntry still returns true when its save fails. The failure is reported only through
    // isSaved.
    EXPECT_TRUE(history.removeEntry(0));
    EXPECT_FALSE(history.isSaved());
    history.removeAll();
    EXPECT_FALSE(history.isSaved());
    // Neither the failed removeEntry nor the failed removeAll altered the file on disk.
    EXPECT_EQ(readBytes(historyXml()), before);

    ::unlink((historyXml() + kXmlTempSuffix + "/.keep").c_str());
    ::rmdir((historyXml() + kXmlTempSuffix).c_str());
    HistoryRecord next = search("four");
    history.addEntry(next);
    EXPECT_TRUE(history.isSaved());
    CHistory reloaded;
    // The in-memory removals are written by the first save that works, so only the new entry ID4
    // remains; the counter continued from 3.
    EXPECT_EQ(ids(reloaded), std::vector<std::string>{"ID4"});
}

TEST_F(History, RemoveAllOfAnEmptyHistoryWritesNothing)
{
    CHistory history;
    history.removeAll();
    // With nothing to remove, no save happens and the file is still absent.
    EXPECT_FALSE(exists(historyXml()));
}

TEST_F(History, MissingOrEmptyChildrenLoadAsEmptyFields)
{
    root.write("app/history.xml",
               "<search_history><currentID>4</currentID>"
               "<history><files>2</files><date>d</date><id>ID4</id></history>"
               "<other/>"
               "<history><search></search><id>ID3</id><search>second</search></history>"
               "<history/>"
               "</search_history>");
    CHistory history;
    EXPECT_EQ(history.currentID, 4);
    const auto entries = history.getEntries();
    // The <other/> element is skipped, and each <history> element gives an entry even when empty.
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(entries[0].search, "");
    EXPECT_EQ(entries[0].files, "2");
    EXPECT_EQ(entries[0].date, "d");
    // The entry has an empty <search> and then one holding "second". The expected "" shows the
    // first child of a given name is the one read.
    EXPECT_EQ(entries[1].search, "");
    EXPECT_EQ(entries[1].id, "ID3");
    EXPECT_EQ(entries[2].id, "");
    EXPECT_EQ(entries[2].files, "");
}

TEST_F(History, DamagedFilesGiveAnEmptyHistory)
{
    // Each text is either unparseable, has the wrong root, or has a counter that is not a
    // non-negative number. In every case the whole history loads as empty with counter 0.
    for (const char* text : {"", "<search_history><currentID>9", "<history_list/>",
                             "<search_history><currentID>nine</currentID></search_history>",
                             "<search_history><currentID>-3</currentID></search_history>"}) {
        SCOPED_TRACE(text);
        root.write("app/history.xml", text);
        CHistory history;
        EXPECT_TRUE(history.getEntries().empty());
        EXPECT_EQ(history.currentID, 0);
    }
}

TEST_F(History, ADamagedCounterDoesNotHandOutAnIdentifierInUse)
{
    root.write("app/history.xml",
               "<search_history><currentID>2</currentID>"
               "<history><id>ID3</id></history><history><id>ID7</id></history>"
               "<history><id>ID99999999999</id></history><history><id>IDx</id></history>"
               "</search_history>");
    writeResult("ID7");
    CHistory history;
    // Loading raises the counter to the highest number among valid ids: ID3 and ID7 give 7.
    // ID99999999999 lies above INT_MAX and IDx is not a number, so neither counts.
    EXPECT_EQ(history.currentID, 7);
    HistoryRecord r = search("new");
    history.addEntry(r);
    EXPECT_EQ(r.id, "ID8");
    // Raising the counter does not touch existing result files.
    EXPECT_TRUE(exists(resultFile("ID7")));
}

TEST_F(History, ACounterAtItsLimitTakesAFreeNumber)
{
    root.write("app/history.xml",
               "<search_history><currentID>2147483647</currentID>"
               "<history><id>ID1</id></history><history><id>ID2147483647</id></history>"
               "</search_history>");
    CHistory history;
    HistoryRecord r = search("new");
    history.addEntry(r);
    // The counter is already at INT_MAX (2147483647), so instead of overflowing the new entry gets
    // ID2, a number no entry uses.
    EXPECT_EQ(r.id, "ID2");
}

// At the limit a removed entry's number is handed out again. When the saves fail meanwhile, the
// old file waits for a save that works, and by then the new entry has its own file under that
// name: the save keeps it.
TEST_F(History, ANumberHandedOutAgainKeepsTheNewEntrysResultFile)
{
    root.write("app/history.xml",
               "<search_history><currentID>2147483647</currentID>"
               "<history><id>ID2</id></history><history><id>ID1</id></history>"
               "<history><id>ID2147483647</id></history></search_history>");
    writeResult("ID2");
    CHistory history;
    SaveWatch::failSaves = true;
    setXmlSaveHookForTesting(SaveWatch::hook);
    // Removes ID2 while saves fail, so ID2.xml stays on disk for a later save to delete.
    EXPECT_TRUE(history.removeEntry(0));
    HistoryRecord again = search("again");
    // At the limit, the number just freed (2) is handed out again.
    history.addEntry(again);
    SaveWatch::failSaves = false;
    setXmlSaveHookForTesting(nullptr);
    ASSERT_EQ(again.id, "ID2");
    root.write("app/history/ID2.xml", "the new results");   // as the search writes them

    HistoryRecord next = search("next");
    // The first working save must not delete ID2.xml, since the new entry now names it.
    history.addEntry(next);
    EXPECT_TRUE(history.isSaved());
    EXPECT_EQ(readBytes(resultFile("ID2")), "the new results");
}

TEST_F(History, OnlyValidIdentifiersNameResultFiles)
{
    // A file outside the app directory, reached by the relative id ../../victim, must survive
    // removeAll.
    const std::string victim = root.write("victim.xml", "the user's");
    const std::string inside = root.write("app/history/sub/x.xml", "x");
    root.write("app/history.xml",
               "<search_history><currentID>1</currentID>"
               "<history><id>../../victim</id></history>"
               "<history><id>sub/x</id></history>"
               "<history><id>/tmp/x</id></history>"
               "<history><id>ID</id></history>"
               "</search_history>");
    CHistory history;
    // Entries with invalid identifiers are removed from the list, but no file is deleted for them.
    history.removeAll();
    EXPECT_TRUE(history.getEntries().empty());
    EXPECT_EQ(readBytes(victim), "the user's");
    EXPECT_EQ(readBytes(inside), "x");

    struct Case {
        const char* id;
        bool valid;
    };
    // The cases accept "ID" followed by digits, leading zeros included, and reject an empty
    // number, lowercase, suffixes, signs and path parts.
    for (const Case& c : {Case{"ID1", true}, Case{"ID0042", true}, Case{"ID", false},
                          Case{"id1", false}, Case{"ID1.xml", false}, Case{"ID-1", false},
                          Case{"ID1/../x", false}, Case{"", false}}) {
        SCOPED_TRACE(c.id);
        EXPECT_EQ(CHistory::isValidId(c.id), c.valid);
        // resultFilePath returns an empty string exactly when the identifier is invalid.
        EXPECT_EQ(CHistory::resultFilePath(c.id).empty(), !c.valid);
    }
    EXPECT_EQ(CHistory::resultFilePath("ID12"), appDir + "history/ID12.xml");
}
