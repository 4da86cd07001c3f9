// Characters above U+FFFF in documents and queries, through the real search: emoji separate
// words, ideographs are words one by one, other letters are letters; the highlighting marks
// what was found; and an index made with the earlier analysis has just the documents that
// hold its old words read again, once.
#include <gtest/gtest.h>

#include <set>

#include <boost/filesystem.hpp>

#include <QTableWidget>
#include <QTextBlock>
#include <QTextBrowser>
#include <QTextDocument>

#include <lucene++/LuceneHeaders.h>

#include "GUI/mainwindow.h"
#include "core/fileutil.h"
#include "core/indexcheck.h"
#include "core/indexmanager.h"
#include "core/stdstr.h"
#include "tests/gui/indexfixture.h"
#include "tests/support/testindex.h"
#include "ui_mainwindow.h"

using namespace Lucene;

namespace {

// One document of each kind, and one that holds none of them.
const std::map<std::string, std::string> kDocuments = {
    {"emoji.txt", "great job👍 see you"},
    {"glued.txt", "hello😀world again"},
    {"before.txt", "🎉party time"},
    {"ideographs.txt", "name 𠀀𠀁 here"},
    {"math.txt", "the x𝐀y formula"},
    {"gothic.txt", "word 𐌰𐌱𐌲 runs"},
    {"tag.txt", "the x\U000E0041y tag 🏴\U000E0067\U000E0062\U000E007F england"},
    {"plain.txt", "nothing of the sort"},
};

// The documents that hold a word the earlier analysis made otherwise.
const std::set<std::string> kReadAgain = {"emoji.txt", "glued.txt", "before.txt",
                                          "ideographs.txt", "tag.txt"};

using Names = std::set<std::string>;

// Each query, bare, in quotes and with a wildcard, and the documents it finds. A wildcard's
// word is taken as written, as for the characters below U+FFFF: `job👍*` finds what `job★*`
// finds in "great job★", nothing.
const struct {
    const char* query;
    Names found;
} kQueries[] = {
    // An emoji glued after a word.
    {"job", {"emoji.txt"}},
    {"job👍", {"emoji.txt"}},
    {"\"great job\"", {"emoji.txt"}},
    {"\"great job👍\"", {"emoji.txt"}},
    {"jo*", {"emoji.txt"}},
    {"job👍*", {}},
    // Between two words, and before one.
    {"hello", {"glued.txt"}},
    {"world", {"glued.txt"}},
    {"hello😀world", {"glued.txt"}},
    {"\"hello😀world again\"", {"glued.txt"}},
    {"wor*", {"glued.txt", "gothic.txt"}},
    {"party", {"before.txt"}},
    {"🎉party", {"before.txt"}},
    {"\"🎉party time\"", {"before.txt"}},
    {"🎉par*", {}},
    // Two Extension B ideographs side by side.
    {"𠀀", {"ideographs.txt"}},
    {"𠀁", {"ideographs.txt"}},
    {"𠀀𠀁", {"ideographs.txt"}},
    {"\"name 𠀀\"", {"ideographs.txt"}},
    {"𠀁𠀀", {}},
    {"𠀀*", {"ideographs.txt"}},
    // A mathematical letter inside a word.
    {"x𝐀y", {"math.txt"}},
    {"\"x𝐀y formula\"", {"math.txt"}},
    {"x𝐀*", {"math.txt"}},
    {"x*y", {"math.txt"}},
    {"xy", {}},
    // Letters of a historic script.
    {"𐌰𐌱𐌲", {"gothic.txt"}},
    {"\"word 𐌰𐌱𐌲\"", {"gothic.txt"}},
    {"𐌰𐌱*", {"gothic.txt"}},
    {"𐌰", {}},
    // Tag characters separate words, as the emoji they follow does.
    {"x\U000E0041y", {"tag.txt"}},
    {"england", {"tag.txt"}},
    {"\"tag 🏴\U000E0067 england\"", {"tag.txt"}},
    {"x\U000E0041*", {}},
    // Words and operators around them.
    {"job👍 AND NOT 𠀀", {"emoji.txt"}},
    {"(𠀁 OR x𝐀y) -formula", {"ideographs.txt"}},
    {"+😀 world", {"glued.txt"}},
};

class WordsByKindTest : public ::testing::Test {
protected:
    GuiAppDir app;
    IndexFixture fixture;
    MainWindow window;

    // The file names the search finds, after showing that it refused nothing.
    Names found(const std::string& index, const std::string& query)
    {
        ModalWatch watch;
        window.runSearch({index}, query);
        EXPECT_TRUE(watch.seen.empty())
            << query << ": " << (watch.seen.empty() ? "" : watch.seen[0].text.toStdString());
        Names names;
        for (const auto& row : tableTexts(window))
            names.insert(row[0]);
        return names;
    }

