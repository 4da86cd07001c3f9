// The preview: its markup rules, and the current row's document shown through the window.
#include <gtest/gtest.h>

#include <QScrollBar>
#include <QTableWidget>
#include <QTest>
#include <QTextBrowser>
#include <QTextCursor>

#include "GUI/mainwindow.h"
#include "GUI/preview.h"
#include "GUI/search.h"
#include "core/fileutil.h"
#include "core/stdstr.h"
#include "tests/gui/indexfixture.h"
#include "ui_mainwindow.h"

using namespace Lucene;

TEST(PreviewRules, ShownTextAndBoldTerms)
{
    using Bold = std::vector<std::pair<int, int>>;
    // Each case pairs markup as the highlighter writes it with the text the preview must show and
    // the bold spans as (start, length) in UTF-16 units of that shown text; in "a b <B>cat</B>
    // <B>cat</B>" the tags drop out and leave "cat" at 4 and at 8, three units each.
    const struct {
        const wchar_t* highlighted;
        const char16_t* text;
        Bold bold;
    } cases[] = {
        {L"a\r\nb\rc\nd", u"a\nb\nc\nd", {}},   // every kind of line break is one
        {L"\r\n\r\n\n\r", u"\n\n\n\n", {}},
        {L"a   b\tc", u"a   b\tc", {}},
        {L"&amp;lt; &lt;b&gt; &quot;", u"&lt; <b> \"", {}},
        {L"&#233;&#128512;x &#; &x", u"\u00e9\U0001F600x &#; &x", {}},
        {L"<B>cat</B>", u"cat", {{0, 3}}},
        {L"a b <B>cat</B> <B>cat</B>", u"a b cat cat", {{4, 3}, {8, 3}}},
        {L"a\r\nb <B>cat</B>", u"a\nb cat", {{4, 3}}},
        {L"&lt;&amp;&gt; <B>x</B>", u"<&> x", {{4, 1}}},
        {L"&#128512; <B>x</B>", u"\U0001F600 x", {{3, 1}}},   // two units beyond the first plane
        {L"<B>&#233;t&#233;</B>", u"\u00e9t\u00e9", {{0, 3}}},
        {L"", u"", {}},
    };
    for (const auto& c : cases) {
        // previewText turns markup back into plain text: one level of escapes is undone, the bold
        // tags become spans, and CR LF, a lone CR or a lone LF each becomes one LF.
        const PreviewText shown = previewText(c.highlighted);
        EXPECT_EQ(std::u16string(c.text), shown.text) << c.highlighted;
        EXPECT_EQ(c.bold, shown.bold) << c.highlighted;
    }
}

// highlightWholeText escapes the source text once and wraps each matching term in bold tags, so a
// literal "&lt;" in the document becomes "&amp;lt;" and reads back as "&lt;".
TEST(PreviewRules, HighlightEscapesTheTextOnce)
{
    std::string error;
    QueryPtr query = parseQueryText("cat", error);
    EXPECT_EQ(L"&amp;lt; &lt;b&gt; <B>cat</B> &gt; &amp;", highlightWholeText(query, L"&lt; <b> cat > &"));
    // No term, or no query: the whole text, without bold.
    EXPECT_EQ(L"dog &amp; bird", highlightWholeText(query, L"dog & bird"));
    // A null query still escapes the text, but it marks nothing bold.
    EXPECT_EQ(L"a &lt;cat&gt;", highlightWholeText(QueryPtr(), L"a <cat>"));
    EXPECT_EQ(L"", highlightWholeText(query, L""));
}

