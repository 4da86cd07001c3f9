// The numbers of a query mean the same in every locale: the real program, started under a
// locale that writes decimals with a comma or under one that writes a point, updates the same
// documents and gives the same rows and scores for queries with fuzzy similarities and boosts.
#include <gtest/gtest.h>

#include <locale.h>

#include <memory>

#include <QProcess>

#include "core/indexmanager.h"
#include "tests/gui/harness.h"
#include "tests/gui/realprogram.h"

namespace {

// The documents: "lorem" exactly in two of them, near spellings and other words in the rest,
// one large enough that its size has a decimal.
const std::map<std::string, std::string> kDocuments = {
    {"a.txt", "lorem ipsum dolor\n"},
    {"b.txt", "lorum Ipsum\n"},
    {"c.txt", "dolor sit amet\n"},
    {"d.txt", "lorem lorem amet consectetur\n"},
    {"e.txt", "adipiscing elit sed\n"},
    {"f.txt", std::string(1600, ' ') + "ipsum dolor\n"},
};

// Queries whose numbers a comma locale used to cut ("0.8" read as 0, "2.5" as 2, "0.5" as 0).
const QStringList kQueries = {"lorem~0.8", "lorem^2.5 dolor", "ipsum^0.5 amet", "ipsu*"};
// What the first three would mean with their numbers cut: each must give other rows or
// scores than its query, or the comparison could not see the fault.
const QStringList kCutQueries = {"lorem~0", "lorem^2 dolor", "ipsum^0 amet"};

struct LocaleCase {
    const char* name;                                  // for the messages
    std::map<std::string, std::string> environment;   // as a user's session sets it
    const char* locale;                                // the locale it needs on the machine
    const char* letters;                               // the program's LC_CTYPE then
};

const LocaleCase kLocales[] = {
    {"en_US.UTF-8", {{"LANG", "en_US.UTF-8"}}, "en_US.UTF-8", "en_US.UTF-8"},
    {"de_DE.UTF-8", {{"LANG", "de_DE.UTF-8"}}, "de_DE.UTF-8", "de_DE.UTF-8"},
    {"tr_TR.UTF-8", {{"LANG", "tr_TR.UTF-8"}}, "tr_TR.UTF-8", "tr_TR.UTF-8"},
    {"de_DE.ISO-8859-1", {{"LANG", "de_DE.ISO-8859-1"}}, "de_DE.ISO-8859-1", "de_DE.ISO-8859-1"},
    {"LC_NUMERIC=de_DE.UTF-8", {{"LANG", "C.UTF-8"}, {"LC_NUMERIC", "de_DE.UTF-8"}},
     "de_DE.UTF-8", "C.UTF-8"},
};

// Whether the machine has the locale; else it is made into `dir` with localedef, for a LOCPATH.
bool provideLocale(const std::string& locale, const TempDir& dir, bool& madeHere)
{
    if (locale_t l = ::newlocale(LC_ALL_MASK, locale.c_str(), nullptr)) {
        ::freelocale(l);
        madeHere = false;
        return true;
    }
    madeHere = true;
    if (exists(dir.file(locale)))
        return true;
    const size_t dot = locale.find('.');
    return QProcess::execute("localedef",
                             {"-i", QString::fromStdString(locale.substr(0, dot)), "-f",
                              QString::fromStdString(locale.substr(dot + 1)),
                              QString::fromStdString(dir.file(locale))}) == 0;
}

// The rows the driver wrote for one query.
std::vector<DriverLine> rowsOf(const ProgramRun& run, const QString& query)
{
    std::vector<DriverLine> rows;
    bool in = false;
    for (const DriverLine& line : run.lines) {
        if (line.at(0) == "search")
            in = line.at(1) == query.toStdString();
        else if (in && line.at(0) == "row")
            rows.push_back(line);
    }
    return rows;
}

}  // namespace

TEST(NumberLocale, QueriesGiveTheSameRowsAndScoresInEveryLocale)
{
    TempDir docs;
    for (const auto& d : kDocuments)
        docs.write(d.first, d.second);
    TempDir locales;

    std::unique_ptr<ProgramRun> first;
    for (const LocaleCase& c : kLocales) {
        SCOPED_TRACE(c.name);
        bool privateLocale = false;
        if (!provideLocale(c.locale, locales, privateLocale))
            GTEST_SKIP() << "the locale " << c.locale << " cannot be made here (package locales)";
        std::map<std::string, std::string> env = c.environment;
        for (const char* other : {"LC_ALL", "LANGUAGE", "LC_CTYPE", "LC_MESSAGES", "LC_NUMERIC"})
            env.emplace(other, "");   // unset, unless the case sets it
        env["LOCPATH"] = privateLocale ? locales.path() : "";

        GuiAppDir app;
        TempDir store;
        copyProgramInto(app.path());
        IndexRecord record;
        record.location = store.path();
        record.sourceDirs = {docs.path()};
        ASSERT_EQ(CIndexManager::getInstance()->createIndex("words", record), CatalogueOk);
        QStringList steps = {"numbers", "update\twords"};
        for (const QString& q : kQueries + (first ? QStringList() : kCutQueries))
            steps << "search\twords\t" + q;
        const ProgramRun run = runDriven(app.path(), steps, env);

        ASSERT_EQ(run.exitCode, 0) << run.transcript();
        // The user's locale is in force for everything but numbers.
        EXPECT_EQ(run.of("numbers"),
                  (std::vector<DriverLine>{{c.letters, "C", "1.5", "0.25"}}));
        EXPECT_EQ(run.of("update"),
                  (std::vector<DriverLine>{{"Indexing complete", std::to_string(kDocuments.size())}}))
            << run.transcript();
        EXPECT_EQ(run.of("message"), std::vector<DriverLine>()) << run.transcript();

        if (!first) {
            // What the queries find where numbers are read as written.
            EXPECT_EQ(rowsOf(run, "lorem~0.8").size(), 2u) << run.transcript();
            for (int i = 0; i < kCutQueries.size(); ++i)
                EXPECT_NE(rowsOf(run, kQueries[i]), rowsOf(run, kCutQueries[i]))
                    << kQueries[i].toStdString() << " and " << kCutQueries[i].toStdString()
                    << " cannot be told apart";
            first = std::make_unique<ProgramRun>(run);
            continue;
        }
        for (const QString& q : kQueries)
            EXPECT_EQ(rowsOf(run, q), rowsOf(*first, q)) << q.toStdString();
    }
}
