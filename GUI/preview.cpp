// The preview: the current row's document with the query's terms in bold.
#include "GUI/preview.h"

#include <QTableWidget>
#include <QTextBrowser>
#include <QTextCursor>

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

void appendUtf8(std::string& out, wchar_t c)
{
    uint32_t u = uint32_t(c);
    if (u > 0x10FFFF || (u >= 0xD800 && u <= 0xDFFF))
        u = 0xFFFD;
    if (u < 0x80) {
        out += char(u);
    } else if (u < 0x800) {
        out += char(0xC0 | (u >> 6));
        out += char(0x80 | (u & 0x3F));
    } else if (u < 0x10000) {
        out += char(0xE0 | (u >> 12));
        out += char(0x80 | ((u >> 6) & 0x3F));
        out += char(0x80 | (u & 0x3F));
    } else {
        out += char(0xF0 | (u >> 18));
        out += char(0x80 | ((u >> 12) & 0x3F));
        out += char(0x80 | ((u >> 6) & 0x3F));
        out += char(0x80 | (u & 0x3F));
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

std::string previewMarkup(const String& highlighted)
{
    std::string out;
    out.reserve(highlighted.size() + highlighted.size() / 4);
    const size_t n = highlighted.size();
    for (size_t i = 0; i < n; ++i) {
        const wchar_t c = highlighted[i];
        if (c == L'\r') {
            if (i + 1 < n && highlighted[i + 1] == L'\n')
                ++i;
            out += "<br>";
        } else if (c == L'\n') {
            out += "<br>";
        } else if (c == L' ') {
            out += "&nbsp;";
        } else {
            appendUtf8(out, c);
        }
    }
    return out;
}

int firstHighlightPosition(const String& highlighted)
{
    const size_t bold = highlighted.find(kBoldStart);
    if (bold == String::npos)
        return -1;
    long long position = 0;
    for (size_t i = 0; i < bold; ++i) {
        const wchar_t c = highlighted[i];
        if (c == L'\r' && i + 1 < bold && highlighted[i + 1] == L'\n') {
            ++i;
        } else if (c == L'&') {
            // An entity of the encoder: one character, two units beyond the first plane.
            const size_t end = highlighted.find(L';', i);
            if (end != String::npos && end < bold) {
                if (end > i + 2 && highlighted[i + 1] == L'#') {
                    const unsigned long code = std::wcstoul(highlighted.c_str() + i + 2, nullptr, 10);
                    if (code > 0xFFFF)
                        ++position;
                }
                i = end;
            }
        } else if (uint32_t(c) > 0xFFFF && uint32_t(c) <= 0x10FFFF) {
            ++position;
        }
        ++position;
    }
    return position > 2147483647 ? -1 : int(position);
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

    // setHtml, not setText: a text without tags would otherwise show its entities.
    ui->textBrowser->setHtml(QString::fromStdString(previewMarkup(highlighted)));
    QTextCursor cursor = ui->textBrowser->textCursor();
    const int position = firstHighlightPosition(highlighted);
    cursor.setPosition(position > 0 ? position : 0);
    ui->textBrowser->setTextCursor(cursor);
    ui->textBrowser->ensureCursorVisible();
}

void MainWindow::on_tableWidget_currentItemChanged(QTableWidgetItem*, QTableWidgetItem*)
{
    previewItem();
}
