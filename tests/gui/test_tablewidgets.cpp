// The table widgets: ratio column widths, numeric cell order, and rich-text cells drawn from
// escaped texts in the colours of the palette and of "Highlight_Color".
#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QTableWidget>
#include <QTest>
#include <QTextDocument>

#include <functional>
#include <vector>

#include "GUI/htmldelegate.h"
#include "GUI/mylistitem.h"
#include "GUI/qmytablewidget.h"
#include "core/optionmanager.h"
#include "tests/gui/harness.h"

namespace {

// Collects every column's width from left to right, so a whole row of widths can be checked with
// one comparison.
std::vector<int> widths(const QTableWidget& table)
{
    std::vector<int> w;
    for (int c = 0; c < table.columnCount(); ++c)
        w.push_back(table.columnWidth(c));
    return w;
}

// Compares two texts through myListItem's operator<, the order the table sorts cells by. Each call
// builds two temporary items that hold only the texts.
bool less(const QString& a, const QString& b)
{
    return myListItem(a) < myListItem(b);
}

}  // namespace

TEST(TableWidgets, RatioColumnsShareTheOuterWidthInTenths)
{
    // The tables sit in dialogs: a child widget gets its resize events as it is resized.
    QWidget host;
    host.resize(1200, 400);
    auto* table = new QMyTableWidget(&host);
    table->setColumnCount(5);
    // columnRatios below has four entries for five columns, so column 4 has no ratio and keeps
    // this width of 77 through every resize.
    table->setColumnWidth(4, 77);
    table->columnRatios = {1, 5, 1, 3};
    host.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&host));
    // The ratios add up to 10, so each column gets its ratio in tenths of the width, rounded down.
    // At 1000: 100, 500, 100, 300. At 999: 999*5/10 = 499.5 becomes 499, and 999/10 = 99.9 becomes
    // 99. At 1001 the extra pixel is dropped: 100.1 becomes 100.
    for (const auto& row : {std::pair<int, std::vector<int>>{1000, {100, 500, 100, 300, 77}},
                            {999, {99, 499, 99, 299, 77}},
                            {1001, {100, 500, 100, 300, 77}}}) {
        table->resize(row.first, 300);
        EXPECT_EQ(widths(*table), row.second) << row.first;
    }
    // A column the user resized keeps its width until the table is resized again.
    table->setColumnWidth(1, 42);
    EXPECT_EQ(table->columnWidth(1), 42);
    // The resize works column 1 out again from its ratio, so the 42 set above gives way to
    // 1000*5/10 = 500.
    table->resize(1000, 300);
    EXPECT_EQ(table->columnWidth(1), 500);

    // This table has no columnRatios, so resizing it leaves the widths set by hand (53 and 44)
    // untouched.
    auto* plain = new QMyTableWidget(&host);
    plain->setColumnCount(2);
    plain->setColumnWidth(0, 53);
    plain->setColumnWidth(1, 44);
    plain->show();
    plain->resize(600, 200);
    EXPECT_EQ(widths(*plain), std::vector<int>({53, 44}));
}

TEST(TableWidgets, ListItemIsAQObjectFirstAndAPlainCell)
{
    QTableWidget table(1, 1);
    auto* item = new myListItem("12%");
    table.setItem(0, 0, item);
    EXPECT_STREQ(item->metaObject()->className(), "myListItem");
    // The cell reports the base QTableWidgetItem::Type, not a user type of its own.
    EXPECT_EQ(item->type(), QTableWidgetItem::Type);
    EXPECT_EQ(item->parent(), nullptr);
    // The QObject part sits at the start of the item, so a pointer to it has the same address as
    // the item itself.
    EXPECT_EQ(static_cast<void*>(static_cast<QObject*>(item)), static_cast<void*>(item));
    EXPECT_TRUE(myListItem().text().isEmpty());
    table.setRowCount(0);  // the table deletes the cell through its QTableWidgetItem part
}

