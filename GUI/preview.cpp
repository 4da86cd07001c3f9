// The preview: the current row's document with the query's terms in bold.
#include "GUI/preview.h"

#include <cwchar>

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

#include "GUI/mainwindow.h"
#include "core/stdstr.h"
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

} // namespace

String highlightWholeText(const QueryPtr& query, const String& text)
{
    // The encoder escapes the document's own "&", "<" and ">" once; only the formatter's
    // tags are markup.
    EncoderPtr encoder = newLucene<SimpleHTMLEncoder>();
    if (!query || text.empty())
        return encoder->encodeText(text);
    AnalyzerPtr analyzer = newLucene<StandardAnalyzer>(LuceneVersion::LUCENE_CURRENT);
    TokenStreamPtr tokens = analyzer->tokenStream(L"contents", newLucene<StringReader>(text));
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
    String highlighted;
    try {
        // The extractor takes the process-wide extraction lock itself.
        previewExtractor.extract(location);
        highlighted = highlightWholeText(currentQuery, previewExtractor.extractedText);
    } catch (const LuceneException&) {
        highlighted.clear();
    } catch (const std::exception&) {
        highlighted.clear();
    }
    previewExtractor.extractedText.clear();
    previewExtractor.extractedText.shrink_to_fit();

    showPreview(ui->textBrowser, previewText(highlighted));
}

void MainWindow::on_tableWidget_currentItemChanged(QTableWidgetItem*, QTableWidgetItem*)
{
    previewItem();
}
