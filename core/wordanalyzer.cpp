// The analysis of document text and queries: the library's standard chain, fed a copy of the
// text in which each character above U+FFFF stands as a character below it of the same kind,
// and given the characters back in the words it makes.
#include "core/wordanalyzer.h"

#include <deque>
#include <utility>

#include <QChar>

#include <lucene++/LowerCaseFilter.h>
#include <lucene++/OffsetAttribute.h>
#include <lucene++/StandardFilter.h>
#include <lucene++/StandardTokenizer.h>
#include <lucene++/StopAnalyzer.h>
#include <lucene++/StopFilter.h>
#include <lucene++/TermAttribute.h>

using namespace Lucene;

const wchar_t* const kWordRuleKey = L"quillorn.words";
const wchar_t* const kWordRuleValue = L"by-kind-above-ffff";

namespace {

// The characters the tokenizer is shown in place of those above U+FFFF: a letter, a CJK
// ideograph (which it makes a word by itself) and a blank. Each stands for one character, so
// every offset in the copy is the offset in the text.
constexpr wchar_t kLetterStandIn = L'x';
constexpr wchar_t kIdeographStandIn = 0x4E00;
constexpr wchar_t kSeparatorStandIn = L' ';

// The library's longest word; a longer one is left out.
constexpr int32_t kMaxTokenLength = 255;

// The most stand-ins kept for words still to come. The tokenizer reads a buffer ahead of its
// words, so in a text they are a buffer's worth at most; more are only waiting in a run of
// letters far too long to be a word (a hostile file), which gives no word to take them.
constexpr size_t kMaxPendingStandIns = size_t(1) << 20;

// Letters and ideographs above U+FFFF that the reader has passed on as stand-ins, by their
// offset in the text, for the words that hold them. Separators are in no word.
struct StandIns {
    std::deque<std::pair<int64_t, wchar_t>> pending;   // in offset order
    int64_t offset = 0;                                // characters read so far

    void clear()
    {
        pending.clear();
        offset = 0;
    }
};

// Reads a text with its characters above U+FFFF replaced by their stand-ins.
class StandInReader : public Reader {
public:
    StandInReader(ReaderPtr input, std::shared_ptr<StandIns> standIns)
        : input_(std::move(input)), standIns_(std::move(standIns))
    {
    }
    ~StandInReader() override {}
    LUCENE_CLASS(StandInReader);

    int32_t read(wchar_t* buffer, int32_t offset, int32_t length) override
    {
        const int32_t n = input_->read(buffer, offset, length);
        if (n <= 0)
            return n;
        wchar_t* const chars = buffer + offset;
        for (int32_t i = 0; i < n; ++i) {
            const uint32_t c = static_cast<uint32_t>(chars[i]);
            if (c <= 0xFFFF)
                continue;
            switch (supplementaryKind(c)) {
            case SupplementaryKind::Letter:
                standIns_->pending.emplace_back(standIns_->offset + i, chars[i]);
                chars[i] = kLetterStandIn;
                break;
            case SupplementaryKind::Ideograph:
                standIns_->pending.emplace_back(standIns_->offset + i, chars[i]);
                chars[i] = kIdeographStandIn;
                break;
            case SupplementaryKind::Separator:
                chars[i] = kSeparatorStandIn;
                break;
            }
        }
        while (standIns_->pending.size() > kMaxPendingStandIns)
            standIns_->pending.pop_front();
        standIns_->offset += n;
        return n;
    }

    void close() override { input_->close(); }

private:
    ReaderPtr input_;
    std::shared_ptr<StandIns> standIns_;
};

// Right after the tokenizer: puts the characters that stand-ins took the place of back into
// the words. A word's characters are those of the text between its offsets.
class StandInRestoreFilter : public TokenFilter {
public:
    StandInRestoreFilter(const TokenStreamPtr& input, std::shared_ptr<StandIns> standIns)
        : TokenFilter(input), standIns_(std::move(standIns))
    {
        term_ = addAttribute<TermAttribute>();
        offsets_ = addAttribute<OffsetAttribute>();
    }
    ~StandInRestoreFilter() override {}
    LUCENE_CLASS(StandInRestoreFilter);

    bool incrementToken() override
    {
        if (!input->incrementToken())
            return false;
        std::deque<std::pair<int64_t, wchar_t>>& pending = standIns_->pending;
        if (pending.empty())
            return true;
        const int64_t start = offsets_->startOffset();
        const int64_t end = offsets_->endOffset();
        while (!pending.empty() && pending.front().first < start)
            pending.pop_front();   // in a word too long to keep
        wchar_t* const chars = term_->termBufferArray();
        const int64_t length = term_->termLength();
        while (!pending.empty() && pending.front().first < end) {
            const int64_t at = pending.front().first - start;
            if (at < length)
                chars[at] = pending.front().second;
            pending.pop_front();
        }
        return true;
    }

private:
    std::shared_ptr<StandIns> standIns_;
    TermAttributePtr term_;
    OffsetAttributePtr offsets_;
};

// One thread's chain, kept for the next text it analyses.
class WordStreams : public LuceneObject {
public:
    ~WordStreams() override {}
    LUCENE_CLASS(WordStreams);

