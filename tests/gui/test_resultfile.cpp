// Result files: the format as written, reading it back, and the Save and Open actions.
#include <gtest/gtest.h>

#include <QAction>
#include <QTableWidget>
#include <QTextBrowser>

#include "GUI/mainwindow.h"
#include "GUI/mylistitem.h"
#include "GUI/resultfile.h"
#include "GUI/search.h"
#include "core/stdstr.h"
#include "tests/gui/indexfixture.h"
#include "ui_mainwindow.h"

namespace {

// The doubled blank and the line break check that the query text is written and read back exactly,
// with no whitespace folded.
const std::string kQuery = "cat  AND\ndog";   // two blanks and a line break

// The first row mixes multibyte UTF-8, highlight tags and every character that XML must escape.
// The second row has only empty cells, so empty elements are covered as well.
std::vector<ResultRow> sampleRows()
{
    return {
        {"R\xc3\xa9sum\xc3\xa9.txt", "100%", "/data/R\xc3\xa9sum\xc3\xa9.txt", "2024-01-02 03:04:05",
         "1.5 KB", "main", "a <B>cat</B> & a \"dog\" > 'bird'"},
        {"", "", "", "", "", "", ""},
    };
}

// Golden files are read from the source tree, so QUILLORN_SOURCE_DIR must be defined by the build.
std::string goldenPath(const std::string& name)
{
    return std::string(QUILLORN_SOURCE_DIR) + "/tests/data/gui/" + name;
}

class ResultFileTest : public ::testing::Test {
protected:
    GuiAppDir app;
    MainWindow window;

    // Columns 1 (score) and 4 (size) get myListItem cells, as real results do, so that sorting on
    // them keeps the numeric order the later tests rely on. cells must hold at least seven
    // entries; any beyond the seventh are ignored.
    void addRow(const std::vector<std::string>& cells)
    {
        QTableWidget* table = window.ui->tableWidget;
        const int r = table->rowCount();
        table->insertRow(r);
        for (int c = 0; c < 7; ++c) {
            const QString text = QString::fromStdString(cells[size_t(c)]);
            table->setItem(r, c, (c == 1 || c == 4) ? new myListItem(text) : new QTableWidgetItem(text));
        }
    }
};

} // namespace

// The check is byte for byte, so any change to how writeResultFile lays out, indents or escapes
// its output must come with a new golden file.
TEST(ResultFileFormat, WritesThePrintersLayoutByteForByte)
{
    TempDir dir;
    ASSERT_TRUE(writeResultFile(dir.file("out.xml"), kQuery, sampleRows()));
    const std::string golden = readBytes(goldenPath("result_two_rows.xml"));
    ASSERT_FALSE(golden.empty());
    EXPECT_EQ(golden, readBytes(dir.file("out.xml")));

    // Reading the golden file rather than the freshly written one checks the reader without
    // relying on the writer.
    const ResultFile file = readResultFile(goldenPath("result_two_rows.xml"));
    ASSERT_TRUE(file.loaded);
    EXPECT_TRUE(file.hasQueryText);
    EXPECT_EQ(kQuery, file.queryText);
    ASSERT_EQ(2u, file.rows.size());
    const ResultRow expected = sampleRows()[0];
    EXPECT_EQ(expected.name, file.rows[0].name);
    EXPECT_EQ(expected.location, file.rows[0].location);
    EXPECT_EQ(expected.fragment, file.rows[0].fragment);
    EXPECT_EQ("", file.rows[1].name);
    EXPECT_EQ("", file.rows[1].fragment);
}

