// The preview: the current row's document with the query's terms in bold.
#include "GUI/preview.h"

#include <algorithm>
#include <cwchar>
#include <vector>

#include <QTableWidget>
#include <QTextBrowser>
#include <QTextCharFormat>
#include <QTextCursor>
#include <QTextDocument>

#include <lucene++/Highlighter.h>
#include <lucene++/NullFragmenter.h>
#include <lucene++/QueryScorer.h>
#include <lucene++/SimpleHTMLEncoder.h>
#include <lucene++/SimpleHTMLFormatter.h>
#include <lucene++/TextFragment.h>
#include <lucene++/TokenGroup.h>

#include "GUI/mainwindow.h"
#include "GUI/search.h"
#include "core/stdstr.h"
#include "core/wordanalyzer.h"
#include "ui_mainwindow.h"

using namespace Lucene;

namespace {

const wchar_t kBoldStart[] = L"<B>";

void appendUtf16(std::u16string& out, uint32_t u)
{
    if (u > 0x10FFFF || (u >= 0xD800 && u <= 0xDFFF))
        u = 0xFFFD;
    if (u < 0x10000) {
        out += char16_t(u);
    } else {
        u -= 0x10000;
        out += char16_t(0xD800 + (u >> 10));
        out += char16_t(0xDC00 + (u & 0x3FF));
    }
}

// The busy cursor on the window while the preview works, whatever way it ends.
class BusyCursor {
public:
    explicit BusyCursor(QWidget* w) : w_(w) { w_->setCursor(Qt::BusyCursor); }
    ~BusyCursor() { w_->setCursor(Qt::ArrowCursor); }

private:
    QWidget* w_;
};

// The document's own text for the analyzer, read in place: a copy of a long text would cost
// as much again in memory and time.
class TextReader : public Reader {
public:
    explicit TextReader(const String& text) : text_(text) {}
    int32_t read(wchar_t* buffer, int32_t offset, int32_t length) override
    {
        if (position_ >= text_.size())
            return READER_EOF;
        const size_t n = std::min(text_.size() - position_, size_t(std::max(length, 0)));
        std::copy(text_.data() + position_, text_.data() + position_ + n, buffer + offset);
        position_ += n;
        return int32_t(n);
    }
    int32_t read() override
    {
        return position_ < text_.size() ? int32_t(text_[position_++]) : READER_EOF;
    }
    void close() override {}
    bool markSupported() override { return false; }
    void reset() override { position_ = 0; }
    int64_t length() override { return int64_t(text_.size()); }

private:
    const String& text_;
    size_t position_ = 0;
};

// Builds the shown text character by character as previewText reads the highlighter's
// markup: each character of the document is what its escaped form decodes to, a CR followed
// by an LF (with no bold mark between them) or alone is one line break.
class ShownTextBuilder {
public:
    explicit ShownTextBuilder(PreviewText& shown) : shown_(shown) {}
    void characters(const String& text, size_t from, size_t to)
    {
        for (size_t i = from; i < to; ++i) {
            const wchar_t c = text[i];
            if (c == L'\n' && afterCr_) {
                afterCr_ = false;
                continue;
            }
            afterCr_ = c == L'\r';
            if (afterCr_)
                shown_.text += u'\n';
            else if (c >= 100000000)
                literalCharacterReference(c);   // too long a reference to be read back
            else
                appendUtf16(shown_.text, uint32_t(c));
        }
    }
    void boldStart()
    {
        afterCr_ = false;
        boldStart_ = int(shown_.text.size());
    }
    void boldEnd()
    {
        afterCr_ = false;
        shown_.bold.emplace_back(boldStart_, int(shown_.text.size()) - boldStart_);
    }

private:
    void literalCharacterReference(wchar_t c)
    {
        for (char d : "&#" + std::to_string(int64_t(c)) + ";")
            shown_.text += char16_t(d);
    }

    PreviewText& shown_;
    bool afterCr_ = false;
    int boldStart_ = 0;
};

} // namespace