    std::shared_ptr<StandIns> standIns = std::make_shared<StandIns>();
    StandardTokenizerPtr tokenizer;
    TokenStreamPtr filtered;
};

class WordAnalyzer : public Analyzer {
public:
    WordAnalyzer() : stopWords_(StopAnalyzer::ENGLISH_STOP_WORDS_SET()) {}
    ~WordAnalyzer() override {}
    LUCENE_CLASS(WordAnalyzer);

    TokenStreamPtr tokenStream(const String&, const ReaderPtr& reader) override
    {
        return newStreams(reader)->filtered;
    }

    TokenStreamPtr reusableTokenStream(const String&, const ReaderPtr& reader) override
    {
        boost::shared_ptr<WordStreams> streams =
            boost::dynamic_pointer_cast<WordStreams>(getPreviousTokenStream());
        if (!streams) {
            streams = newStreams(reader);
            setPreviousTokenStream(streams);
        } else {
            streams->standIns->clear();
            streams->tokenizer->reset(newLucene<StandInReader>(reader, streams->standIns));
        }
        return streams->filtered;
    }

private:
    // The standard analyser's chain, with the restoring filter right after the tokenizer,
    // before anything looks at a word's characters.
    boost::shared_ptr<WordStreams> newStreams(const ReaderPtr& reader) const
    {
        const LuceneVersion::Version version = LuceneVersion::LUCENE_CURRENT;
        boost::shared_ptr<WordStreams> streams = newLucene<WordStreams>();
        streams->tokenizer =
            newLucene<StandardTokenizer>(version, newLucene<StandInReader>(reader, streams->standIns));
        streams->tokenizer->setMaxTokenLength(kMaxTokenLength);
        TokenStreamPtr stream = newLucene<StandInRestoreFilter>(streams->tokenizer, streams->standIns);
        stream = newLucene<StandardFilter>(stream);
        stream = newLucene<LowerCaseFilter>(stream);
        streams->filtered = newLucene<StopFilter>(
            StopFilter::getEnablePositionIncrementsVersionDefault(version), stream, stopWords_);
        return streams;
    }

    HashSet<String> stopWords_;
};

} // namespace

SupplementaryKind supplementaryKind(uint32_t c)
{
    if (c <= 0xFFFF || c > 0x10FFFF)
        return SupplementaryKind::Separator;
    switch (QChar::category(c)) {
    case QChar::Number_DecimalDigit:
        return SupplementaryKind::Letter;
    case QChar::Letter_Uppercase:
    case QChar::Letter_Lowercase:
    case QChar::Letter_Titlecase:
    case QChar::Letter_Modifier:
    case QChar::Letter_Other:
        break;
    default:
        return SupplementaryKind::Separator;
    }
    // The scripts whose letters below U+FFFF the tokenizer makes words one by one, and the
    // other ideographic ones.
    switch (QChar::script(c)) {
    case QChar::Script_Han:
    case QChar::Script_Hiragana:
    case QChar::Script_Katakana:
    case QChar::Script_Bopomofo:
    case QChar::Script_Tangut:
    case QChar::Script_Nushu:
    case QChar::Script_KhitanSmallScript:
        return SupplementaryKind::Ideograph;
    default:
        return SupplementaryKind::Letter;
    }
}

AnalyzerPtr newWordAnalyzer()
{
    return newLucene<WordAnalyzer>();
}

bool isTermOfEarlierAnalysis(const String& term)
{
    for (const wchar_t c : term) {
        if (static_cast<uint32_t>(c) <= 0xFFFF)
            continue;
        const SupplementaryKind kind = supplementaryKind(static_cast<uint32_t>(c));
        if (kind == SupplementaryKind::Separator ||
            (kind == SupplementaryKind::Ideograph && term.size() > 1))
            return true;
    }
    return false;
}

std::wstring surrogatesOf(const std::wstring& text)
{
    std::wstring units;
    units.reserve(text.size());
    for (const wchar_t c : text) {
        const uint32_t code = static_cast<uint32_t>(c);
        if (code > 0xFFFF && code <= 0x10FFFF) {
            units += static_cast<wchar_t>(0xD800 + ((code - 0x10000) >> 10));
            units += static_cast<wchar_t>(0xDC00 + ((code - 0x10000) & 0x3FF));
        } else {
            units += c;
        }
    }
    return units;
}

std::wstring wideFromSurrogates(const std::wstring& text)
{
    std::wstring wide;
    wide.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        const uint32_t high = static_cast<uint32_t>(text[i]);
        const uint32_t low = i + 1 < text.size() ? static_cast<uint32_t>(text[i + 1]) : 0;
        if (high >= 0xD800 && high <= 0xDBFF && low >= 0xDC00 && low <= 0xDFFF) {
            wide += static_cast<wchar_t>(0x10000 + ((high - 0xD800) << 10) + (low - 0xDC00));
            ++i;
        } else {
            wide += text[i];
        }
    }
    return wide;
}
