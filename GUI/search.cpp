// The search: one query over the ticked indexes, ranked rows with highlighted fragments, the
// history entry and its result file.
#include "GUI/search.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>

#include <QMessageBox>
#include <QTableWidgetItem>

#include <lucene++/DefaultEncoder.h>
#include <lucene++/OffsetAttribute.h>
#include <lucene++/PositionIncrementAttribute.h>
#include <lucene++/TermAttribute.h>
#include <lucene++/Highlighter.h>
#include <lucene++/QueryScorer.h>
#include <lucene++/SimpleHTMLFormatter.h>
#include <lucene++/SimpleSpanFragmenter.h>
#include <lucene++/TextFragment.h>
#include <lucene++/TokenGroup.h>

#include "GUI/indexwarnings.h"
#include "GUI/mainwindow.h"
#include "GUI/mylistitem.h"
#include "GUI/resultfile.h"
#include "GUI/searchdialog.h"
#include "core/fileutil.h"
#include "core/history.h"
#include "core/indexcheck.h"
#include "core/indexdirectory.h"
#include "core/indexmanager.h"
#include "core/optionmanager.h"
#include "core/stdstr.h"
#include "core/wordanalyzer.h"
#include "ui_mainwindow.h"

using namespace Lucene;

namespace {

constexpr int kFragmentSize = 50;
constexpr int kDefaultMaxFile = 100;

bool isBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// The stored fields of one hit, read under the searcher's lock, and its fragment.
void fillHit(const IndexSearcherPtr& searcher, const ScoreDocPtr& scoreDoc,
             const QueryPtr& query, std::mutex& searcherLock, SearchHit& hit)
{
    hit.score = scoreDoc->score;
    String path, contents, size, modified;
    {
        std::lock_guard<std::mutex> lock(searcherLock);
        DocumentPtr doc = searcher->doc(scoreDoc->doc);
        path = doc->get(L"path");
        if (path.empty())
            return;
        contents = doc->get(L"contents");
        size = doc->get(L"size");
        modified = doc->get(L"modified");
    }
    hit.shown = true;
    hit.path = wideToUtf8(path);
    hit.size = wideToUtf8(size);
    hit.modified = wideToUtf8(modified);
    try {
        hit.fragment = cleanFragment(wideToUtf8(bestFragment(query, contents)));
    } catch (const LuceneException&) {
        // A text the highlighter cannot take keeps its row, without a fragment.
    } catch (const std::exception&) {
    }
}

} // namespace

int maxFileLimit(const std::string& text)
{
    size_t begin = 0, end = text.size();
    while (begin < end && isBlank(text[begin]))
        ++begin;
    while (end > begin && isBlank(text[end - 1]))
        --end;
    size_t i = begin;
    const bool negative = i < end && text[i] == '-';
    if (i < end && (text[i] == '-' || text[i] == '+'))
        ++i;
    if (i == end)
        return kDefaultMaxFile;
    long long value = 0;
    for (; i < end; ++i) {
        if (text[i] < '0' || text[i] > '9')
            return kDefaultMaxFile;
        if (value <= kMaxHitsPerIndex)
            value = value * 10 + (text[i] - '0');
    }
    if (negative)
        return 0;
    return int(std::min<long long>(value, kMaxHitsPerIndex));
}

std::string scorePercent(double score, double best)
{
    if (!(best > 0) || !std::isfinite(score))
        return "0%";
    const double percent = score / best * 100.0;
    if (!std::isfinite(percent))
        return "0%";
    return intToString(int(std::max(-1e9, std::min(1e9, percent))), "0") + "%";
}

std::string cleanFragment(const std::string& fragment)
{
    std::string shown;
    shown.reserve(fragment.size());
    const size_t n = fragment.size();
    for (size_t i = 0; i < n; ++i) {
        const auto c = static_cast<unsigned char>(fragment[i]);
        if (c < 0x20 && c != '\t') {
            shown += ' ';   // a line break, a PDF's form feed, an escape code
        } else if (c == 0xEF && i + 2 < n && static_cast<unsigned char>(fragment[i + 1]) == 0xBF &&
                   (static_cast<unsigned char>(fragment[i + 2]) & 0xFE) == 0xBE) {
            shown += ' ';   // U+FFFE or U+FFFF
            i += 2;
        } else {
            shown += char(c);
        }
    }
    return shown;
}

