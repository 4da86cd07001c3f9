// Real indexes for the interface tests, and the modal-box watcher.
#include "tests/gui/indexfixture.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QTableWidget>

#include "GUI/mainwindow.h"
#include "core/fileutil.h"
#include "core/indexmanager.h"
#include "core/optionmanager.h"
#include "ui_mainwindow.h"

// The files are written before the directory is made. createDirectoryIfMissing still makes it when
// `files` is empty. EXPECT lets the update run even after a failed creation. The returned
// directory ends with '/'.
std::string IndexFixture::makeIndex(const std::string& name,
                                    const std::map<std::string, std::string>& files)
{
    for (const auto& file : files)
        sources.write(name + "/" + file.first, file.second);
    const std::string dir = sources.path() + name + "/";
    createDirectoryIfMissing(dir);
    IndexRecord record;
    record.location = store.path();
    record.sourceDirs = {dir};
    record.include = "";
    CIndexManager* manager = CIndexManager::getInstance();
    EXPECT_EQ(CatalogueOk, manager->createIndex(name, record)) << name;
    manager->updateIndex(name, [](const UpdateItem&) {});
    return dir;
}

// The main window's table is read directly. A cell with no item gives an empty string.
std::vector<std::vector<std::string>> tableTexts(const MainWindow& window)
{
    const QTableWidget* table = window.ui->tableWidget;
    std::vector<std::vector<std::string>> rows;
    for (int r = 0; r < table->rowCount(); ++r) {
        std::vector<std::string> row;
        for (int c = 0; c < table->columnCount(); ++c) {
            const QTableWidgetItem* item = table->item(r, c);
            row.push_back(item ? item->text().toStdString() : std::string());
        }
        rows.push_back(row);
    }
    return rows;
}

// The settings file of the current program directory is overwritten. If it cannot be opened,
// ASSERT_NE returns before anything is written. `text` goes into the XML exactly as given, and the
// options are reset so the next read uses it.
void setMaxFile(const std::string& text)
{
    const std::string file = getAppDir() + "settings.xml";
    FILE* f = fopen(file.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    const std::string xml = "<?xml version=\"1.0\" ?>\n<OPTION Description=\"settings\">\n"
                            "    <Max_File>" + text + "</Max_File>\n"
                            "    <Highlight_Color>#000000</Highlight_Color>\n"
                            "    <Show_Fragment>1</Show_Fragment>\n</OPTION>\n";
    fwrite(xml.data(), 1, xml.size(), f);
    fclose(f);
    COptionManager::resetForTesting();
}