    // The fragment of the row of `file` after a search.
    std::string fragmentOf(const std::string& file)
    {
        for (const auto& row : tableTexts(window))
            if (row[0] == file)
                return row[6];
        return "(no row)";
    }

    // The bold runs of the preview of the current search's row `file`.
    std::vector<std::string> previewBold(const std::string& file)
    {
        QTableWidget* table = window.ui->tableWidget;
        for (int r = 0; r < table->rowCount(); ++r)
            if (table->item(r, 0)->text().toStdString() == file)
                table->setCurrentCell(r, 2);
        std::vector<std::string> bold;
        const QTextDocument* doc = window.ui->textBrowser->document();
        for (QTextBlock block = doc->begin(); block.isValid(); block = block.next())
            for (auto it = block.begin(); !it.atEnd(); ++it)
                if (it.fragment().charFormat().fontWeight() == QFont::Bold)
                    bold.push_back(it.fragment().text().toStdString());
        return bold;
    }
};

// The stored text of every document, by file name.
std::map<std::string, std::string> storedTexts(const std::string& dir)
{
    std::map<std::string, std::string> texts;
    IndexReaderPtr reader = IndexReader::open(FSDirectory::open(utf8ToWide(dir)), true);
    for (int32_t d = 0; d < reader->maxDoc(); ++d)
        if (!reader->isDeleted(d))
            texts[fileNameOf(wideToUtf8(reader->document(d)->get(L"path")))] =
                wideToUtf8(reader->document(d)->get(L"contents"));
    reader->close();
    return texts;
}

} // namespace

TEST_F(WordsByKindTest, EachKindFindsWhatItsRuleNamesAndNoQueryIsRefused)
{
    fixture.makeIndex("words", kDocuments);
    for (const auto& q : kQueries)
        EXPECT_EQ(q.found, found("words", q.query)) << q.query;
}

TEST_F(WordsByKindTest, TheFragmentAndThePreviewMarkWhatWasFound)
{
    fixture.makeIndex("words", kDocuments);
    const struct {
        const char* query;
        const char* file;
        const char* fragment;
        std::vector<std::string> bold;
    } cases[] = {
        {"job", "emoji.txt", "great <B>job</B>👍 see you", {"job"}},
        {"hello😀world", "glued.txt", "<B>hello</B>😀<B>world</B> again", {"hello", "world"}},
        {"𠀁", "ideographs.txt", "name 𠀀<B>𠀁</B> here", {"𠀁"}},
        {"x𝐀*", "math.txt", "the <B>x𝐀y</B> formula", {"x𝐀y"}},
        {"𐌰𐌱𐌲", "gothic.txt", "word <B>𐌰𐌱𐌲</B> runs", {"𐌰𐌱𐌲"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.query);
        ASSERT_EQ(Names{c.file}, found("words", c.query));
        EXPECT_EQ(c.fragment, fragmentOf(c.file));
        EXPECT_EQ(c.bold, previewBold(c.file));
    }
}

TEST_F(WordsByKindTest, AnIndexOfTheEarlierAnalysisHasJustItsDocumentsWithSuchWordsReadAgainOnce)
{
    fixture.makeIndex("fresh", kDocuments);
    const std::string sources = fixture.makeIndex("earlier", kDocuments);
    const std::string dir = fixture.indexDir("earlier");
    std::map<std::string, std::string> files;
    for (const auto& [name, text] : kDocuments)
        files[sources + name] = text;
    writeIndexOfEarlierAnalysis(dir, files, " stale");
    EXPECT_EQ(Names{}, found("earlier", "job"));   // the word is "job👍" there

    CIndexManager::getInstance()->updateIndex("earlier", [](const UpdateItem&) {});
    for (const auto& [name, text] : storedTexts(dir)) {
        if (kReadAgain.count(name))
            EXPECT_EQ(kDocuments.at(name), text) << name << " was not read again";
        else
            EXPECT_EQ(kDocuments.at(name) + " stale", text) << name << " was read again";
    }
    EXPECT_TRUE(IndexCheck(dir).recordsWordsByKind());
    for (const auto& q : kQueries)
        EXPECT_EQ(found("fresh", q.query), found("earlier", q.query)) << q.query;

    // Once: a file given other words of its size and time is not read by the next update.
    const std::string emoji = fixture.sourcePath("earlier", "emoji.txt");
    const std::time_t time = boost::filesystem::last_write_time(emoji);
    fixture.sources.write("earlier/emoji.txt", "great job👍 see yuo");
    boost::filesystem::last_write_time(emoji, time);
    CIndexManager::getInstance()->updateIndex("earlier", [](const UpdateItem&) {});
    EXPECT_EQ(kDocuments.at("emoji.txt"), storedTexts(dir).at("emoji.txt"));
    EXPECT_TRUE(IndexCheck(dir).recordsWordsByKind());
}