namespace {

// What the parser's lexer skips between words.
bool isQueryBlank(wchar_t c)
{
    return c == L' ' || c == L'\t' || c == L'\r' || c == L'\n' || c == 0x3000;
}

// Reads "at line L, column C" at `at` in the message; false when it does not stand there.
bool readLineAndColumn(const std::string& message, size_t at, long& line, long& column)
{
    const auto readNumber = [&](const char* before, long& value) {
        const size_t length = std::char_traits<char>::length(before);
        if (message.compare(at, length, before) != 0)
            return false;
        at += length;
        const size_t start = at;
        value = 0;
        while (at < message.size() && message[at] >= '0' && message[at] <= '9' && at - start < 9)
            value = value * 10 + (message[at++] - '0');
        return at > start;
    };
    return readNumber("at line ", line) && readNumber(", column ", column);
}

// Where the parser stopped, as an offset in characters from the start of the text; -1 when
// its message does not say. A syntax error names the offset of the token it met ("...
// Encountered " ")" ") "" at line 1, column 4."), a lexical error the offset one past it
// ("Lexical error at line 1, column 6."). The parser counts the whole text as line 1.
long parserOffset(const std::string& message, const std::wstring& text)
{
    long line = 0, column = 0;
    bool lexical = false;
    if (message.compare(0, 14, "Lexical error ") == 0) {
        // The text it names comes after the position.
        if (!readLineAndColumn(message, 14, line, column))
            return -1;
        lexical = true;
    } else {
        // The token it met, user text, comes before the position; the grammar after it.
        const size_t grammar = message.rfind("\nWas expecting");
        const size_t at = message.rfind(" at line ", grammar);
        if (message.compare(0, 11, "Encountered") != 0 || at == std::string::npos ||
            !readLineAndColumn(message, at + 1, line, column))
            return -1;
    }
    size_t lineStart = 0;
    for (long l = 1; l < line && lineStart < text.size(); ++l) {
        const size_t newline = text.find(L'\n', lineStart);
        if (newline == std::wstring::npos)
            break;
        lineStart = newline + 1;
    }
    return long(lineStart) + column - (lexical ? 1 : 0);
}

// The offset in characters into `text` of `units` code units into its surrogate form, the
// form the parser reads and counts its columns in.
size_t characterOffset(const std::wstring& text, size_t units)
{
    size_t at = 0;
    while (at < text.size() && units > 0) {
        units -= std::min<size_t>(units, static_cast<uint32_t>(text[at]) > 0xFFFF ? 2 : 1);
        ++at;
    }
    return at + units;
}

const char kQueryHint[] =
    "Look for a bracket or quote that is not closed, or for AND, OR or NOT with no word "
    "beside it.";

} // namespace

std::string emptyQueryText()
{
    return "The query holds nothing to search for.";
}

std::string queryErrorText(const std::string& queryText, const std::string& parserMessage)
{
    const std::wstring text = utf8ToWide(queryText);
    size_t lastWord = text.size();
    for (size_t i = 0; i < text.size(); ++i)
        if (!isQueryBlank(text[i]))
            lastWord = i;
    if (lastWord == text.size())
        return emptyQueryText();

    // The parser's message repeats the text first: "Cannot parse '<text>': ".
    const std::string prefix = "Cannot parse '" + queryText + "': ";
    const std::string reason = parserMessage.compare(0, prefix.size(), prefix) == 0
                                   ? parserMessage.substr(prefix.size())
                                   : parserMessage;
    static const std::string kWildcardFirst = "'*' or '?' not allowed as first character";
    if (reason.compare(0, kWildcardFirst.size(), kWildcardFirst) == 0)
        return "The query could not be read:\n" + queryText + "\nA word cannot begin with * or ?.";

    std::string where;
    const long offset = parserOffset(reason, surrogatesOf(text));
    if (offset >= 0) {
        // A text cut short is reported where it ends: point at its last word instead.
        const size_t at = std::min(characterOffset(text, size_t(offset)), lastWord);
        const size_t lineStart = at == 0 ? 0 : text.rfind(L'\n', at - 1) + 1;   // npos + 1 is 0
        const auto lineBreaks = std::count(text.begin(), text.begin() + long(lineStart), L'\n');
        const size_t line = size_t(lineBreaks) + 1;
        const std::string column = std::to_string(at - lineStart + 1);
        // Lines are named only for a query written over several.
        where = text.find(L'\n') >= lastWord
                    ? " near column " + column
                    : " near line " + std::to_string(line) + ", column " + column;
    }
    return "The query could not be read" + where + ":\n" + queryText + "\n" + kQueryHint;
}