TEST(PreviewRules, OneWalkShowsWhatTheLibrarysHighlighterGives)
{
    // The preview's own walk against the library's Highlighter and the markup rules: the same
    // text, the same bold terms, for texts that hold every character the markup treats apart.
    std::string error;
    // The texts reach past plain ASCII with accented, CJK and beyond-the-first-plane characters,
    // and the last two hold values outside Unicode: one past the last code point, a negative
    // value, a lone high surrogate and a huge number.
    const struct {
        const char* query;
        std::wstring text;
    } cases[] = {
        {"cat", L"a cat\r\nb\rcat\n\r\n"},
        {"cat", L"\rcat\r\ncat\r"},
        {"cat", L"&lt; <b> cat > & \"cat\" '"},
        {"caf\u00e9", L"Caf\u00e9 \U0001F600 caf\u00e9\u00e9 \u65e5\u672c cafe"},
        {"cat", L"no such word <here>"},
        {"cat", L""},
        {"cat", L"cat"},
        {"\"black cat\"", L"a black cat, a black dog, a cat black"},
        {"ca*", L"cat car dog cab"},
        {"cat NOT dog", L"cat and dog"},
        {"cat", std::wstring(1, wchar_t(0x110000)).append(L" cat ").append(1, wchar_t(-5)).append(1, wchar_t(0xD800))},
        {"cat", std::wstring(L"cat ").append(1, wchar_t(123456789)).append(L" x")},
    };
    for (const auto& c : cases) {
        const QueryPtr query = parseQueryText(c.query, error);
        // Every query here must parse, or the comparison below would run against a null query.
        ASSERT_TRUE(query) << c.query;
        const PreviewText expected = previewText(highlightWholeText(query, c.text));
        const PreviewText shown = highlightedPreview(query, c.text);
        EXPECT_EQ(expected.text, shown.text) << c.query << " over " << wideToUtf8(c.text);
        EXPECT_EQ(expected.bold, shown.bold) << c.query << " over " << wideToUtf8(c.text);
    }
    // A term that scores while the text as a whole scores below zero: nothing is bold.
    BooleanQueryPtr mixed = newLucene<BooleanQuery>();
    TermQueryPtr below = newLucene<TermQuery>(newLucene<Term>(L"contents", L"cat"));
    // The negative boost pulls the score of any text that holds "cat" below zero, even though
    // "cat" itself matches.
    below->setBoost(-3);
    mixed->add(below, BooleanClause::SHOULD);
    mixed->add(newLucene<TermQuery>(newLucene<Term>(L"contents", L"dog")), BooleanClause::SHOULD);
    const PreviewText belowZero = highlightedPreview(mixed, L"cat dog\r\ncat");
    EXPECT_EQ(previewText(highlightWholeText(mixed, L"cat dog\r\ncat")).text, belowZero.text);
    EXPECT_EQ(u"cat dog\ncat", belowZero.text);
    EXPECT_TRUE(belowZero.bold.empty());
    // With no "cat" in the text, only the "dog" clause scores, and "dog" at offset 5 of "bird dog"
    // is bold.
    EXPECT_EQ((std::vector<std::pair<int, int>>{{5, 3}}), highlightedPreview(mixed, L"bird dog").bold);

    // Without a query the whole text shows, without bold.
    const PreviewText plain = highlightedPreview(QueryPtr(), L"a <cat>\r\n&amp;");
    EXPECT_EQ(u"a <cat>\n&amp;", plain.text);
    EXPECT_TRUE(plain.bold.empty());

    static const wchar_t* const kWords[] = {L"cat", L"dog", L"bird", L"the", L"a", L"fish", L"cats",
                                            L"Dog", L"x1", L"caf\u00e9", L"\u65e5\u672c", L"tree"};
    static const wchar_t* const kGaps[] = {L" ", L"  ", L"\r\n", L"\n", L"\r", L", ", L" <", L"> ",
                                           L" & ", L"\t", L"&#65;", L"\"", L"\r\r\n"};
    const char* queries[] = {"cat", "cat OR dog", "cat AND dog", "\"cat dog\"", "cat*", "dog NOT bird",
                             "fish^3 OR cat", "\"the cat\"~2", "tree OR bird OR fish", "nothing"};
    uint32_t state = 777;
    // A linear congruential step modulo 2^32 through unsigned wraparound, with the low 8 bits
    // shifted away; the fixed seed 777 makes every run build the same 200 texts.
    auto next = [&state] { return (state = state * 1664525u + 1013904223u) >> 8; };
    int withBold = 0;
    for (int round = 0; round < 200; ++round) {
        String text;
        // From 0 to 299 words, so some rounds test an empty text.
        const int words = int(next() % 300);
        for (int w = 0; w < words; ++w) {
            // The moduli 12 and 13 are the sizes of kWords and kGaps and must change along with
            // them.
            text += kWords[next() % 12];
            text += kGaps[next() % 13];
        }
        // round % 10 walks through the ten queries, 20 rounds each; "nothing" matches no word and
        // so checks the no-bold path.
        const QueryPtr query = parseQueryText(queries[round % 10], error);
        const PreviewText expected = previewText(highlightWholeText(query, text));
        const PreviewText shown = highlightedPreview(query, text);
        ASSERT_EQ(expected.text, shown.text) << queries[round % 10] << " over " << wideToUtf8(text);
        ASSERT_EQ(expected.bold, shown.bold) << queries[round % 10] << " over " << wideToUtf8(text);
        withBold += !shown.bold.empty();
    }
    // More than half the rounds must show bold text, or a walk that never marks anything could
    // pass.
    EXPECT_GT(withBold, 100);
}