TEST(TableWidgets, ListItemsOrderByTheNumberTheirTextStandsFor)
{
    const struct {
        const char* a;
        const char* b;
        bool aFirst;  // a < b
        bool bFirst;  // b < a
    } cases[] = {
        {"900.0 KB", "1.5 MB", true, false},
        {"1.5 MB", "2.0 MB", true, false},
        {"512 Bytes", "1.0 KB", true, false},
        {"1023 Bytes", "1.0 KB", true, false},
        {"1.0 GB", "1.0 TB", true, false},
        {"9%", "10%", true, false},
        {"9", "10", true, false},
        {"-1", "0", true, false},
        {"1.5 MB", "1.5 MB", false, false},
        {"100%", "100", false, false},
        {"0 Bytes", "0%", false, false},
        // Texts that none of the forms reads come first, among themselves by text.
        {"", "0 Bytes", true, false},
        {"", "-5", true, false},
        {"abc", "0", true, false},
        {"1.5 XB", "1 Bytes", true, false},
        {"", "abc", true, false},
        {"abc", "abd", true, false},
        {"abc", "abc", false, false},
        {"12 %", "9", true, false},
        {"99999999999", "1", true, false},  // beyond 32 bits: no count this program wrote
    };
    // Each pair is checked both ways, because equal values such as "1.5 MB" and "1.5 MB", or
    // "100%" and "100", must put neither text first. "1023 Bytes" < "1.0 KB" shows that one KB
    // counts for more than 1023 bytes. "12 %", with its space, matches no form and so comes before
    // "9".
    for (const auto& c : cases) {
        EXPECT_EQ(less(c.a, c.b), c.aFirst) << '"' << c.a << "\" < \"" << c.b << '"';
        EXPECT_EQ(less(c.b, c.a), c.bFirst) << '"' << c.b << "\" < \"" << c.a << '"';
    }
}

TEST(TableWidgets, ListItemOrderIsAStrictWeakOrder)
{
    const QStringList texts = {"", " ", "abc", "Abc", "1.5 XB", "%", "KB", "0", "0%", "0 Bytes",
                               "0.0 KB", "-3", "9", "9%", "10", "10%", "512 Bytes", "1.0 KB",
                               "1024 Bytes", "1.5 MB", "1536.0 KB", "2.0 GB", "1.0 TB", "x%"};
    // These checks cover the rules of a strict weak order, which sorting relies on: no text is
    // less than itself, no two texts are each less than the other, and both "less" and "neither is
    // less" are transitive. With 24 texts the inner loop runs 24*24*24 = 13824 times.
    for (const QString& a : texts) {
        EXPECT_FALSE(less(a, a)) << a.toStdString();
        for (const QString& b : texts) {
            if (less(a, b)) {
                EXPECT_FALSE(less(b, a)) << a.toStdString() << " / " << b.toStdString();
            }
            for (const QString& c : texts) {
                if (less(a, b) && less(b, c)) {
                    EXPECT_TRUE(less(a, c)) << a.toStdString() << " < " << c.toStdString();
                }
                // Incomparability is transitive too.
                const bool ab = !less(a, b) && !less(b, a);
                const bool bc = !less(b, c) && !less(c, b);
                if (ab && bc) {
                    EXPECT_TRUE(!less(a, c) && !less(c, a))
                        << a.toStdString() << " ~ " << c.toStdString();
                }
            }
        }
    }
}

TEST(TableWidgets, TenThousandMixedCellsSortBothWaysAndEqualCellsKeepTheirOrder)
{
    // "n/a %1" and "%1.5 ZB" match no form. "1.5 MB" has no %1, so it stays the same text in every
    // row that gets it, and those rows are used below to check stability.
    const QStringList forms = {"%1 Bytes", "%1.5 KB", "%1.0 MB", "%1%", "%1", "", "n/a %1",
                               "%1.5 ZB", "1.5 MB"};
    const int rows = 10000;
    QTableWidget table(rows, 1);
    // A fixed seed with a linear congruential step gives the same table on every run. Bits from 16
    // up choose one of the 9 forms, and bits from 8 up, taken mod 1000, give the number. For
    // example "%1.5 KB" with 7 gives "7.5 KB".
    uint32_t seed = 12345;
    for (int row = 0; row < rows; ++row) {
        seed = seed * 1103515245u + 12345u;
        const QString form = forms[(seed >> 16) % forms.size()];
        auto* item = new myListItem(form.contains("%1") ? form.arg((seed >> 8) % 1000) : form);
        // UserRole holds each cell's first row, so after sorting we can see whether equal cells
        // kept their order.
        item->setData(Qt::UserRole, row);
        table.setItem(row, 0, item);
    }
    for (Qt::SortOrder order : {Qt::AscendingOrder, Qt::DescendingOrder}) {
        table.sortItems(0, order);
        ASSERT_EQ(table.rowCount(), rows);
        int outOfOrder = 0;
        int unstable = 0;
        for (int row = 1; row < rows; ++row) {
            const QTableWidgetItem* before = table.item(row - 1, 0);
            const QTableWidgetItem* after = table.item(row, 0);
            // In ascending order a cell that is less than the one before it is out of order. In
            // descending order the test is reversed.
            if (order == Qt::AscendingOrder ? *after < *before : *before < *after)
                ++outOfOrder;
            // Equal sizes ("1.5 MB") keep the order they had before this sort.
            if (before->text() == "1.5 MB" && after->text() == "1.5 MB" &&
                order == Qt::AscendingOrder &&
                before->data(Qt::UserRole).toInt() > after->data(Qt::UserRole).toInt())
                ++unstable;
        }
        EXPECT_EQ(outOfOrder, 0) << order;
        EXPECT_EQ(unstable, 0);
    }
}