namespace {

// The library's query parser, given the surrogate form of the query (its lexer knows only
// 16-bit characters), which hands each word to the analysis, and to the wildcard, prefix,
// fuzzy and range queries, in the characters it was typed in.
class WordQueryParser : public QueryParser {
public:
    WordQueryParser() : QueryParser(LuceneVersion::LUCENE_CURRENT, L"contents", newWordAnalyzer()) {}
    ~WordQueryParser() override {}
    LUCENE_CLASS(WordQueryParser);

protected:
    QueryPtr getFieldQuery(const String& field, const String& text) override
    {
        return QueryParser::getFieldQuery(wideFromSurrogates(field), wideFromSurrogates(text));
    }
    QueryPtr getFieldQuery(const String& field, const String& text, int32_t slop) override
    {
        return QueryParser::getFieldQuery(wideFromSurrogates(field), wideFromSurrogates(text), slop);
    }
    QueryPtr getRangeQuery(const String& field, const String& from, const String& to,
                           bool inclusive) override
    {
        return QueryParser::getRangeQuery(wideFromSurrogates(field), wideFromSurrogates(from),
                                          wideFromSurrogates(to), inclusive);
    }
    QueryPtr getWildcardQuery(const String& field, const String& text) override
    {
        return QueryParser::getWildcardQuery(wideFromSurrogates(field), wideFromSurrogates(text));
    }
    QueryPtr getPrefixQuery(const String& field, const String& text) override
    {
        return QueryParser::getPrefixQuery(wideFromSurrogates(field), wideFromSurrogates(text));
    }
    QueryPtr getFuzzyQuery(const String& field, const String& text, double similarity) override
    {
        return QueryParser::getFuzzyQuery(wideFromSurrogates(field), wideFromSurrogates(text),
                                          similarity);
    }
};

} // namespace

QueryPtr parseQueryText(const std::string& queryText, std::string& error)
{
    // The text as the parser reads it, so that its message matches.
    const std::wstring wide = utf8ToWide(queryText);
    try {
        QueryPtr query = newLucene<WordQueryParser>()->parse(surrogatesOf(wide));
        if (!query)
            error = emptyQueryText();
        return query;
    } catch (const LuceneException& e) {
        error = queryErrorText(wideToUtf8(wide), exceptionMessage(e));
    } catch (const std::exception& e) {
        error = queryErrorText(wideToUtf8(wide), e.what());
    }
    return QueryPtr();
}

std::string exceptionMessage(const LuceneException& e)
{
    // The query parser quotes the query in the surrogate form it was given.
    const std::string message = wideToUtf8(wideFromSurrogates(e.getError()));
    return message.empty() ? std::string("unknown error") : message;
}

HighlightTokens highlightTokens(const QueryScorerPtr& scorer, const ReaderPtr& reader,
                                const TextFragmentPtr& fragment)
{
    TokenStreamPtr tokens = newWordAnalyzer()->tokenStream(L"contents", reader);
    HighlightTokens walk;
    walk.offsets = tokens->addAttribute<OffsetAttribute>();
    tokens->addAttribute<TermAttribute>();
    tokens->addAttribute<PositionIncrementAttribute>();
    tokens->reset();
    walk.stream = scorer->init(tokens);
    if (!walk.stream)
        walk.stream = tokens;
    scorer->startFragment(fragment);
    return walk;
}

