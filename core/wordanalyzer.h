// What a word is, for the index, the query and the highlighting alike: the full-text library's
// standard analysis, with the characters above U+FFFF (emoji, the later CJK ideographs,
// mathematical letters, historic scripts) read by their kind, as the library reads the
// characters below it.
#pragma once

#include <cstdint>
#include <string>

#include <lucene++/LuceneHeaders.h>

// How a character above U+FFFF takes part in words.
enum class SupplementaryKind {
    Letter,      // a letter or a decimal digit: part of the word around it
    Ideograph,   // an ideograph (or kana): a word by itself, as the CJK ones below U+FFFF are
    Separator    // a symbol, emoji, mark, tag or unassigned code: it divides words
};

// The kind of a character above U+FFFF; Separator for any other value (no valid character).
SupplementaryKind supplementaryKind(uint32_t c);

// The analyser of the field "contents" and of every query on it: the library's standard
// analyser (standard tokenizer, standard filter, lower case, English stop words, of the
// library's current version), which it matches exactly on text below U+FFFF. The library's
// tokenizer takes every character above U+FFFF for a letter; here each is read by its kind.
Lucene::AnalyzerPtr newWordAnalyzer();

// Whether a term of "contents" can only have come from the earlier analysis, which took every
// character above U+FFFF for a letter: it holds a separator, or an ideograph beside other
// characters. A document holding such a term is to be read again.
bool isTermOfEarlierAnalysis(const Lucene::String& term);

// The commit data under which an index says that its terms follow this analysis, and its
// value. An index without it may hold terms of the earlier one.
extern const wchar_t* const kWordRuleKey;
extern const wchar_t* const kWordRuleValue;

// Query text for the library's query parser, whose lexer knows only 16-bit characters: each
// character above U+FFFF becomes its two UTF-16 surrogates, which the lexer takes for one
// word's characters like any other. wideFromSurrogates gives the characters back.
std::wstring surrogatesOf(const std::wstring& text);
std::wstring wideFromSurrogates(const std::wstring& text);
