// The rules of the preview: the document's text with the query's terms in bold, and where in
// the shown text each bold term stands.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include <lucene++/LuceneHeaders.h>

class QTextBrowser;

// The whole text with its characters escaped for rich text and each term of `query` between
// "<B>" and "</B>", by the full-text library's own Highlighter. Without a query, or when no
// term occurs, the whole escaped text without bold. Throws what the full-text library throws.
// previewText of it is what the preview shows; highlightedPreview gives the same directly.
Lucene::String highlightWholeText(const Lucene::QueryPtr& query, const Lucene::String& text);

// What the preview shows of a highlighted text: the text with the encoder's entities turned back
// into their characters and every CR LF, CR and LF made one line break (LF), and where the
// bold terms stand, counted in the preview's characters (UTF-16 units). Blanks, tabs and
// every other character stand as they are. Linear in the text's length.
struct PreviewText {
    std::u16string text;
    std::vector<std::pair<int, int>> bold;   // start and length of each term, in order
};
PreviewText previewText(const Lucene::String& highlighted);

// What the preview shows of a document's text: previewText(highlightWholeText(query, text)),
// made in one walk over the text in time and memory linear in its length. Throws what the
// full-text library throws.
PreviewText highlightedPreview(const Lucene::QueryPtr& query, const Lucene::String& text);

// Shows the text in the preview with its terms in bold, the cursor at the first of them (at the
// start without one) and scrolled into view.
void showPreview(QTextBrowser* browser, const PreviewText& shown);
