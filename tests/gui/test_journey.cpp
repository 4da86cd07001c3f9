// One user's whole way through the window: create an index of real documents, run its update,
// search it, preview a hit, save and reopen the results, find the search in the history and
// delete the index, all through the window's actions and dialogs.
#include <gtest/gtest.h>

#include <QAction>
#include <QCheckBox>
#include <QListWidget>
#include <QTableWidget>
#include <QTest>
#include <QTextBrowser>

#include <filesystem>

#include "GUI/mainwindow.h"
#include "core/fileutil.h"
#include "core/history.h"
#include "core/indexmanager.h"
#include "tests/gui/harness.h"
#include "tests/gui/indexdialogfixture.h"
#include "ui_mainwindow.h"

namespace {

// Documents of every kind the extraction reads: real Word and PDF files of the corpus,
// the repository's own OpenDocument and Office Open XML fixtures, and XML and plain text.
// Only the Word file and the PDF hold the word "test".
std::string copyDocuments(const TempDir& work)
{
    namespace stdfs = std::filesystem;
    const std::string corpus = QUILLORN_SOURCE_DIR "/tests/corpus/";
    const std::string fixtures = QUILLORN_SOURCE_DIR "/tests/data/extract/";
    const std::string docs = work.path() + "docs/";
    stdfs::create_directories(docs + "word");
    const std::pair<std::string, std::string> copies[] = {
        {corpus + "word/SampleDoc.doc", docs + "word/SampleDoc.doc"},       // Word 97
        {corpus + "word/Word6.doc", docs + "word/Word6.doc"},               // Word 6
        {corpus + "word/word2.doc", docs + "word/word2.doc"},               // Word for Windows 2
        {corpus + "pdf/text_only_fontsEmbeddedAll.pdf", docs + "text_only_fontsEmbeddedAll.pdf"},
        {fixtures + "sample.odt", docs + "sample.odt"},
        {fixtures + "sample.docx", docs + "sample.docx"},
        {fixtures + "slides.pptx", docs + "slides.pptx"},
    };
    for (const auto& c : copies)
        stdfs::copy_file(c.first, c.second);
    work.write("docs/notes.txt", "Plain notes about the quarterly figures.\n");
    work.write("docs/data.xml", "<?xml version=\"1.0\"?><doc><p>bravo figures</p></doc>\n");
    return docs;
}

int rowOf(QTableWidget* table, const QString& name)
{
    for (int r = 0; r < table->rowCount(); ++r)
        if (table->item(r, 0) && table->item(r, 0)->text() == name)
            return r;
    return -1;
}

QStringList tableColumn(QTableWidget* table, int column)
{
    QStringList texts;
    for (int r = 0; r < table->rowCount(); ++r)
        texts << (table->item(r, column) ? table->item(r, column)->text() : QString());
    return texts;
}

}  // namespace