// Each case names what the reader must put up with. Elements inside a result may come in any
// order. Unknown elements are skipped. A missing Score reads as empty. Empty or missing Text means
// there is no query text, while blanks around a text are kept. Truncated input, another root,
// non-XML and an empty file are not loaded.
TEST(ResultFileFormat, ReadsWhatHandsOrOtherProgramsWrite)
{
    TempDir dir;
    const struct {
        const char* name;
        const char* xml;
        bool loaded, hasQuery;
        const char* query;
        size_t rows;
        const char* firstName;
        const char* firstScore;
    } cases[] = {
        {"reordered",
         "<?xml version=\"1.0\" ?><search_result><search><Text>cat</Text></search>"
         "<result><Fragment>f</Fragment><Name>n.txt</Name></result></search_result>",
         true, true, "cat", 1, "n.txt", ""},
        {"no score",
         "<search_result><search><Text>cat</Text></search><result><Name>a</Name>"
         "<Location>/a</Location></result><other/><result><Name/></result></search_result>",
         true, true, "cat", 2, "a", ""},
        {"empty text", "<search_result><search><Text></Text></search><result><Name>a</Name>"
                       "<Score>5%</Score></result></search_result>",
         true, false, "", 1, "a", "5%"},
        {"no search", "<search_result><result><Name>a</Name></result></search_result>", true, false, "", 1,
         "a", ""},
        {"blanks kept", "<search_result><search><Text>  a\n b  </Text></search></search_result>", true, true,
         "  a\n b  ", 0, "", ""},
        {"malformed", "<search_result><search><Text>cat</Text></search><result>", false, false, "", 0, "", ""},
        {"other root", "<search_history><search><Text>cat</Text></search></search_history>", false, false, "",
         0, "", ""},
        // Written before fragments lost their control codes: read as it always was.
        {"control references",
         "<search_result><search><Text>cat</Text></search><result><Name>page&#x0C;two&#x1B;</Name>"
         "<Score>&#x07;1%</Score></result></search_result>",
         true, true, "cat", 1, "page\ftwo\x1b", "\x07" "1%"},
        {"not xml", "just some text", false, false, "", 0, "", ""},
        {"empty file", "", false, false, "", 0, "", ""},
    };
    // Every case is written under its own file name, so no case reads another case's bytes.
    for (const auto& c : cases) {
        const ResultFile file = readResultFile(dir.write(std::string(c.name) + ".xml", c.xml));
        EXPECT_EQ(c.loaded, file.loaded) << c.name;
        EXPECT_EQ(c.hasQuery, file.hasQueryText) << c.name;
        EXPECT_EQ(c.query, file.queryText) << c.name;
        ASSERT_EQ(c.rows, file.rows.size()) << c.name;
        if (c.rows) {
            EXPECT_EQ(c.firstName, file.rows[0].name) << c.name;
            EXPECT_EQ(c.firstScore, file.rows[0].score) << c.name;
        }
    }
    // A file that does not exist reports not loaded rather than throwing.
    EXPECT_FALSE(readResultFile(dir.file("missing.xml")).loaded);
}

// Sorting by score puts 9% before 100%, the reverse of the insertion order. The round trip must
// therefore keep the shown order, not the order the rows were added.
TEST_F(ResultFileTest, SortedTableRoundTrip)
{
    addRow({"b.txt", "9%", "/x/b.txt", "2024-01-01 00:00:00", "900.0 KB", "idx", "the <B>cat</B> sat"});
    addRow({"a.txt", "100%", "/x/a.txt", "2024-01-02 00:00:00", "1.5 MB", "idx", "a  cat"});
    window.ui->tableWidget->sortByColumn(1, Qt::AscendingOrder);   // 9% before 100%
    const auto shown = tableTexts(window);
    ASSERT_EQ("9%", shown[0][1]);
    window.currentQueryText = kQuery;
    const std::string file = app.path() + "saved.xml";
    window.saveResults(file);

    // The query, its parsed form and the preview are cleared first, so the checks below show that
    // the load restores the text, parses it again and empties the preview.
    window.currentQueryText.clear();
    window.currentQuery.reset();
    window.ui->textBrowser->setPlainText("old");
    window.loadResults(file);
    EXPECT_EQ(shown, tableTexts(window));
    EXPECT_EQ(kQuery, window.currentQueryText);
    EXPECT_TRUE(window.currentQuery);
    EXPECT_TRUE(window.ui->textBrowser->toPlainText().isEmpty());
    // Score and Size cells still order by number.
    EXPECT_NE(nullptr, dynamic_cast<myListItem*>(window.ui->tableWidget->item(0, 1)));
    EXPECT_NE(nullptr, dynamic_cast<myListItem*>(window.ui->tableWidget->item(0, 4)));
    EXPECT_EQ(nullptr, dynamic_cast<myListItem*>(window.ui->tableWidget->item(0, 0)));
}