void checkTokenOffsets(const OffsetAttributePtr& offsets, int32_t length)
{
    if (offsets->endOffset() > length || offsets->startOffset() > length)
        boost::throw_exception(LuceneException(L"Token exceeds length of provided text",
                                               LuceneException::Runtime));
}

String bestFragment(const QueryPtr& query, const String& text)
{
    // The fragmenter must share the scorer: a second scorer crashes the library.
    QueryScorerPtr scorer = newLucene<QueryScorer>(query, L"contents");
    FragmenterPtr fragmenter = newLucene<SimpleSpanFragmenter>(scorer, kFragmentSize);
    FormatterPtr formatter = newLucene<SimpleHTMLFormatter>();
    EncoderPtr encoder = newLucene<DefaultEncoder>();

    // The highlighter's own walk over the whole text (every fragment scored, the best kept,
    // the earliest among equals, the rest of the text after the last token belonging to the
    // last fragment), with the text of the current fragment only: the library keeps the
    // whole marked-up text and measures it anew at every fragment, which takes time
    // quadratic in the text's length. The scorer is told of each fragment; what it gets is
    // not read.
    const TextFragmentPtr fragment = newLucene<TextFragment>(newLucene<StringBuffer>(), 0, 0);
    const HighlightTokens walk = highlightTokens(scorer, newLucene<StringReader>(text), fragment);
    const TokenStreamPtr& stream = walk.stream;
    fragmenter->start(text, stream);
    TokenGroupPtr group = newLucene<TokenGroup>(stream);

    String current, best;
    double bestScore = 0;
    bool haveBest = false;
    const int32_t length = int32_t(std::min<size_t>(text.size(), 2147483647u));
    int32_t lastEnd = 0;
    auto flushGroup = [&] {
        const int32_t start = group->matchStartOffset;
        const int32_t end = group->matchEndOffset;
        const String marked =
            formatter->highlightTerm(encoder->encodeText(text.substr(size_t(start), size_t(end - start))), group);
        if (start > lastEnd)
            current += encoder->encodeText(text.substr(size_t(lastEnd), size_t(start - lastEnd)));
        current += marked;
        lastEnd = std::max(end, lastEnd);
    };
    auto endFragment = [&](double score) {
        if (!haveBest || score > bestScore) {
            best.swap(current);
            bestScore = score;
            haveBest = true;
        }
        current.clear();
    };
    while (stream->incrementToken()) {
        checkTokenOffsets(walk.offsets, length);
        if (group->numTokens > 0 && group->isDistinct()) {
            flushGroup();
            group->clear();
            if (fragmenter->isNewFragment()) {
                endFragment(scorer->getFragmentScore());
                scorer->startFragment(fragment);
            }
        }
        group->addToken(scorer->getTokenScore());
    }
    const double lastScore = scorer->getFragmentScore();
    if (group->numTokens > 0)
        flushGroup();
    if (lastEnd < length)
        current += encoder->encodeText(text.substr(size_t(lastEnd)));
    endFragment(lastScore);
    stream->end();
    stream->close();
    return bestScore > 0 ? best : String();
}

namespace {

std::thread startStdThread(std::function<void()> body)
{
    return std::thread(std::move(body));
}

FragmentThreadStarter gFragmentThreadStarter = startStdThread;

std::thread startFragmentThread(std::function<void()> body)
{
    return gFragmentThreadStarter(std::move(body));
}

} // namespace

void setFragmentThreadStarterForTesting(FragmentThreadStarter starter)
{
    gFragmentThreadStarter = starter ? starter : startStdThread;
}

unsigned fragmentThreads()
{
    const unsigned cores = std::thread::hardware_concurrency();
    return std::max(1u, std::min(cores, 8u));
}

