// The search: its visible rules, and runs over real indexes made by the core's update.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <system_error>
#include <thread>

#include <boost/filesystem.hpp>

#include <QAction>
#include <QCheckBox>
#include <QTableWidget>
#include <QTextBrowser>

#include <lucene++/Highlighter.h>
#include <lucene++/QueryScorer.h>
#include <lucene++/SimpleSpanFragmenter.h>

#include <libxml/parser.h>

#include "GUI/mainwindow.h"
#include "GUI/resultfile.h"
#include "GUI/search.h"
#include "core/fileutil.h"
#include "core/history.h"
#include "core/stdstr.h"
#include "core/wordanalyzer.h"
#include "core/xmlfile.h"
#include "tests/gui/indexfixture.h"
#include "ui_mainwindow.h"

using namespace Lucene;

// The percent is score divided by best, cut down to a whole number rather than rounded. For
// example, 1 of 3 gives 33% and 2 of 3 gives 66%, not 67%. A best of zero, or NaN on either side,
// gives 0%.
TEST(SearchRules, ScorePercent)
{
    const struct {
        double score, best;
        const char* text;
    } cases[] = {
        {2.0, 2.0, "100%"}, {1.5, 2.0, "75%"}, {1.0, 3.0, "33%"}, {2.0, 3.0, "66%"},
        {0.0, 2.0, "0%"},   {0.0, 0.0, "0%"},  {1.0, 0.0, "0%"},  {0.7, 0.7, "100%"},
        {1.0, NAN, "0%"},   {NAN, 1.0, "0%"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.text, scorePercent(c.score, c.best)) << c.score << " of " << c.best;
}

// After outer blanks are trimmed, the whole text must be a signed integer; anything else gives the
// default of 100. Negative values clamp to 0 and large values clamp to 100000, including ones that
// overflow an int.
TEST(SearchRules, MaxFileLimit)
{
    const struct {
        const char* text;
        int limit;
    } cases[] = {
        {"100", 100},  {"7", 7},           {" 12 ", 12},     {"0", 0},
        {"", 100},     {"abc", 100},       {"1.5", 100},     {"12abc", 100},
        {"-", 100},    {"-3", 0},          {"-99999999999", 0},
        {"100000", 100000}, {"100001", 100000}, {"99999999999999999999", 100000},
        {"+5", 5},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.limit, maxFileLimit(c.text)) << "'" << c.text << "'";
}

// Each replaced character becomes exactly one blank, so "\r\n" turns into two blanks and an escape
// sequence keeps its visible tail, as in " [1m". A truncated multibyte sequence at the end is left
// as it is.
TEST(SearchRules, CleanFragment)
{
    // Line breaks and every other character that XML 1.0 cannot hold become blanks; tab and
    // every other character stay as they are.
    const struct {
        std::string text, shown;
    } cases[] = {
        {"a\r\nb\nc\rd", "a  b c d"},
        {"<B>cat</B>\n", "<B>cat</B> "},
        {"", ""},
        {"page one\fpage two", "page one page two"},
        {"\x1b[1mbold\x1b[0m \x07\x0b\x1f", " [1mbold [0m    "},
        {std::string("nul\0here", 8), "nul here"},
        {"tab\tkept \x7f", "tab\tkept \x7f"},
        {"\xef\xbf\xbe and \xef\xbf\xbf", "  and  "},
        {"R\xc3\xa9sum\xc3\xa9 \xef\xbf\xbd \xe2\x82\xac \xf0\x9f\x90\x88", "R\xc3\xa9sum\xc3\xa9 \xef\xbf\xbd \xe2\x82\xac \xf0\x9f\x90\x88"},
        {"cut \xef\xbf", "cut \xef\xbf"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.shown, cleanFragment(c.text)) << c.text;
}

// The parser's grammar never reaches the user: every rejected text is told in words, with
// where the parser stopped and what to look for.
TEST(SearchRules, RejectedQueriesAreToldInTheUsersWords)
{
    // This hint closes every message about a position; the wildcard case ends with its own
    // sentence instead.
    const std::string hint =
        "Look for a bracket or quote that is not closed, or for AND, OR or NOT with no word "
        "beside it.";
    const auto unread = [&](const std::string& where, const std::string& text) {
        return "The query could not be read" + where + ":\n" + text + "\n" + hint;
    };
    // Columns are counted from 1 and show where the parser stopped, often just past the end. For
    // example, "(lazy" reports column 5. The line is named only when it is not the first, and a
    // position written inside quotes in the query is not taken for the parser's own.
    const struct {
        std::string text;
        std::string warning;
    } cases[] = {
        {"   ", "The query holds nothing to search for."},
        {" \t\r\n\xe3\x80\x80", "The query holds nothing to search for."},
        {"(lazy", unread(" near column 5", "(lazy")},
        {"cat AND (dog", unread(" near column 12", "cat AND (dog")},
        {"lazy)", unread(" near column 5", "lazy)")},
        {"\"lazy", unread(" near column 5", "\"lazy")},
        {"\"a\" \"b", unread(" near column 6", "\"a\" \"b")},
        {"NOT", unread(" near column 3", "NOT")},
        {"AND", unread(" near column 1", "AND")},
        {"AND lazy", unread(" near column 1", "AND lazy")},
        {"lazy OR", unread(" near column 7", "lazy OR")},
        {"cat OR OR dog", unread(" near column 8", "cat OR OR dog")},
        {"cat AND\n", unread(" near column 7", "cat AND\n")},
        {"cat\n(dog", unread(" near line 2, column 4", "cat\n(dog")},
        {"cat\ndog\nOR OR", unread(" near line 3, column 4", "cat\ndog\nOR OR")},
        {"\xc3\xa4 (\xc3\xb6", unread(" near column 4", "\xc3\xa4 (\xc3\xb6")},
        // Columns count characters, those above U+FFFF too.
        {"\xf0\x9f\x98\x80 (\xf0\x9f\x98\x80", unread(" near column 4", "\xf0\x9f\x98\x80 (\xf0\x9f\x98\x80")},
        {"x\xf0\x9f\x98\x80y)", unread(" near column 4", "x\xf0\x9f\x98\x80y)")},
        {"\xf0\xa0\x80\x80\n\xf0\xa0\x80\x80 OR OR", unread(" near line 2, column 6", "\xf0\xa0\x80\x80\n\xf0\xa0\x80\x80 OR OR")},
        {"lazy^", unread(" near column 5", "lazy^")},
        {"\"at line 9, column 99\" OR OR", unread(" near column 27", "\"at line 9, column 99\" OR OR")},
        {"*foo", "The query could not be read:\n*foo\nA word cannot begin with * or ?."},
        {"cat te?t ?est", "The query could not be read:\ncat te?t ?est\nA word cannot begin with * or ?."},
        {"foo~2.5", unread("", "foo~2.5")},
    };
    for (const auto& c : cases) {
        std::string error;
        EXPECT_FALSE(parseQueryText(c.text, error)) << c.text;
        EXPECT_EQ(c.warning, error) << c.text;
        // None of the parser's own wording may leak into the message.
        for (const char* internal : {"Cannot parse", "Encountered", "Was expecting", "<EOF>", "<AND>"})
            EXPECT_EQ(std::string::npos, error.find(internal)) << c.text;
    }
    // A message of another form still names the query and what to look for.
    EXPECT_EQ(unread("", "cat"), queryErrorText("cat", "something else went wrong"));
    EXPECT_EQ(unread(" near column 3", "cat"),
              queryErrorText("cat", "Cannot parse 'cat': Encountered \"<EOF>\" at line 1, column 3."));

    std::string error;
    EXPECT_TRUE(parseQueryText("cat AND dog", error));
    // A stop word alone still parses, and the search then finds nothing.
    EXPECT_TRUE(parseQueryText("the", error));   // a stop word alone finds nothing
}

namespace {

// Some made-up words, so that every document has its own length and score.
std::string filler(int words, const char* word = "lorem")
{
    // Each word is followed by a blank; for example, filler(3) is three copies of "lorem ", 18
    // characters.
    std::string text;
    for (int i = 0; i < words; ++i)
        text += std::string(word) + " ";
    return text;
}

class SearchTest : public ::testing::Test {
protected:
    GuiAppDir app;
    IndexFixture fixture;
    MainWindow window;

    std::vector<std::vector<std::string>> rows() const { return tableTexts(window); }
    // Entries run newest first: the tests read the latest search at index 0.
    std::deque<HistoryRecord> history() const { return CHistory::getInstance()->getEntries(); }
    // Each history entry's rows are stored as history/<id>.xml under the app folder.
    std::string resultFile(const HistoryRecord& entry) const
    {
        return app.path() + "history/" + entry.id + ".xml";
    }
};

// The scores the library gives for the query in one index, best first, by path.
std::map<std::string, double> libraryScores(const std::string& dir, const std::string& query)
{
    std::map<std::string, double> scores;
    // The index is opened read-only, up to 1000 hits are taken, and the scores are keyed by the
    // stored path field. The reader is closed before returning.
    IndexReaderPtr reader = IndexReader::open(FSDirectory::open(utf8ToWide(dir)), true);
    IndexSearcherPtr searcher = newLucene<IndexSearcher>(reader);
    std::string error;
    TopDocsPtr top = searcher->search(parseQueryText(query, error), 1000);
    for (const ScoreDocPtr& hit : top->scoreDocs)
        scores[wideToUtf8(searcher->doc(hit->doc)->get(L"path"))] = hit->score;
    reader->close();
    return scores;
}

// Whether libxml2, with no recovery, takes the file as well-formed XML; its message when not.
// The file is handed over in memory: the program lets libxml2 load nothing by name.
bool strictlyWellFormed(const std::string& path, std::string& message)
{
    const std::string text = readBytes(path);
    xmlParserCtxtPtr context = xmlNewParserCtxt();
    // The options forbid network access and silence libxml2's own error and warning output, so the
    // only report is the message returned here.
    xmlDocPtr doc = xmlCtxtReadMemory(context, text.data(), int(text.size()), path.c_str(), nullptr,
                                      XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
    // Both a document and the context's wellFormed flag must be present. Without a recovery
    // option, a document may still be missing or flagged as not well formed.
    const bool wellFormed = doc && context->wellFormed;
    message = context->lastError.message ? context->lastError.message : "";
    xmlFreeDoc(doc);
    xmlFreeParserCtxt(context);
    return wellFormed;
}

} // namespace

TEST_F(SearchTest, RowsOfTwoIndexesScoredAgainstTheBestOfBoth)
{
    fixture.makeIndex("alpha", {{"one.txt", "cat " + filler(3)}, {"two.txt", "cat cat " + filler(40)},
                                {"none.txt", filler(5)}});
    fixture.makeIndex("beta", {{"Three.txt", "cat\r\ndog " + filler(10)}});
    window.runSearch({"alpha", "beta"}, "cat");

    // The best score is taken over the hits of both indexes, because each percent is measured
    // against that shared best.
    std::map<std::string, double> scores = libraryScores(fixture.indexDir("alpha"), "cat");
    const auto beta = libraryScores(fixture.indexDir("beta"), "cat");
    scores.insert(beta.begin(), beta.end());
    double best = 0;
    for (const auto& s : scores)
        best = std::max(best, s.second);

    // Row columns are: 0 name, 1 score, 2 path, 3 file time, 4 size, 5 index, 6 fragment.
    const auto table = rows();
    ASSERT_EQ(3u, table.size());
    // alpha's hits first, in score order, then beta's.
    EXPECT_EQ("alpha", table[0][5]);
    EXPECT_EQ("alpha", table[1][5]);
    EXPECT_EQ("beta", table[2][5]);
    EXPECT_GE(scores[table[0][2]], scores[table[1][2]]);
    for (const auto& row : table) {
        ASSERT_EQ(1u, scores.count(row[2])) << row[2];
        EXPECT_EQ(fileNameOf(row[2]), row[0]);
        EXPECT_EQ(scorePercent(scores[row[2]], best), row[1]) << row[2];
        EXPECT_EQ(fileTimeString(utf8ToWide(row[2])), row[3]);
        EXPECT_NE(std::string::npos, row[6].find("<B>cat</B>")) << row[6];
    }
    EXPECT_EQ("Three.txt", table[2][0]);   // letter case kept
    EXPECT_EQ(fixture.sourcePath("beta", "Three.txt"), table[2][2]);
    // The CRLF becomes two blanks and the hit is tagged. "<B>cat</B>  dog " is 16 characters, plus
    // 30 of filler, so 46 characters are compared.
    EXPECT_EQ("<B>cat</B>  dog " + filler(10).substr(0, 30), table[2][6].substr(0, 46));
    // The size is that of the raw text bytes, counting both characters of the CRLF.
    EXPECT_EQ(formatSize(int64_t(("cat\r\ndog " + filler(10)).size())), table[2][4]);
    EXPECT_TRUE(std::find_if(table.begin(), table.end(), [](const auto& r) { return r[1] == "100%"; }) !=
                table.end());
    EXPECT_EQ("cat", window.currentQueryText);
    ASSERT_TRUE(window.currentQuery);

    // The search is recorded with its rows.
    const auto entries = history();
    ASSERT_EQ(1u, entries.size());
    EXPECT_EQ("cat", entries[0].search);
    // files holds the number of rows as text; the first search gets ID1.
    EXPECT_EQ("3", entries[0].files);
    EXPECT_EQ("ID1", entries[0].id);
    const ResultFile file = readResultFile(resultFile(entries[0]));
    ASSERT_TRUE(file.loaded);
    EXPECT_EQ("cat", file.queryText);
    ASSERT_EQ(3u, file.rows.size());
    for (size_t r = 0; r < 3; ++r) {
        EXPECT_EQ(table[r][1], file.rows[r].score);
        EXPECT_EQ(table[r][6], file.rows[r].fragment);
    }
}

TEST_F(SearchTest, TakesAtMostTheLimitFromEachIndex)
{
    std::map<std::string, std::string> files;
    for (int i = 0; i < 250; ++i)
        files["f" + std::to_string(i) + ".txt"] = "match " + filler(i % 17);
    fixture.makeIndex("many", files);
    window.runSearch({"many"}, "match");
    // With no limit set, at most 100 hits are taken.
    EXPECT_EQ(100u, rows().size());
    EXPECT_EQ("100", history()[0].files);

    // "lots" is not a number, so the default of 100 applies. 9999999999 clamps to 100000, which is
    // above 250, so every file shows.
    for (const auto& c : std::vector<std::pair<std::string, size_t>>{
             {"0", 0}, {"-3", 0}, {"7", 7}, {"lots", 100}, {"9999999999", 250}}) {
        setMaxFile(c.first);
        window.runSearch({"many"}, "match");
        EXPECT_EQ(c.second, rows().size()) << c.first;
        EXPECT_EQ(std::to_string(c.second), history()[0].files) << c.first;
    }
}

TEST_F(SearchTest, NoIndexTickedStillRecordsTheSearch)
{
    fixture.makeIndex("alpha", {{"one.txt", "cat"}});
    window.runSearch({"alpha"}, "cat");
    ASSERT_EQ(1u, rows().size());
    window.ui->textBrowser->setPlainText("old preview");

    // An empty index list still clears the rows and the preview and records the search with "0"
    // files. Its result file reloads as no rows but with the query.
    window.runSearch({}, "dog");
    EXPECT_TRUE(rows().empty());
    EXPECT_TRUE(window.ui->textBrowser->toPlainText().isEmpty());
    ASSERT_EQ(2u, history().size());
    EXPECT_EQ("0", history()[0].files);
    EXPECT_EQ("dog", history()[0].search);

    window.loadResults(resultFile(history()[0]));
    EXPECT_TRUE(rows().empty());
    EXPECT_EQ("dog", window.currentQueryText);
}

TEST_F(SearchTest, FragmentsAroundLateTermsEmptyTextsAndLineBreaks)
{
    const std::string late = filler(30, "early") + "needle " + filler(30, "after");
    fixture.makeIndex("alpha", {{"late.txt", late}, {"empty.txt", ""},
                                {"lines.txt", "one\r\ntwo needle\nthree\rfour"}});
    window.runSearch({"alpha"}, "needle");
    auto table = rows();
    ASSERT_EQ(2u, table.size());
    std::map<std::string, std::string> fragments;
    for (const auto& row : table)
        fragments[row[0]] = row[6];
    // The fragment is built around a term that comes 30 words in, not from the start of the text,
    // and stays short.
    EXPECT_NE(std::string::npos, fragments["late.txt"].find("<B>needle</B>"));
    EXPECT_LT(fragments["late.txt"].size(), 120u);
    EXPECT_EQ("one  two <B>needle</B> three four", fragments["lines.txt"]);

    // A query on the size field finds the empty file, which has no text to highlight.
    window.runSearch({"alpha"}, "size:0*");
    table = rows();
    ASSERT_EQ(1u, table.size());
    EXPECT_EQ("empty.txt", table[0][0]);
    EXPECT_EQ("", table[0][6]);
    EXPECT_EQ("100%", table[0][1]);
}

// A PDF's form feed between its pages and the control codes of a terminal log reach the
// fragment as blanks, so that the history's result file and a saved one are XML that a strict
// reader takes, and open again as the rows the window showed.
TEST_F(SearchTest, ControlCodesInTheTextLeaveResultFilesThatAStrictXmlReaderTakes)
{
    const std::string pdf =
        readBytes(std::string(QUILLORN_SOURCE_DIR) + "/tests/data/extract/twopage.pdf");
    ASSERT_FALSE(pdf.empty());
    fixture.makeIndex("alpha", {{"twopage.pdf", pdf},
                                {"terminal.log.txt", "build mango\x1b[1m done\x07 \x0bnext\n"}});
    // The real Search dialog is driven through the modal hook: only alpha is ticked, mango is
    // typed, and Search is pressed.
    onNextModal([](QWidget* search) {
        for (QCheckBox* box : search->findChildren<QCheckBox*>())
            box->setChecked(box->text() == "alpha");
        setWidgetText(search, "textEdit", "mango");
        clickButton(search, "pushButtonSearch");
    });
    window.ui->action_Search->trigger();
    ASSERT_TRUE(allModalsAnswered());
    const auto shown = rows();
    ASSERT_EQ(2u, shown.size());
    std::map<std::string, std::string> fragments;
    for (const auto& row : shown)
        fragments[row[0]] = row[6];
    // The form feed between pages and each terminal control code (ESC, BEL, vertical tab, newline)
    // each become one blank.
    EXPECT_EQ("Firstpage lemon <B>mango</B>   Secondpage olive papaya   ", fragments["twopage.pdf"]);
    EXPECT_EQ("build <B>mango</B> [1m done   next ", fragments["terminal.log.txt"]);

    std::string message;
    const std::string historyFile = resultFile(history()[0]);
    EXPECT_TRUE(strictlyWellFormed(historyFile, message)) << message;
    ScopedFileChooser chooser;
    const std::string saved = app.path() + "saved.xml";
    chooser.saveAnswers << QString::fromStdString(saved);
    window.ui->actionSave->trigger();
    EXPECT_TRUE(strictlyWellFormed(saved, message)) << message;

    // Each round first runs a different search, so the rows seen after Open can only come from the
    // file.
    for (const std::string& file : {historyFile, saved}) {
        window.runSearch({"alpha"}, "lemon");
        chooser.openAnswers << QString::fromStdString(file);
        window.ui->actionOpen->trigger();
        EXPECT_EQ(shown, rows()) << file;
        EXPECT_EQ("mango", window.currentQueryText);
    }
}

TEST_F(SearchTest, ManyHitsGiveTheFragmentsOfOneAfterTheOther)
{
    // The fragments are built on several threads; each must be the one the hit's own
    // highlighting gives.
    std::map<std::string, std::string> files;
    // Sixty hits, each with its own length and number, are enough to build the fragments on more
    // than one thread. Each row is checked against bestFragment run alone on that file's text,
    // then cleaned the same way.
    for (int i = 0; i < 60; ++i)
        files["f" + std::to_string(i) + ".txt"] =
            filler(i * 7, "pad") + "key " +
            std::to_string(i) + " " + filler(i % 5);
    fixture.makeIndex("many", files);
    window.runSearch({"many"}, "key");
    const auto table = rows();
    ASSERT_EQ(60u, table.size());
    std::string error;
    QueryPtr query = parseQueryText("key", error);
    for (const auto& row : table) {
        const std::wstring text = utf8ToWide(readBytes(row[2]));
        EXPECT_EQ(cleanFragment(wideToUtf8(bestFragment(query, text))), row[6]) << row[2];
    }
}

namespace {

// The thread starts the system allows before it refuses every further one, and how many
// collectHits asked for.
int gThreadStartsAllowed = 0;
int gThreadStartsAsked = 0;

// Every request is counted. Past the allowed number, the starter throws the system_error that a
// refused std::thread start would give.
std::thread refuseThreadsBeyondTheAllowed(std::function<void()> body)
{
    if (++gThreadStartsAsked > gThreadStartsAllowed)
        throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again),
                                "thread refused");
    return std::thread(std::move(body));
}

// The starter is installed on construction and reset with nullptr in the destructor, so a failed
// assertion inside the scope still restores the default.
struct RefusedThreads {
    explicit RefusedThreads(int allowed)
    {
        gThreadStartsAllowed = allowed;
        gThreadStartsAsked = 0;
        setFragmentThreadStarterForTesting(refuseThreadsBeyondTheAllowed);
    }
    ~RefusedThreads() { setFragmentThreadStarterForTesting(nullptr); }
};

} // namespace

TEST_F(SearchTest, RefusedThreadsStillGiveEveryHitAndFragment)
{
    std::map<std::string, std::string> files;
    for (int i = 0; i < 40; ++i)
        files["f" + std::to_string(i) + ".txt"] =
            filler(i * 5, "pad") + "key " + std::to_string(i) + " " + filler(i % 4);
    fixture.makeIndex("many", files);
    std::string error;
    const QueryPtr query = parseQueryText("key", error);
    IndexReaderPtr reader =
        IndexReader::open(FSDirectory::open(utf8ToWide(fixture.indexDir("many"))), true);
    IndexSearcherPtr searcher = newLucene<IndexSearcher>(reader);
    // This run, with 1 as the last argument, is the reference the refused runs must match hit for
    // hit.
    const std::vector<SearchHit> alone = collectHits(searcher, query, "key", 100, 1);
    ASSERT_EQ(40u, alone.size());

    // Refused at the first thread, after the first one, and after a few.
    for (int allowed : {0, 1, 3}) {
        SCOPED_TRACE(allowed);
        std::vector<SearchHit> hits;
        {
            RefusedThreads refused(allowed);
            hits = collectHits(searcher, query, "key", 100, 8);
            // After the allowed starts, the next request is refused and no further request
            // follows, hence allowed + 1.
            EXPECT_EQ(allowed + 1, gThreadStartsAsked);   // it stops asking at the first refusal
        }
        ASSERT_EQ(alone.size(), hits.size());
        for (size_t i = 0; i < hits.size(); ++i) {
            EXPECT_EQ(alone[i].path, hits[i].path) << i;
            EXPECT_EQ(alone[i].score, hits[i].score) << i;
            EXPECT_EQ(alone[i].fragment, hits[i].fragment) << i;
            // Every hit must be marked shown, even those whose fragment was meant for a refused
            // thread.
            EXPECT_TRUE(hits[i].shown) << i;
        }
    }
    reader->close();

    // Through the window, the rows are those of a search the system let have every thread.
    window.runSearch({"many"}, "key");
    // The reference rows come from a run with no refusals.
    const auto expected = rows();
    {
        RefusedThreads refused(1);
        ModalWatch watch;
        window.runSearch({"many"}, "key");
        // A refused thread raises no warning; the rows simply come out the same.
        EXPECT_TRUE(watch.seen.empty());
    }
    EXPECT_EQ(expected, rows());
}

TEST_F(SearchTest, BestScoreZeroShowsZeroPercent)
{
    fixture.makeIndex("alpha", {{"one.txt", "cat"}, {"two.txt", "cat cat dog"}});
    // A boost of 0 makes every score, and so the best, zero; scorePercent then gives 0% for all
    // rows.
    window.runSearch({"alpha"}, "cat^0");
    const auto table = rows();
    ASSERT_EQ(2u, table.size());
    for (const auto& row : table)
        EXPECT_EQ("0%", row[1]);
}

TEST_F(SearchTest, IndexesThatCannotBeOpenedAreNamedAndTheOthersStay)
{
    fixture.makeIndex("good", {{"one.txt", "cat"}});
    fixture.makeIndex("missing", {{"one.txt", "cat"}});
    fixture.makeIndex("damaged", {{"one.txt", "cat"}});
    // One index is removed outright, and every file of another is overwritten with garbage.
    removeTree(fixture.indexDir("missing"));
    // Every file of the damaged index is garbled.
    for (const auto& entry : boost::filesystem::directory_iterator(fixture.indexDir("damaged")))
        fixture.store.write("damaged/" + entry.path().filename().string(), "garbage");

    ModalWatch watch;
    // The warnings follow the order of the index list, and each starts with the index name. The
    // good index's hit is still 100%, because the best is taken only over indexes that opened.
    window.runSearch({"missing", "good", "damaged"}, "cat");
    const auto table = rows();
    ASSERT_EQ(1u, table.size());
    EXPECT_EQ("good", table[0][5]);
    EXPECT_EQ("100%", table[0][1]);
    ASSERT_EQ(2, watch.seen.size());
    EXPECT_EQ("Warning", watch.seen[0].title);
    EXPECT_TRUE(watch.seen[0].text.startsWith("missing: ")) << watch.seen[0].text.toStdString();
    EXPECT_EQ("Warning", watch.seen[1].title);
    EXPECT_TRUE(watch.seen[1].text.startsWith("damaged: ")) << watch.seen[1].text.toStdString();
    // The damaged index's message carries a reason beyond its name prefix.
    EXPECT_GT(watch.seen[1].text.size(), 10);
    EXPECT_EQ("1", history()[0].files);
}

TEST_F(SearchTest, RejectedQueryWarnsAndSearchesNothing)
{
    fixture.makeIndex("alpha", {{"one.txt", "cat"}});
    // A search that works runs first, so each rejected query can be seen to leave its rows, its
    // history and its query text untouched.
    window.runSearch({"alpha"}, "cat");
    const char* hint =
        "Look for a bracket or quote that is not closed, or for AND, OR or NOT with no word beside it.";
    const struct {
        const char* text;
        QString warning;
    } cases[] = {
        {"   ", "The query holds nothing to search for."},
        {"(cat", QString("The query could not be read near column 4:\n(cat\n") + hint},
        {"\"cat", QString("The query could not be read near column 4:\n\"cat\n") + hint},
        {"NOT", QString("The query could not be read near column 3:\nNOT\n") + hint},
    };
    for (const auto& c : cases) {
        const char* text = c.text;
        ModalWatch watch;
        window.runSearch({"alpha"}, text);
        ASSERT_EQ(1, watch.seen.size()) << text;
        EXPECT_EQ("Warning", watch.seen[0].title);
        EXPECT_EQ(c.warning, watch.seen[0].text) << text;
        EXPECT_EQ(1u, history().size()) << text;
        EXPECT_EQ(1u, rows().size()) << text;
        EXPECT_EQ("cat", window.currentQueryText);
    }
}

TEST_F(SearchTest, AHistoryResultFileThatCannotBeWrittenIsNamedOnce)
{
    fixture.makeIndex("alpha", {{"one.txt", "cat"}});
    // A folder where the search's result file goes.
    const std::string name =
        "history/ID" + std::to_string(CHistory::getInstance()->currentID + 1) + ".xml";
    const std::string file = app.path() + name;
    app.dir().write(name + "/.keep", "");
    ModalWatch watch;
    window.runSearch({"alpha"}, "cat");
    ASSERT_EQ(1, watch.seen.size());
    EXPECT_EQ("Warning", watch.seen[0].title);
    EXPECT_EQ("The file " + QString::fromStdString(file) + " could not be saved!",
              watch.seen[0].text);
    EXPECT_EQ(1u, rows().size());
    ASSERT_EQ(1u, history().size());
    // The entry is still recorded and points at the path that could not be written.
    EXPECT_EQ(file, resultFile(history()[0]));

    // The next search writes its own file and says nothing.
    window.runSearch({"alpha"}, "cat");
    EXPECT_EQ(1, watch.seen.size());
    EXPECT_TRUE(exists(resultFile(history()[0])));
}

TEST_F(SearchTest, AHistoryThatCannotBeSavedWarnsOnceBesideTheRows)
{
    fixture.makeIndex("alpha", {{"one.txt", "cat"}});
    // A folder in the way of the save's temporary file: "history.xml" cannot be written.
    const std::string blocker = app.path() + "history.xml" + kXmlTempSuffix;
    // The history is saved through a temporary file with kXmlTempSuffix, so a folder at that name
    // blocks the save.
    app.dir().write("history.xml" + std::string(kXmlTempSuffix) + "/.keep", "");
    ModalWatch watch;
    window.runSearch({"alpha"}, "cat");
    ASSERT_EQ(1, watch.seen.size());
    EXPECT_EQ("Warning", watch.seen[0].title);
    EXPECT_EQ("The search history could not be saved!", watch.seen[0].text);
    EXPECT_EQ(1u, rows().size());
    EXPECT_EQ(1u, history().size());

    // Once the history can be written again, the next search saves both entries and says
    // nothing.
    boost::filesystem::remove_all(blocker);
    window.runSearch({"alpha"}, "cat");
    EXPECT_EQ(1, watch.seen.size());
    // A newly built CHistory sees both entries, including the one whose first save failed.
    EXPECT_EQ(2u, CHistory().getEntries().size());
}

TEST_F(SearchTest, BlockedHistoryFolderWarnsOnceAndKeepsTheRows)
{
    fixture.makeIndex("alpha", {{"one.txt", "cat"}});
    // A plain file named history stops the folder from being made; the warning must carry the
    // system's reason, and the file must stay untouched.
    app.dir().write("history", "a file in the way");
    ModalWatch watch;
    window.runSearch({"alpha"}, "cat");
    ASSERT_EQ(1, watch.seen.size());
    EXPECT_EQ("Warning", watch.seen[0].title);
    // The system's reason in words, without the file-system library's own text.
    EXPECT_EQ("The folder " + QString::fromStdString(app.path()) +
                  "history cannot be created: File exists",
              watch.seen[0].text);
    EXPECT_FALSE(watch.seen[0].text.contains("boost::"));
    EXPECT_EQ(1u, rows().size());
    EXPECT_EQ(1u, history().size());
    EXPECT_EQ("a file in the way", readBytes(app.path() + "history"));
}

namespace {

// The library's own highlighter with the search's settings: the yardstick of bestFragment.
String libraryFragment(const QueryPtr& query, const String& text)
{
    AnalyzerPtr analyzer = newWordAnalyzer();
    QueryScorerPtr scorer = newLucene<QueryScorer>(query, L"contents");
    HighlighterPtr highlighter = newLucene<Highlighter>(scorer);
    // The analysed length is raised to the largest int, so hits far into a long text can still be
    // highlighted. The fragmenter aims at 50 characters.
    highlighter->setMaxDocCharsToAnalyze(2147483647);
    highlighter->setTextFragmenter(newLucene<SimpleSpanFragmenter>(scorer, 50));
    return highlighter->getBestFragment(analyzer->tokenStream(L"contents", newLucene<StringReader>(text)), text);
}

} // namespace

TEST(SearchRules, FragmentIsTheLibrarysHighlighterFragment)
{
    static const wchar_t* const kWords[] = {L"cat", L"dog", L"bird", L"the", L"a", L"fish", L"cats",
                                            L"Dog", L"x1", L"caf\u00e9", L"\u65e5\u672c", L"tree"};
    static const wchar_t* const kGaps[] = {L" ", L"  ", L"\r\n", L"\n", L", ", L". ", L" <", L"> ", L" & "};
    const char* queries[] = {"cat", "cat OR dog", "cat AND dog", "\"cat dog\"", "cat*", "dog NOT bird",
                             "fish^3 OR cat", "\"the cat\"~2", "tree OR bird OR fish", "nothing"};
    // A fixed seed makes all 300 texts the same on every run, so a mismatch can be reproduced.
    uint32_t state = 12345;
    // The shift drops the low bits, which repeat on a short cycle in a generator of this form.
    auto next = [&state] { return (state = state * 1664525u + 1013904223u) >> 8; };
    int compared = 0, withFragment = 0;
    for (int round = 0; round < 300; ++round) {
        String text;
        const int words = int(next() % 400);
        for (int w = 0; w < words; ++w) {
            text += kWords[next() % 12];
            text += kGaps[next() % 9];
        }
        std::string error;
        QueryPtr query = parseQueryText(queries[round % 10], error);
        ASSERT_TRUE(query);
        const String expected = libraryFragment(query, text);
        EXPECT_EQ(expected, bestFragment(query, text)) << queries[round % 10] << " over " << wideToUtf8(text);
        ++compared;
        withFragment += !expected.empty();
    }
    // More than half the rounds must give a non-empty fragment, so the test does not pass on
    // empty-against-empty comparisons alone.
    EXPECT_GT(withFragment, compared / 2);
}