TEST_F(ResultFileTest, WithoutAQueryTextRowsAreSavedAndNoRowsMeanNothingToSave)
{
    // Nothing shown and no query: there is nothing to save, which is no failure.
    EXPECT_TRUE(window.saveResults(app.path() + "none.xml"));
    // With no rows shown, saveResults reports success and writes no file at all.
    EXPECT_FALSE(exists(app.path() + "none.xml"));

    // Rows opened from a file whose query text is empty are saved with that empty text.
    ScopedFileChooser chooser;
    // The chooser queues stand in for the file dialogs: Open takes the first open answer and Save
    // the first save answer.
    chooser.openAnswers << QString::fromStdString(app.dir().write(
        "no query.xml", "<search_result><search><Text/></search><result><Name>a</Name>"
                        "<Location>/x/a</Location></result></search_result>"));
    chooser.saveAnswers << QString::fromStdString(app.path() + "saved.xml");
    ModalWatch watch;
    window.findChild<QAction*>("actionOpen")->trigger();
    ASSERT_EQ(1u, tableTexts(window).size());
    ASSERT_TRUE(window.currentQueryText.empty());
    window.findChild<QAction*>("actionSave")->trigger();
    // Saving rows whose query text is empty raises no modal, and the empty text is written as it
    // is.
    EXPECT_TRUE(watch.seen.empty());
    const ResultFile saved = readResultFile(app.path() + "saved.xml");
    ASSERT_TRUE(saved.loaded);
    EXPECT_EQ("", saved.queryText);
    ASSERT_EQ(1u, saved.rows.size());
    EXPECT_EQ("/x/a", saved.rows[0].location);
}

TEST_F(ResultFileTest, SaveIntoAPlaceThatCannotBeWrittenWarnsNamingTheFile)
{
    addRow({"a.txt", "100%", "/x/a.txt", "2024-01-02 00:00:00", "1.5 MB", "idx", "a <B>cat</B>"});
    window.currentQueryText = "cat";
    app.dir().write("plain file", "in the way");
    app.dir().write("blocked.xml.tmpsave/.keep", "");   // a folder where the new text goes first
    app.dir().write("a folder/.keep", "");
    // The four names fail in different ways: a missing parent folder, a parent that is a plain
    // file, a folder blocking the temporary file, and a target that is itself a folder. Each one
    // must give the same warning naming the chosen path.
    const char* const names[] = {
        "no such folder/results.xml",
        "plain file/results.xml",
        "blocked.xml",
        "a folder",
    };
    const auto before = tableTexts(window);
    ScopedFileChooser chooser;
    for (const char* name : names) {
        SCOPED_TRACE(name);
        const QString path = QString::fromStdString(app.path() + name);
        chooser.saveAnswers << path;
        ModalSeen warning;
        answerNextModal("OK", &warning);
        window.findChild<QAction*>("actionSave")->trigger();
        EXPECT_TRUE(allModalsAnswered());
        EXPECT_EQ("QMessageBox", warning.className);
        EXPECT_EQ("Warning", warning.title);
        EXPECT_EQ("The file " + path + " could not be saved!", warning.text);
        // A failed save leaves the table as it was.
        EXPECT_EQ(before, tableTexts(window));
    }
    // The target that is blocked only at its temporary file is never created, so a failure leaves
    // no partial result behind.
    EXPECT_FALSE(exists(app.path() + "blocked.xml"));
    EXPECT_EQ("in the way", readBytes(app.path() + "plain file"));
}

TEST_F(ResultFileTest, LoadKeepsOrSetsTheQueryAsTheFileSays)
{
    window.currentQueryText = "old";
    std::string error;
    // currentQuery starts out null, so the checks below can tell whether a load parsed a query.
    window.currentQuery = nullptr;

    // No text: rows load, the query stays.
    window.loadResults(app.dir().write(
        "a.xml", "<search_result><search><Text/></search><result><Name>a</Name></result></search_result>"));
    EXPECT_EQ(1u, tableTexts(window).size());
    EXPECT_EQ("old", window.currentQueryText);

    // A text the parser rejects: rows load, the text is kept, no query for the preview.
    ModalWatch watch;
    window.loadResults(app.dir().write(
        "b.xml", "<search_result><search><Text>(cat</Text></search><result><Name>b</Name></result>"
                 "<result><Name>c</Name></result></search_result>"));
    EXPECT_EQ(2u, tableTexts(window).size());
    EXPECT_EQ("(cat", window.currentQueryText);
    // A text the parser rejects leaves currentQuery null but still replaces the text, and it
    // raises no warning; the check on watch at the end covers that.
    EXPECT_FALSE(window.currentQuery);

    // A query without rows: empty table, the query is taken.
    window.loadResults(app.dir().write("c.xml", "<search_result><search><Text>dog</Text></search></search_result>"));
    EXPECT_TRUE(tableTexts(window).empty());
    EXPECT_EQ("dog", window.currentQueryText);
    EXPECT_TRUE(window.currentQuery);
    EXPECT_TRUE(watch.seen.empty());
}

