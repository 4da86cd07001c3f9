// The rules of the search that a user sees: the hit limit, the score percentage, the cleaned
// fragment, and the query parsing and fragment building shared by the search, the result files
// and the preview.
#pragma once

#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <lucene++/LuceneContrib.h>
#include <lucene++/LuceneHeaders.h>

// The most hits a search takes from one index. Each hit asked for costs the collector a slot
// before anything is found, so the option is cut to this.
constexpr int kMaxHitsPerIndex = 100000;

// The limit the option text "Max_File" gives: a whole number (blanks around it allowed),
// 100 for anything else, 0 for a negative one, kMaxHitsPerIndex at most.
int maxFileLimit(const std::string& text);

// The Score text of a hit: score / best × 100 cut towards zero, then "%". "0%" when the best
// score is 0 (or not a number), so that no row divides by zero.
std::string scorePercent(double score, double best);

// A fragment as the table shows it: every CR and every LF becomes a blank, and so does every
// other character that XML 1.0 cannot hold (the control codes but tab, U+FFFE and U+FFFF), so
// that the table, the result files written from it and any XML reader of them agree.
std::string cleanFragment(const std::string& fragment);

// The Warning for a query that holds nothing to search for (blanks only).
std::string emptyQueryText();
// The Warning for a query text the parser rejects, in the user's words: the query, near which
// line and column the parser stopped, and what to look for. `parserMessage` is the parser's
// own message for `queryText` (UTF-8, the text as the parser saw it); none of its grammar
// reaches the user.
std::string queryErrorText(const std::string& queryText, const std::string& parserMessage);

// The query text parsed on the field "contents" with the standard analyzer. Null, with the
// Warning of queryErrorText (UTF-8) in `error`, when the parser rejects the text; never throws.
Lucene::QueryPtr parseQueryText(const std::string& queryText, std::string& error);

// The message of anything the full-text library or the file system threw, as UTF-8.
std::string exceptionMessage(const Lucene::LuceneException& e);

// The best fragment of about 50 characters of `text` for `query`, terms between "<B>" and
// "</B>"; empty when no fragment scores above zero. Throws what the library throws.
Lucene::String bestFragment(const Lucene::QueryPtr& query, const Lucene::String& text);

// The token stream that the highlighter walks: the standard analyzer's tokens of `reader`'s
// text on the field "contents", made known to `scorer` (which is also told of `fragment`), and
// the attribute that gives each token's offsets. Throws what the library throws.
struct HighlightTokens {
    Lucene::TokenStreamPtr stream;
    Lucene::OffsetAttributePtr offsets;
};
HighlightTokens highlightTokens(const Lucene::QueryScorerPtr& scorer,
                                const Lucene::ReaderPtr& reader,
                                const Lucene::TextFragmentPtr& fragment);

// Throws the library's own error for a token whose offsets lie past the text's `length`, as
// its highlighter does.
void checkTokenOffsets(const Lucene::OffsetAttributePtr& offsets, int32_t length);

// One hit of one index, as its row shows it (Score apart).
struct SearchHit {
    double score = 0;
    std::string path, modified, size, fragment;   // UTF-8; fragment already cleaned
    bool shown = false;                          // false for a document with an empty "path"
};

// The n best hits of `query` (the parsed form of `queryText`) in the open searcher, with their
// stored fields and fragments, in the collector's order. The fragments are built on up to
// `threads` threads at once; the result is that of building them one after the other.
// Throws what the library throws for a damaged index.
std::vector<SearchHit> collectHits(const Lucene::IndexSearcherPtr& searcher,
                                   const Lucene::QueryPtr& query, const std::string& queryText,
                                   int limit, unsigned threads);

// The number of threads the fragments are built on: the processor count, at most 8.
unsigned fragmentThreads();

// Test seam: starts each helper thread of collectHits, throwing what std::thread throws when
// the system refuses one. Null puts std::thread back.
typedef std::thread (*FragmentThreadStarter)(std::function<void()> body);
void setFragmentThreadStarterForTesting(FragmentThreadStarter starter);