TEST(TableWidgets, CellMarkupEscapesTextAndKeepsOnlyTheHighlightersBold)
{
    const struct {
        const char* text;
        bool fragment;
        const char* markup;
    } cases[] = {
        {"a<b>&c.txt", false, "a&lt;b&gt;&amp;c.txt"},
        {"<img src=\"x.png\">", false, "&lt;img src=&quot;x.png&quot;&gt;"},
        {"find <B>term</B> here", true, "find <B>term</B> here"},
        {"find <B>term</B> here", false, "find &lt;B&gt;term&lt;/B&gt; here"},
        {"<b>lower</b> & <img src=x>", true, "&lt;b&gt;lower&lt;/b&gt; &amp; &lt;img src=x&gt;"},
        {"&lt;B&gt; typed", true, "&amp;lt;B&amp;gt; typed"},
        {"", true, ""},
    };
    // With fragment false, the whole text is escaped. With fragment true, only the uppercase <B>
    // and </B> tags stay as markup. Lowercase <b>, an <img> tag and entities that were already
    // escaped ("&lt;") are all escaped again, so they show exactly as typed.
    for (const auto& c : cases)
        EXPECT_EQ(cellMarkup(QString::fromUtf8(c.text), c.fragment).toStdString(), c.markup)
            << c.text;
}

namespace {

// A result table of two rows drawn by the delegate, and the picture of it.
class DrawnTable {
public:
    // Two rows of seven columns, each column 120 pixels wide in a 900-pixel table, so seven
    // columns fit side by side. The delegate is created with the table as its parent.
    DrawnTable() : table(2, 7)
    {
        delegate = new HtmlDelegate(&table);
        table.setItemDelegate(delegate);
        table.setSelectionBehavior(QAbstractItemView::SelectRows);
        table.resize(900, 200);
        for (int c = 0; c < 7; ++c)
            table.setColumnWidth(c, 120);
        table.show();
        // The table must be exposed before grab() can return painted pixels.
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&table));
    }
    void set(int row, int col, const QString& text)
    {
        table.setItem(row, col, new QTableWidgetItem(text));
    }
    // Pixels of one cell that `pick` accepts.
    int count(int row, int col, const std::function<bool(QColor)>& pick)
    {
        // The viewport is grabbed again on every call, so each count comes from a fresh paint that
        // reflects the settings at that moment. The highlight test relies on this.
        const QImage image = table.viewport()->grab().toImage();
        // visualRect is in viewport coordinates, the same as the grabbed image. Both loops include
        // bottom() and right(), because QRect's bottom() is top() + height() - 1.
        const QRect cell = table.visualRect(table.model()->index(row, col));
        int n = 0;
        for (int y = cell.top(); y <= cell.bottom(); ++y)
            for (int x = cell.left(); x <= cell.right(); ++x)
                if (pick(image.pixelColor(x, y)))
                    ++n;
        return n;
    }

    QTableWidget table;
    HtmlDelegate* delegate;
};

// A pixel counts as dark when all three channels are below 110. This counts the near-black pixels
// of dark text, whatever the exact shade.
bool dark(QColor c)
{
    return c.red() < 110 && c.green() < 110 && c.blue() < 110;
}

void setHighlightColour(const GuiAppDir& appDir, const char* colour)
{
    // Only Highlight_Color changes between calls. The file is written into the program folder that
    // appDir provides.
    appDir.dir().write("settings.xml",
                       std::string("<?xml version=\"1.0\" ?>\n<OPTION Description=\"settings\">"
                                   "<Max_File>100</Max_File><Highlight_Color>") +
                           colour +
                           "</Highlight_Color><Show_Fragment>1</Show_Fragment></OPTION>\n");
    // Drops the cached options, so the next read of the settings loads this file.
    COptionManager::resetForTesting();
}

}  // namespace