TEST_F(ResultFileTest, OpeningAFileThatIsNoResultFileWarnsAndChangesNothing)
{
    const struct {
        const char* name;
        // For a null entry no file is written, but its path is still offered to Open.
        const char* bytes;   // null: no such file
    } cases[] = {
        {"malformed.xml", "<search_result><search><Text>cat</Text></search><result>"},
        {"other root.xml", "<search_history><search><Text>cat</Text></search></search_history>"},
        {"notes.txt", "just some text"},
        {"empty.xml", ""},
        {"gone.xml", nullptr},
    };
    addRow({"a.txt", "100%", "/x/a.txt", "2024-01-02 00:00:00", "1.5 MB", "idx", "a <B>cat</B>"});
    addRow({"b.txt", "50%", "/x/b.txt", "2024-01-01 00:00:00", "2 Bytes", "idx", "b"});
    const auto before = tableTexts(window);
    std::string error;
    window.currentQueryText = "cat";
    window.currentQuery = parseQueryText("cat", error);
    // The pointer is kept so the check below shows that the same query object survives, not just
    // an equal text.
    const Lucene::QueryPtr query = window.currentQuery;
    window.ui->textBrowser->setPlainText("the document shown");

    ScopedFileChooser chooser;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = c.bytes ? app.dir().write(c.name, c.bytes) : app.path() + c.name;
        chooser.openAnswers << QString::fromStdString(path);
        ModalSeen warning;
        answerNextModal("OK", &warning);
        window.findChild<QAction*>("actionOpen")->trigger();
        EXPECT_TRUE(allModalsAnswered());
        EXPECT_EQ("QMessageBox", warning.className);
        EXPECT_EQ("Warning", warning.title);
        // Only the path is required in the warning text; the rest of its wording is not fixed
        // here.
        EXPECT_TRUE(warning.text.contains(QString::fromStdString(path))) << warning.text.toStdString();
        EXPECT_EQ(before, tableTexts(window));
        EXPECT_EQ("cat", window.currentQueryText);
        EXPECT_EQ(query, window.currentQuery);
        EXPECT_EQ("the document shown", window.ui->textBrowser->toPlainText());
    }
}

TEST_F(ResultFileTest, SaveAndOpenActionsUseTheChosenNames)
{
    addRow({"a", "1%", "/a", "d", "1 Bytes", "i", "f"});
    window.currentQueryText = "cat";
    ModalWatch watch;   // a save that works says nothing
    ScopedFileChooser chooser;
    // The chosen name is used exactly as given; no .xml suffix is added.
    chooser.saveAnswers << QString::fromStdString(app.path() + "my results");   // no suffix added
    window.findChild<QAction*>("actionSave")->trigger();
    EXPECT_EQ(1, chooser.saveCalls);
    ASSERT_TRUE(exists(app.path() + "my results"));

    // The save queue is empty now, so the chooser acts as if cancelled; saveCalls still counts the
    // request.
    window.findChild<QAction*>("actionSave")->trigger();   // cancelled: nothing written
    EXPECT_EQ(2, chooser.saveCalls);

    // The table is emptied first, so the rows seen later can only come from the load.
    window.ui->tableWidget->setRowCount(0);
    window.findChild<QAction*>("actionOpen")->trigger();   // cancelled: nothing changes
    EXPECT_TRUE(tableTexts(window).empty());
    chooser.openAnswers << QString::fromStdString(app.path() + "my results");
    window.findChild<QAction*>("actionOpen")->trigger();
    // openCalls counts the cancelled open as well as the one that loaded.
    EXPECT_EQ(2, chooser.openCalls);
    ASSERT_EQ(1u, tableTexts(window).size());
    EXPECT_EQ("/a", tableTexts(window)[0][2]);
    EXPECT_TRUE(watch.seen.empty());
}
