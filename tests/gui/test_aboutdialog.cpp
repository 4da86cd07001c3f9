// The about box: its fixed form, the help page link and the ways it closes.
#include <gtest/gtest.h>

#include <QLabel>
#include <QPushButton>
#include <QTest>

#include "GUI/aboutdialog.h"
#include "tests/gui/harness.h"
#include "ui_aboutdialog.h"

TEST(AboutDialog, FixedBoxWithNameVersionAndTheHelpPageLink)
{
    GuiAppDir appDir;
    AboutDialog dialog;
    EXPECT_EQ(dialog.objectName(), "AboutDialog");
    EXPECT_EQ(dialog.windowTitle(), "About");
    EXPECT_EQ(dialog.windowModality(), Qt::WindowModal);
    // Size, minimum and maximum all equal 400x173, so the box cannot be resized.
    EXPECT_EQ(dialog.size(), QSize(400, 173));
    EXPECT_EQ(dialog.minimumSize(), QSize(400, 173));
    EXPECT_EQ(dialog.maximumSize(), QSize(400, 173));
    EXPECT_TRUE(dialog.windowFlags() & Qt::WindowCloseButtonHint);
    EXPECT_FALSE(dialog.windowFlags() & Qt::WindowMinMaxButtonsHint);
    EXPECT_FALSE(dialog.windowIcon().pixmap(32, 32).isNull());
    // The label reads the program name and version exactly as given here.
    EXPECT_EQ(dialog.ui->label_2->text(), "Quillorn v1.0");
    EXPECT_EQ(dialog.ui->pushButton->text(), "OK");
    // The box opens the link itself, so that it can tell when the desktop could not.
    EXPECT_FALSE(dialog.ui->label->openExternalLinks());
    EXPECT_TRUE(dialog.ui->label->textInteractionFlags() & Qt::LinksAccessibleByMouse);

    // The expected page is the app folder plus "help/index.html" turned into a file URL, which is
    // the same value helpPageUrl must return.
    const QUrl page = QUrl::fromLocalFile(QString::fromStdString(appDir.path() + "help/index.html"));
    EXPECT_EQ(helpPageUrl(), page);
    // On failure the whole label markup is printed, so a wrong href can be seen.
    EXPECT_TRUE(dialog.ui->label->text().contains("href=\"" + page.toString() + "\""))
        << dialog.ui->label->text().toStdString();
}

// With a width of 10000 nothing is shortened. The href carries the URL's percent escapes with "&"
// written as "&amp;", and the shown text is escaped the same way, so "<b>" in the path never
// becomes a tag.
TEST(AboutDialog, LinkMarkupEscapesTheAddressAndShortensOnlyWhatShows)
{
    const QFontMetrics metrics{QFont()};
    const QUrl odd = QUrl::fromLocalFile("/opt/a<b>&\"c\"/help/index.html");
    const QString markup = linkMarkup(odd, metrics, 10000);
    EXPECT_FALSE(markup.contains("<b>"));
    EXPECT_TRUE(markup.startsWith("<a href=\"file:///opt/a%3Cb%3E&amp;%22c%22/help/index.html\">"))
        << markup.toStdString();
    EXPECT_TRUE(markup.endsWith(">file:///opt/a%3Cb%3E&amp;%22c%22/help/index.html</a>"))
        << markup.toStdString();

    // A path with 200 x's cannot fit in 150 pixels, so the shown text gets an ellipsis (U+2026)
    // while the href keeps the full URL.
    const QUrl longUrl = QUrl::fromLocalFile("/home/someone/" + QString(200, 'x') + "/help/index.html");
    const QString shortened = linkMarkup(longUrl, metrics, 150);
    EXPECT_TRUE(shortened.contains("href=\"" + longUrl.toString() + "\""));
    EXPECT_TRUE(shortened.contains(QChar(0x2026))) << shortened.toStdString();
}

TEST(AboutDialog, ClickingTheLinkOpensThePageAndLeavesTheBoxOpen)
{
    GuiAppDir appDir;
    UrlCatcher catcher;
    AboutDialog dialog;
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    QLabel* label = dialog.ui->label;
    // The link is the label's whole text, laid out from its top-left corner.
    const QPoint onLink(8, label->height() / 2);
    QTest::mouseMove(label, onLink);
    QTest::mouseClick(label, Qt::LeftButton, Qt::NoModifier, onLink);
    // waitUntil keeps checking until the catcher holds a URL, and the ASSERT ends the test if none
    // ever arrives.
    ASSERT_TRUE(waitUntil([&] { return !catcher.urls.isEmpty(); }));
    EXPECT_EQ(catcher.urls[0], helpPageUrl());
    EXPECT_TRUE(dialog.isVisible());
}

TEST(AboutDialog, ALinkTheDesktopCannotOpenIsToldAndTheBoxStaysOpen)
{
    GuiAppDir appDir;
    RefusingDesktop desktop;
    AboutDialog dialog;
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    ModalSeen warning;
    // The answer is queued before the click because the warning box is modal and opens from inside
    // the click.
    answerNextModal("OK", &warning);
    QLabel* label = dialog.ui->label;
    const QPoint onLink(8, label->height() / 2);
    QTest::mouseMove(label, onLink);
    QTest::mouseClick(label, Qt::LeftButton, Qt::NoModifier, onLink);
    ASSERT_TRUE(waitUntil([] { return allModalsAnswered(); }));
    // Exactly one request reaches the desktop, so the refusal is not retried.
    ASSERT_EQ(desktop.asked.size(), 1);
    EXPECT_EQ(desktop.asked[0], helpPageUrl());
    EXPECT_EQ(warning.className, "QMessageBox");
    EXPECT_EQ(warning.title, "Warning");
    // The message names the local file path, not the file URL.
    EXPECT_EQ(warning.text, "The help page " + helpPageUrl().toLocalFile() + " could not be opened!");
    EXPECT_TRUE(dialog.isVisible());
}

TEST(AboutDialog, OkAndTheCloseButtonBothCloseTheBox)
{
    GuiAppDir appDir;
    {
        AboutDialog dialog;
        answerNextModal("OK");
        // exec blocks until the queued answer presses OK on the box itself, which accepts it.
        EXPECT_EQ(dialog.exec(), QDialog::Accepted);
    }
    {
        AboutDialog dialog;
        // close() on a dialog running exec rejects it.
        onNextModal([](QWidget* w) { w->close(); });  // what the title bar's close button does
        EXPECT_EQ(dialog.exec(), QDialog::Rejected);
    }
    EXPECT_TRUE(allModalsAnswered());
}