std::vector<SearchHit> collectHits(const IndexSearcherPtr& searcher, const QueryPtr& query,
                                   const std::string& queryText, int limit, unsigned threads)
{
    std::vector<SearchHit> hits;
    if (limit <= 0)
        return hits;
    TopScoreDocCollectorPtr collector = TopScoreDocCollector::create(limit, false);
    searcher->search(query, collector);
    Collection<ScoreDocPtr> scoreDocs = collector->topDocs()->scoreDocs;
    const int n = std::min({collector->getTotalHits(), limit, scoreDocs.size()});
    if (n <= 0)
        return hits;
    hits.resize(size_t(n));

    // The first hit on this thread: the library sets up its shared tables on first use,
    // which must not happen on several threads at once.
    std::mutex searcherLock;
    fillHit(searcher, scoreDocs[0], query, searcherLock, hits[0]);

    // The fragments are independent of each other. Each thread highlights with query objects
    // of its own, parsed from the same text, and reads documents one at a time under the lock.
    std::atomic<int> next(1);
    std::exception_ptr failure;
    std::mutex failureLock;
    auto work = [&](bool ownQuery) {
        try {
            QueryPtr localQuery = query;
            if (ownQuery) {
                std::string error;
                localQuery = parseQueryText(queryText, error);
                if (!localQuery)
                    localQuery = query;   // not reached: the same text parsed before
            }
            for (int i = next++; i < n; i = next++)
                fillHit(searcher, scoreDocs[i], localQuery, searcherLock, hits[size_t(i)]);
        } catch (...) {
            std::lock_guard<std::mutex> lock(failureLock);
            if (!failure)
                failure = std::current_exception();
            next = n;
        }
    };
    const unsigned helpers = std::min<unsigned>(threads > 0 ? threads - 1 : 0, unsigned(n - 1));
    // Whatever started is joined before the hits and the lock go, on every way out.
    struct Pool {
        std::vector<std::thread> threads;
        ~Pool()
        {
            for (std::thread& t : threads)
                if (t.joinable())
                    t.join();
        }
    } pool;
    try {
        // Room for every helper first, so that keeping a started thread never allocates.
        pool.threads.reserve(helpers);
        for (unsigned t = 0; t < helpers; ++t)
            pool.threads.push_back(startFragmentThread([&work] { work(true); }));
    } catch (const std::exception&) {
        // The system refused a thread (a process or memory limit): the threads that started
        // and this one share the rest.
    }
    work(false);
    for (std::thread& t : pool.threads)
        t.join();
    if (failure)
        std::rethrow_exception(failure);
    return hits;
}

// Runs the search dialog with `tab` in front, then searches or opens the chosen history entry.
static void searchThroughDialog(MainWindow& window, QWidget* parent, int tab)
{
    std::string historyId, queryText;
    std::list<std::string> indexNames;
    bool open = false;
    {
        SearchDialog dialog(parent, tab);
        if (dialog.exec() != QDialog::Accepted)
            return;
        open = dialog.openHistoryEntry;
        historyId = dialog.selectedHistoryId().toStdString();
        queryText = dialog.queryText().toStdString();
        indexNames = dialog.selectedIndexes();
    }
    if (open) {
        // Only an identifier of the form the history gives names a file inside its folder.
        const std::string path = CHistory::resultFilePath(historyId);
        if (!path.empty())
            window.loadResults(path);
    } else if (!queryText.empty()) {
        window.runSearch(indexNames, queryText);
    }
}

void MainWindow::on_action_Search_triggered()
{
    searchThroughDialog(*this, nullptr, 0);
}

void MainWindow::on_actionSearch_history_triggered()
{
    searchThroughDialog(*this, this, 1);
}