PreviewText highlightedPreview(const QueryPtr& query, const String& text)
{
    PreviewText shown;
    shown.text.reserve(text.size());
    ShownTextBuilder builder(shown);
    if (!query || text.empty()) {
        builder.characters(text, 0, text.size());
        return shown;
    }

    // The highlighter's walk over the whole text as its one fragment (a NullFragmenter), each
    // group of tokens that scores above zero in bold. The library would build the marked-up
    // text in a string stream, copy it several times and escape every piece through a stream
    // of its own; on a text of megabytes that costs more than the analysis itself.
    QueryScorerPtr scorer = newLucene<QueryScorer>(query, L"contents");
    const HighlightTokens walk = highlightTokens(
        scorer, newLucene<TextReader>(text), newLucene<TextFragment>(newLucene<StringBuffer>(), 0, 0));
    const TokenStreamPtr& stream = walk.stream;
    TokenGroupPtr group = newLucene<TokenGroup>(stream);

    const int32_t length = int32_t(std::min<size_t>(text.size(), 2147483647u));
    // The text between groups, and each group, bold when it scores, laid out as the walk goes.
    int32_t lastEnd = 0;
    auto flushGroup = [&] {
        const int32_t start = group->matchStartOffset;
        const int32_t end = group->matchEndOffset;
        if (start > lastEnd)
            builder.characters(text, size_t(lastEnd), size_t(start));
        const bool bold = group->getTotalScore() > 0;
        if (bold)
            builder.boldStart();
        if (end > start)
            builder.characters(text, size_t(start), size_t(end));
        if (bold)
            builder.boldEnd();
        lastEnd = std::max(end, lastEnd);
    };
    while (stream->incrementToken()) {
        checkTokenOffsets(walk.offsets, length);
        if (group->numTokens > 0 && group->isDistinct()) {
            flushGroup();
            group->clear();
        }
        group->addToken(scorer->getTokenScore());
    }
    const double score = scorer->getFragmentScore();
    if (group->numTokens > 0)
        flushGroup();
    stream->end();
    stream->close();
    if (lastEnd < length)
        builder.characters(text, size_t(lastEnd), text.size());

    if (!(score > 0)) {
        // No term in the text: the user who picked the row still sees the document.
        shown = PreviewText();
        ShownTextBuilder plain(shown);
        plain.characters(text, 0, text.size());
    }
    return shown;
}

String highlightWholeText(const QueryPtr& query, const String& text)
{
    // The encoder escapes the document's own "&", "<" and ">" once; only the formatter's
    // tags are markup.
    EncoderPtr encoder = newLucene<SimpleHTMLEncoder>();
    if (!query || text.empty())
        return encoder->encodeText(text);
    TokenStreamPtr tokens = newWordAnalyzer()->tokenStream(L"contents", newLucene<StringReader>(text));
    QueryScorerPtr scorer = newLucene<QueryScorer>(query, L"contents");
    HighlighterPtr highlighter =
        newLucene<Highlighter>(newLucene<SimpleHTMLFormatter>(), encoder, scorer);
    highlighter->setMaxDocCharsToAnalyze(2147483647);
    highlighter->setTextFragmenter(newLucene<NullFragmenter>());
    const String highlighted = highlighter->getBestFragment(tokens, text);
    // No term in the text: the user who picked the row still sees the document.
    return highlighted.empty() ? encoder->encodeText(text) : highlighted;
}