namespace {

// The members are built in declaration order (app, then fixture, then window) and destroyed in
// reverse.
class PreviewTest : public ::testing::Test {
protected:
    GuiAppDir app;
    IndexFixture fixture;
    MainWindow window;

    // Indexes the files, searches the query and makes the row of `file` current.
    void preview(const std::map<std::string, std::string>& files, const std::string& query,
                 const std::string& file)
    {
        fixture.makeIndex("docs", files);
        window.runSearch({"docs"}, query);
        // Making the row current is what makes the window load and show that row's document.
        select(file);
    }
    void select(const std::string& file)
    {
        // The first row whose column 0 text equals the name becomes current; when no row matches,
        // a failure is recorded and the test goes on.
        QTableWidget* table = window.ui->tableWidget;
        for (int r = 0; r < table->rowCount(); ++r)
            if (table->item(r, 0)->text().toStdString() == file) {
                table->setCurrentCell(r, 0);
                return;
            }
        ADD_FAILURE() << "no row for " << file;
    }
    // What the preview shows (its blanks as blanks, each line break as LF).
    QString shown() const { return window.ui->textBrowser->toPlainText(); }
    // Bold terms are checked in the HTML, where the browser writes them as font-weight:600 spans.
    QString shownHtml() const { return window.ui->textBrowser->toHtml(); }
    // The position counts characters of the plain shown text.
    int cursor() const { return window.ui->textBrowser->textCursor().position(); }
};

} // namespace

TEST_F(PreviewTest, DocumentCharactersShowAsCharacters)
{
    // The document holds a literal "&lt;", which must show as those four characters; the cursor
    // goes to the start of "cat", which is 19.
    preview({{"a.txt", "x &lt; y < z > w & cat"}}, "cat", "a.txt");
    EXPECT_EQ("x &lt; y < z > w & cat", shown());
    EXPECT_TRUE(shownHtml().contains("font-weight:600;\">cat</span>")) << shownHtml().toStdString();
    EXPECT_EQ(shown().indexOf("cat"), cursor());
}

TEST_F(PreviewTest, LineBreaksAndBlanksAreKept)
{
    preview({{"a.txt", "one cat\r\ntwo\r\nthree   blanks\r\n"}}, "cat", "a.txt");
    // Three lines, no blank lines between them; the blanks keep their number.
    const QStringList lines = shown().split('\n');
    // The trailing CR LF leaves an empty fourth part after the split, and each CR LF counts as one
    // break, so no blank lines appear.
    ASSERT_EQ(4, lines.size()) << shown().toStdString();
    EXPECT_EQ("one cat", lines[0]);
    EXPECT_EQ("two", lines[1]);
    EXPECT_EQ("three   blanks", lines[2]);
    EXPECT_EQ("", lines[3]);
    // Offset 4 is where "cat" begins in "one cat".
    EXPECT_EQ(4, cursor());
}

