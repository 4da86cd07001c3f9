// The rules of the preview: the document's text with the query's terms in bold, as the rich
// text the preview shows, and where its first bold term stands.
#pragma once

#include <string>

#include <lucene++/LuceneHeaders.h>

// The whole text with its characters escaped for rich text and each term of `query` between
// "<B>" and "</B>". Without a query, or when no term occurs, the whole escaped text without
// bold. Throws what the full-text library throws.
Lucene::String highlightWholeText(const Lucene::QueryPtr& query, const Lucene::String& text);

// The rich text shown for a highlighted text: every CR LF, CR and LF becomes "<br>" and every
// blank "&nbsp;"; the rest stands as it is. Linear in the text's length.
std::string previewMarkup(const Lucene::String& highlighted);

// Where the first "<B>" of a highlighted text stands in the shown text, counted in the
// preview's characters (UTF-16 units; an entity and a line break count as what they show);
// -1 when the text holds no bold term.
int firstHighlightPosition(const Lucene::String& highlighted);