PreviewText previewText(const String& highlighted)
{
    static const wchar_t kBoldEnd[] = L"</B>";
    static const struct {
        const wchar_t* entity;
        char16_t character;
    } kEntities[] = {{L"&amp;", u'&'}, {L"&lt;", u'<'}, {L"&gt;", u'>'}, {L"&quot;", u'"'}};

    PreviewText shown;
    shown.text.reserve(highlighted.size());
    const size_t n = highlighted.size();
    int boldStart = -1;
    for (size_t i = 0; i < n; ++i) {
        const wchar_t c = highlighted[i];
        if (c == L'<') {
            // The text's own "<" is always escaped: a "<" here is the formatter's tag.
            if (highlighted.compare(i, 3, kBoldStart) == 0) {
                boldStart = int(shown.text.size());
                i += 2;
                continue;
            }
            if (highlighted.compare(i, 4, kBoldEnd) == 0) {
                if (boldStart >= 0)
                    shown.bold.emplace_back(boldStart, int(shown.text.size()) - boldStart);
                boldStart = -1;
                i += 3;
                continue;
            }
            shown.text += u'<';
            continue;
        }
        if (c == L'&') {
            bool decoded = false;
            for (const auto& e : kEntities) {
                const size_t length = std::wcslen(e.entity);
                if (highlighted.compare(i, length, e.entity) == 0) {
                    shown.text += e.character;
                    i += length - 1;
                    decoded = true;
                    break;
                }
            }
            if (!decoded && i + 2 < n && highlighted[i + 1] == L'#') {
                // "&#N;": the encoder's form of every character beyond ASCII.
                size_t j = i + 2;
                uint32_t code = 0;
                while (j < n && j < i + 10 && highlighted[j] >= L'0' && highlighted[j] <= L'9')
                    code = code * 10 + uint32_t(highlighted[j++] - L'0');
                if (j > i + 2 && j < n && highlighted[j] == L';') {
                    appendUtf16(shown.text, code);
                    i = j;
                    decoded = true;
                }
            }
            if (!decoded)
                shown.text += u'&';
            continue;
        }
        if (c == L'\r') {
            if (i + 1 < n && highlighted[i + 1] == L'\n')
                ++i;
            shown.text += u'\n';
            continue;
        }
        appendUtf16(shown.text, uint32_t(c));
    }
    return shown;
}

void showPreview(QTextBrowser* browser, const PreviewText& shown)
{
    // The text goes in as plain text, so that its characters stay characters and each line is
    // a block of its own (one block of line separators lays out in quadratic time); the terms
    // are then set in bold.
    browser->document()->setUndoRedoEnabled(false);
    // The new text takes the cursor's format, which the last bold term would otherwise give.
    browser->setTextCursor(QTextCursor(browser->document()));
    browser->setCurrentCharFormat(QTextCharFormat());
    browser->setPlainText(QString::fromUtf16(shown.text.data(), int(shown.text.size())));
    QTextCursor cursor(browser->document());
    cursor.beginEditBlock();
    QTextCharFormat bold;
    bold.setFontWeight(QFont::Bold);
    for (const auto& term : shown.bold) {
        cursor.setPosition(term.first);
        cursor.setPosition(term.first + term.second, QTextCursor::KeepAnchor);
        cursor.mergeCharFormat(bold);
    }
    cursor.endEditBlock();
    cursor.setPosition(shown.bold.empty() ? 0 : shown.bold.front().first);
    browser->setTextCursor(cursor);
    browser->ensureCursorVisible();
}

void MainWindow::previewItem()
{
    QTableWidget* table = ui->tableWidget;
    const int row = table->currentRow();
    if (row < 0 || row >= table->rowCount())
        return;
    const QTableWidgetItem* locationItem = table->item(row, 2);
    const std::string location = locationItem ? locationItem->text().toStdString() : std::string();

    BusyCursor busy(this);
    PreviewText shown;
    try {
        // The extractor takes the process-wide extraction lock itself.
        previewExtractor.extract(location);
        shown = highlightedPreview(currentQuery, previewExtractor.extractedText);
    } catch (const LuceneException&) {
        shown = PreviewText();
    } catch (const std::exception&) {
        shown = PreviewText();
    }
    previewExtractor.extractedText.clear();
    previewExtractor.extractedText.shrink_to_fit();

    showPreview(ui->textBrowser, shown);
}

void MainWindow::on_tableWidget_currentItemChanged(QTableWidgetItem*, QTableWidgetItem*)
{
    previewItem();
}