TEST_F(PreviewTest, FarTermIsScrolledIntoViewWithTheCursorBeforeIt)
{
    std::string text;
    while (text.size() < 5000)
        text += "filler words\n";
    // The filler is cut to exactly 5000 characters, and none of it is a CR, so the leading space
    // of " needle" sits at 5000 and the term at 5001.
    text.resize(5000);
    text += " needle and more\n";
    for (int i = 0; i < 200; ++i)
        text += "tail line\n";
    // The window is shown and exposed first, so the browser has a real viewport to scroll.
    window.resize(700, 500);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    preview({{"long.txt", text}}, "needle", "long.txt");
    QTextBrowser* browser = window.ui->textBrowser;
    EXPECT_EQ(5001, cursor());
    EXPECT_EQ("needle", shown().mid(cursor(), 6));
    EXPECT_GT(browser->verticalScrollBar()->value(), 0);
    const QRect where = browser->cursorRect();
    EXPECT_TRUE(browser->viewport()->rect().contains(where)) << where.y();
}

TEST_F(PreviewTest, TextWithoutTheTermOrWithoutQueryShowsWhole)
{
    preview({{"a.txt", "cat here"}, {"b.txt", "cat & dog"}}, "cat OR size:1*", "a.txt");
    // The file is rewritten after the search, so selecting b.txt and then a.txt again must re-read
    // a.txt from disk; without "cat" it shows whole, with the cursor at 0.
    fixture.sources.write("docs/a.txt", "no such word <here>");
    select("b.txt");
    select("a.txt");
    EXPECT_EQ("no such word <here>", shown());
    EXPECT_EQ(0, cursor());

    // Rows of a result file without a usable query.
    window.saveResults(app.path() + "r.xml");
    std::string xml = readBytes(app.path() + "r.xml");
    // This overwrites the first "<Text>" and as many bytes as the current query has characters,
    // which relies on the query being written there as plain ASCII; the result cannot be parsed,
    // so loading leaves no query.
    xml.replace(xml.find("<Text>"), 6 + window.currentQueryText.size(), "<Text>(unbalanced");
    app.dir().write("r.xml", xml);
    window.loadResults(app.path() + "r.xml");
    ASSERT_FALSE(window.currentQuery);
    select("b.txt");
    EXPECT_EQ("cat & dog", shown());
    EXPECT_FALSE(shownHtml().contains("font-weight:600"));
}

TEST_F(PreviewTest, DeletedFileShowsEmpty)
{
    preview({{"a.txt", "cat one"}, {"b.txt", "cat two"}}, "cat", "a.txt");
    EXPECT_FALSE(shown().isEmpty());
    // b.txt is removed after the search has found it, so its row stays in the table while the file
    // is gone.
    removeFile(fixture.sourcePath("docs", "b.txt"));
    select("b.txt");
    EXPECT_TRUE(shown().isEmpty());
}

TEST_F(PreviewTest, ArrowKeysPreviewEachRowInTurn)
{
    preview({{"a.txt", "cat alpha"}, {"b.txt", "cat beta"}, {"c.txt", "cat gamma"}}, "cat", "a.txt");
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    QTableWidget* table = window.ui->tableWidget;
    table->setFocus();
    table->setCurrentCell(0, 0);
    QStringList seen;
    seen << shown();
    for (int i = 0; i < 2; ++i) {
        // Each Down key moves one row and previews it, so the three documents are seen in turn.
        QTest::keyClick(table, Qt::Key_Down);
        seen << shown();
    }
    EXPECT_EQ(2, table->currentRow());
    for (int r = 0; r < 3; ++r) {
        // Column 2 holds a path that is read back and compared with what the preview showed for
        // that row.
        const std::string expected = readBytes(table->item(r, 2)->text().toStdString());
        EXPECT_EQ(QString::fromStdString(expected), seen[r]) << r;
    }
    // After the previews no busy cursor is left on the window.
    EXPECT_EQ(Qt::ArrowCursor, window.cursor().shape());
}