TEST(Journey, CreateUpdateSearchPreviewSaveOpenHistoryDelete)
{
    GuiAppDir app;
    TempDir work;
    const std::string docs = copyDocuments(work);
    const int documentCount = 9;
    createDirectoryIfMissing(work.path() + "store");
    MainWindow window;
    window.resize(900, 600);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    ScopedFileChooser chooser;

    // Create Index, the update dialog that follows, Add a folder, Start, watch it complete.
    chooser.directoryAnswers << QString::fromStdString(docs);
    QString updateShows, totalFiles, status;
    onNextModal([&](QWidget* create) {
        setWidgetText(create, "lineEditName", "journey");
        setWidgetText(create, "lineEditLocation", QString::fromStdString(work.path() + "store"));
        onNextModal([&](QWidget* update) {
            updateShows = widgetText(update, "comboBoxIndex");
            clickButton(update, "pushButtonAdd");
            onNextModal([&](QWidget* progress) {
                waitUntil([&] {
                    return widgetText(progress, "labelStatus") == "Indexing complete";
                }, 120000);
                status = widgetText(progress, "labelStatus");
                totalFiles = widgetText(progress, "labelTotalFiles");
                clickButton(progress, "Close");
            });
            clickButton(update, "pushButtonStart");
        });
        clickButton(create, "pushButtonOK");
    });
    window.ui->actionCreate_Index->trigger();
    ASSERT_TRUE(allModalsAnswered());
    EXPECT_EQ(updateShows, "journey");
    ASSERT_EQ(status, "Indexing complete");
    EXPECT_EQ(totalFiles, QString::number(documentCount));
    EXPECT_EQ(indexDocumentCount("journey"), documentCount);

    // Search with the index ticked for a word of the Word file and the PDF.
    onNextModal([&](QWidget* search) {
        bool ticked = false;
        for (QCheckBox* box : search->findChildren<QCheckBox*>())
            if (box->text() == "journey") {
                box->setChecked(true);
                ticked = true;
            }
        EXPECT_TRUE(ticked) << "no tick for the index";
        setWidgetText(search, "textEdit", "test");
        clickButton(search, "pushButtonSearch");
    });
    window.ui->action_Search->trigger();
    ASSERT_TRUE(allModalsAnswered());
    QTableWidget* table = window.ui->tableWidget;
    ASSERT_EQ(table->rowCount(), 2);
    QStringList names = tableColumn(table, 0);
    names.sort();
    EXPECT_EQ(names, QStringList({"SampleDoc.doc", "text_only_fontsEmbeddedAll.pdf"}));
    const QStringList scores = tableColumn(table, 1);
    EXPECT_TRUE(scores.contains("100%")) << scores.join(" ").toStdString();
    for (int r = 0; r < 2; ++r) {
        EXPECT_TRUE(scores[r].endsWith("%"));
        EXPECT_EQ(table->item(r, 5)->text(), "journey");
        EXPECT_TRUE(table->item(r, 6)->text().contains("<B>test</B>", Qt::CaseInsensitive))
            << table->item(r, 6)->text().toStdString();
        EXPECT_TRUE(table->item(r, 2)->text().startsWith(QString::fromStdString(docs)));
    }

    // The Word file's row previews its whole text with the term in bold.
    const int wordRow = rowOf(table, "SampleDoc.doc");
    ASSERT_GE(wordRow, 0);
    table->setCurrentCell(wordRow, 0);
    const QString preview = window.ui->textBrowser->toPlainText();
    EXPECT_TRUE(preview.contains("I am a test document")) << preview.toStdString();
    EXPECT_TRUE(window.ui->textBrowser->toHtml().contains("font-weight:600;\">test</span>"));

    // Save the results, search something else, and Open them again.
    const QStringList before = tableColumn(table, 2);
    const QString saved = QString::fromStdString(work.path() + "results.xml");
    chooser.saveAnswers << saved;
    window.ui->actionSave->trigger();
    ASSERT_TRUE(exists(saved.toStdString()));
    onNextModal([&](QWidget* search) {
        for (QCheckBox* box : search->findChildren<QCheckBox*>())
            box->setChecked(true);
        setWidgetText(search, "textEdit", "quarterly");
        clickButton(search, "pushButtonSearch");
    });
    window.ui->action_Search->trigger();
    ASSERT_TRUE(allModalsAnswered());
    EXPECT_NE(tableColumn(table, 2), before);
    chooser.openAnswers << saved;
    window.ui->actionOpen->trigger();
    EXPECT_EQ(tableColumn(table, 2), before);
    EXPECT_EQ(window.currentQueryText, "test");

    // Search History lists both searches, newest first.
    QStringList searches;
    onNextModal([&](QWidget* history) {
        auto* list = history->findChild<QTableWidget*>("tableWidget");
        if (list)
            searches = tableColumn(list, 1);
        clickButton(history, "pushButtonClose_2");
    });
    window.ui->actionSearch_history->trigger();
    ASSERT_TRUE(allModalsAnswered());
    EXPECT_EQ(searches, QStringList({"quarterly", "test"}));

    // Index Manager deletes the index.
    const std::string indexDir = work.path() + "store/journey/";
    ASSERT_TRUE(isDirectory(indexDir));
    QStringList listed, left;
    onNextModal([&](QWidget* manager) {
        listed = listTexts(manager, "listWidget");
        clickButton(manager, "pushButtonDelete");
        left = listTexts(manager, "listWidget");
        clickButton(manager, "pushButtonClose");
    });
    window.ui->actionIndex_Manager->trigger();
    ASSERT_TRUE(allModalsAnswered());
    EXPECT_EQ(listed, QStringList({"journey"}));
    EXPECT_EQ(left, QStringList());
    EXPECT_TRUE(CIndexManager::getInstance()->getIndexNames().empty());
    EXPECT_FALSE(exists(indexDir));
    EXPECT_EQ(readBytes(app.path() + "index.xml").find("journey"), std::string::npos);
}