void MainWindow::runSearch(const std::list<std::string>& indexNames, const std::string& queryText)
{
    // A text the parser rejects searches nothing and leaves the table as it was.
    std::string parseError;
    QueryPtr query = parseQueryText(queryText, parseError);
    if (!query) {
        showWarning(this, QString::fromUtf8(parseError.c_str()));
        return;
    }

    ui->tableWidget->clearContents();
    ui->tableWidget->setRowCount(0);
    ui->textBrowser->clear();
    currentQueryText = queryText;
    currentQuery = query;

    const int limit =
        maxFileLimit(COptionManager::getInstance()->getString(OptionMaxFile));
    const unsigned threads = fragmentThreads();
    std::vector<double> scores;
    int hitsTaken = 0;
    double bestScore = 0.0;
    QStringList failures;

    for (const std::string& name : indexNames) {
        std::vector<SearchHit> hits;
        try {
            const IndexRecord record = CIndexManager::getInstance()->getIndexRecord(name);
            const std::string dir = CIndexManager::indexPath(record, name);
            // Damaged files are found before the library reads them: some damage crashes or
            // hangs its reading instead of being reported. Nothing is read where the location
            // is gone.
            const IndexCheckResult check = CIndexManager::locationExists(record.location)
                                               ? IndexCheck::checkDirectory(dir)
                                               : IndexCheck::missingDirectory(dir);
            if (!check.intact()) {
                const std::string what =
                    check.verdict == IndexCheckResult::Damaged
                        ? "the index is damaged (" + check.problem +
                              "); its next update builds it again from its folders"
                        : check.problem;
                failures << QString::fromUtf8((name + ": " + what).c_str());
                continue;
            }
            DirectoryPtr directory = openIndexDirectory(dir);
            IndexReaderPtr reader = IndexReader::open(directory, true);
            IndexSearcherPtr searcher = newLucene<IndexSearcher>(reader);
            try {
                hits = collectHits(searcher, query, queryText, limit, threads);
            } catch (...) {
                searcher->close();
                reader->close();
                throw;
            }
            searcher->close();
            reader->close();
            directory->close();
        } catch (const LuceneException& e) {
            failures << QString::fromUtf8((name + ": " + exceptionMessage(e)).c_str());
            continue;
        } catch (const std::exception& e) {
            failures << QString::fromUtf8((name + ": " + fileErrorText(e)).c_str());
            continue;
        }

        // The rows of an index go in only once all of them could be read.
        hitsTaken += int(hits.size());
        for (const SearchHit& hit : hits) {
            bestScore = std::max(bestScore, hit.score);
            if (!hit.shown)
                continue;
            const int row = ui->tableWidget->rowCount();
            ui->tableWidget->insertRow(row);
            ui->tableWidget->setItem(
                row, 0, new QTableWidgetItem(QString::fromUtf8(fileNameOf(hit.path).c_str())));
            ui->tableWidget->setItem(row, 2, new QTableWidgetItem(QString::fromUtf8(hit.path.c_str())));
            ui->tableWidget->setItem(row, 3, new QTableWidgetItem(QString::fromUtf8(hit.modified.c_str())));
            ui->tableWidget->setItem(row, 4, new myListItem(QString::fromUtf8(hit.size.c_str())));
            ui->tableWidget->setItem(row, 5, new QTableWidgetItem(QString::fromUtf8(name.c_str())));
            ui->tableWidget->setItem(row, 6, new QTableWidgetItem(QString::fromUtf8(hit.fragment.c_str())));
            scores.push_back(hit.score);
        }
    }

    for (size_t row = 0; row < scores.size(); ++row)
        ui->tableWidget->setItem(int(row), 1,
                                 new myListItem(QString::fromStdString(scorePercent(scores[row], bestScore))));

    HistoryRecord record;
    record.search = queryText;
    record.files = intToString(hitsTaken, "");
    record.date = nowString();
    CHistory* history = CHistory::getInstance();
    history->addEntry(record);
    // Unsaved, the entry would be gone after Exit: the user hears now.
    if (!history->isSaved())
        failures << historyNotSavedText();

    CStdString folder;
    folder.format("%shistory", getAppDir().c_str());
    bool folderReady = false;
    try {
        createDirectoryIfMissing(folder);
        folderReady = true;
    } catch (const std::exception& e) {
        failures << QString::fromUtf8(
            ("The folder " + folder + " cannot be created: " + fileErrorText(e)).c_str());
    }
    if (folderReady) {
        CStdString resultFile;
        resultFile.format("%s/ID%d.xml", folder.c_str(), history->currentID);
        // Without its file the history entry opens as nothing later, so the user hears now.
        if (!saveResults(resultFile))
            failures << resultFileNotSavedText(QString::fromUtf8(resultFile.c_str()));
    }

    for (const QString& failure : failures)
        showWarning(this, failure);
}