TEST(TableWidgets, DelegateDrawsTheHighlightedTermInBold)
{
    GuiAppDir appDir;
    DrawnTable drawn;
    // Both rows use the fragment column, where the uppercase <B> tags are kept as markup, so only
    // row 0 draws its text in bold.
    drawn.set(0, kFragmentColumn, "<B>MMMM</B>");
    drawn.set(1, kFragmentColumn, "MMMM");
    const int bold = drawn.count(0, kFragmentColumn, dark);
    const int plain = drawn.count(1, kFragmentColumn, dark);
    // More than 20 dark pixels shows that the plain text was drawn at all. Bold must then add more
    // than a tenth: with plain = 100, bold must be at least 111.
    EXPECT_GT(plain, 20);
    EXPECT_GT(bold, plain * 11 / 10) << bold << " vs " << plain;
}

TEST(TableWidgets, SelectedRowsTakeTheHighlightColourReadAtEveryPaint)
{
    GuiAppDir appDir;
    setHighlightColour(appDir, "#ff0000");
    DrawnTable drawn;
    drawn.set(0, 0, "MMMM report");
    drawn.set(1, 0, "MMMM report");
    // Only row 0 is selected, so row 1 serves as the unselected row to compare against.
    drawn.table.selectRow(0);
    auto red = [](QColor c) { return c.red() > 170 && c.green() < 90 && c.blue() < 120; };
    auto green = [](QColor c) { return c.green() > 170 && c.red() < 90 && c.blue() < 120; };
    EXPECT_GT(drawn.count(0, 0, red), 20);
    EXPECT_EQ(drawn.count(1, 0, red), 0);  // a row not selected keeps the palette's text colour
    EXPECT_GT(drawn.count(1, 0, dark), 20);

    // The colour changes after the table was painted, and the next count repaints the cell.
    // Getting green here shows the colour is read at paint time, not stored when the table was
    // built.
    setHighlightColour(appDir, "#00ff00");
    EXPECT_EQ(drawn.count(0, 0, red), 0);
    EXPECT_GT(drawn.count(0, 0, green), 20);

    setHighlightColour(appDir, "no colour");  // an invalid colour draws black
    EXPECT_EQ(drawn.count(0, 0, green), 0);
    EXPECT_GT(drawn.count(0, 0, dark), 20);
}

TEST(TableWidgets, DelegateShowsMarkupInCellsAsTextAndLoadsNothing)
{
    GuiAppDir appDir;
    // A picture the markup names: were it loaded, the cell would turn red.
    QImage redImage(40, 40, QImage::Format_RGB32);
    redImage.fill(Qt::red);
    const std::string picture = appDir.path() + "red.png";
    ASSERT_TRUE(redImage.save(QString::fromStdString(picture)));
    // The markup names the picture by its full path, so it could be found if the delegate ever
    // loaded images.
    const QString img = QString("<img src=\"%1\">").arg(QString::fromStdString(picture));

    DrawnTable drawn;
    drawn.set(0, 0, img);
    drawn.set(0, kFragmentColumn, img + " <B>x</B>");
    drawn.set(1, 0, "a<b>&c.txt");
    auto red = [](QColor c) { return c.red() > 200 && c.green() < 60 && c.blue() < 60; };
    // No strongly red pixels in either cell means the picture was not drawn. The dark pixels show
    // that the markup was drawn as text instead.
    EXPECT_EQ(drawn.count(0, 0, red), 0);
    EXPECT_EQ(drawn.count(0, kFragmentColumn, red), 0);
    EXPECT_GT(drawn.count(0, 0, dark), 20);

    // The name is laid out exactly as its plain text would be.
    QTextDocument plain;
    // This is a plain-text document in the table's own font. Its ideal width is the width the name
    // would take as plain text.
    plain.setDefaultFont(drawn.table.font());
    plain.setPlainText("a<b>&c.txt");
    QStyleOptionViewItem option;
    option.initFrom(&drawn.table);
    option.rect = QRect(0, 0, 400, 30);
    // Row 1, column 0 holds "a<b>&c.txt". Its size hint must match the plain-text width to the
    // pixel.
    const QSize hint = drawn.delegate->sizeHint(option, drawn.table.model()->index(1, 0));
    EXPECT_EQ(hint.width(), static_cast<int>(plain.idealWidth()));
    // Escaping happens only when the cell is drawn. The item keeps the raw text.
    EXPECT_EQ(drawn.table.item(1, 0)->text(), "a<b>&c.txt");
}
