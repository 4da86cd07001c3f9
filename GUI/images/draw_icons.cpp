// Draws the program's icons with Qt's painter and writes them as PNG files into the directory
// given as the only argument. scripts/draw-icons builds and runs it; the PNGs are committed.
#include <cmath>
#include <functional>

#include <QGuiApplication>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QPolygonF>
#include <QRadialGradient>

namespace {

// Every icon is this many pixels on each side; all the coordinates below are in this 48 by 48
// space.
const int kSize = 48;

QPen outline(const QColor& colour, qreal width = 1.5)
{
    return QPen(colour, width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
}

QLinearGradient vertical(qreal top, qreal bottom, const QColor& a, const QColor& b)
{
    // Only the y values matter, so the colour runs from a at top to b at bottom across the full
    // width.
    QLinearGradient g(0, top, 0, bottom);
    g.setColorAt(0, a);
    g.setColorAt(1, b);
    return g;
}

// A magnifying glass with its lens centred at (cx, cy).
void magnifier(QPainter& p, qreal cx, qreal cy, qreal r)
{
    // The handle is drawn first so the lens covers its inner end. It starts 0.72r along the
    // diagonal, inside the rim: for r 12 it runs from (cx+8.64, cy+8.64) to (cx+21, cy+21).
    p.setPen(QPen(QColor("#5b3a1a"), r * 0.45, Qt::SolidLine, Qt::RoundCap));
    const qreal d = r * 0.72;
    p.drawLine(QPointF(cx + d, cy + d), QPointF(cx + r * 1.75, cy + r * 1.75));
    // The glare's centre sits up and to the left of the lens centre, and its radius of 1.2r
    // reaches past the rim.
    QRadialGradient glass(cx - r * 0.3, cy - r * 0.3, r * 1.2);
    glass.setColorAt(0, QColor(255, 255, 255, 235));
    glass.setColorAt(1, QColor(150, 200, 240, 200));
    p.setBrush(glass);
    p.setPen(outline(QColor("#44505c"), r * 0.28));
    p.drawEllipse(QPointF(cx, cy), r, r);
}

// A sheet of paper with a folded corner and a few lines of text.
void page(QPainter& p, const QRectF& r)
{
    // The fold is 30% of the width: 8.4 for a 28-wide page. The outline cuts the top-right corner
    // diagonally by that much.
    const qreal fold = r.width() * 0.3;
    QPainterPath sheet;
    sheet.moveTo(r.topLeft());
    sheet.lineTo(r.right() - fold, r.top());
    sheet.lineTo(r.right(), r.top() + fold);
    sheet.lineTo(r.bottomRight());
    sheet.lineTo(r.bottomLeft());
    sheet.closeSubpath();
    p.setBrush(vertical(r.top(), r.bottom(), Qt::white, QColor("#e4e8ee")));
    p.setPen(outline(QColor("#6b7580")));
    p.drawPath(sheet);
    // The turned-down corner is a triangle drawn after the sheet, so that it lies over it.
    QPainterPath corner;
    corner.moveTo(r.right() - fold, r.top());
    corner.lineTo(r.right() - fold, r.top() + fold);
    corner.lineTo(r.right(), r.top() + fold);
    p.setBrush(QColor("#c9d0d8"));
    p.drawPath(corner);
    p.setPen(outline(QColor("#9aa4ae"), 1.2));
    // Lines are spaced 4.5 apart, start 4 below the fold and are inset 4 from each side. For
    // QRectF(6, 3, 28, 38) they fall at y 15.4, 19.9, 24.4, 28.9, 33.4 and 37.9, which makes six
    // lines before the limit of 38.
    for (qreal y = r.top() + fold + 4; y < r.bottom() - 3; y += 4.5)
        p.drawLine(QPointF(r.left() + 4, y), QPointF(r.right() - 4, y));
}

// A stack of three index cards, the front one with a tab.
void cards(QPainter& p)
{
    const QColor edge("#5a6a3a");
    // Cards are drawn from back to front: i 2 at (10, 20), then i 1, and i 0 last at (4, 10), so
    // the front card covers the others. Only the front card gets the lighter lower colour.
    for (int i = 2; i >= 0; --i) {
        const QRectF card(4 + i * 3, 10 + i * 5, 30, 22);
        p.setBrush(vertical(card.top(), card.bottom(), QColor("#fffbe6"),
                            i == 0 ? QColor("#f1e3a8") : QColor("#e6d690")));
        p.setPen(outline(edge));
        p.drawRoundedRect(card, 2, 2);
    }
    p.setPen(outline(QColor("#b08a3a"), 1.2));
    // Three text lines at y 16, 21 and 26 fall within the front card, which spans x 4 to 34 and y
    // 10 to 32.
    for (int line = 0; line < 3; ++line)
        p.drawLine(QPointF(8, 16 + line * 5), QPointF(30, 16 + line * 5));
}

// A pen or pencil turned by `angle` degrees about `at`: its end cap from y -19 to `top`, its
// body from `top` to `bottom` (`half` wide to each side) and its sharpened tip down to y 12.
void pencil(QPainter& p, QPointF at, qreal angle, qreal half, qreal top, qreal bottom,
            const QColor& body, const QColor& end)
{
    // save and restore keep the translation and rotation from affecting what is drawn after the
    // pencil.
    p.save();
    p.translate(at);
    p.rotate(angle);
    p.setPen(outline(QColor("#3a2a10"), 1.2));
    p.setBrush(body);
    p.drawRect(QRectF(-half, top, 2 * half, bottom - top));
    p.setBrush(end);
    // The cap's height is top + 19, so for top -16 it is 3 units tall and meets the body at top.
    p.drawRect(QRectF(-half, -19, 2 * half, top + 19));
    QPainterPath tip;
    tip.moveTo(-half, bottom);
    tip.lineTo(half, bottom);
    tip.lineTo(0, 12);
    tip.closeSubpath();
    p.setBrush(QColor("#f2d7a0"));
    p.drawPath(tip);
    p.restore();
}

void badgeCircle(QPainter& p, const QColor& a, const QColor& b)
{
    // The gradient centre (33, 31) lies up and to the left of the circle's centre (36, 35). Its
    // radius of 14 is larger than the circle's 11. The rim uses a darker shade of the outer
    // colour.
    QRadialGradient g(33, 31, 14);
    g.setColorAt(0, a);
    g.setColorAt(1, b);
    p.setBrush(g);
    p.setPen(outline(b.darker(140)));
    p.drawEllipse(QPointF(36, 35), 11, 11);
}

void drawSearch(QPainter& p)
{
    // With r 12 the handle ends at (40, 40), inside the 48-pixel canvas.
    magnifier(p, 19, 19, 12);
}

void drawSearchFile(QPainter& p)
{
    page(p, QRectF(6, 3, 28, 38));
    // A smaller lens over the page's lower right: its handle ends near (41.9, 41.9).
    magnifier(p, 27, 27, 8.5);
}

const QColor kFolderEdge("#8a6410");

// A folder's back with its tab, from x 4 to `right` and y 8 to `bottom`.
void folderBack(QPainter& p, qreal right, qreal bottom, const QColor& top, const QColor& base)
{
    QPainterPath back;
    // The tab rises from (16, 12) to (19, 8), so the back's top edge sits at y 8 to the right of
    // the tab and at y 12 to its left.
    back.moveTo(4, 12);
    back.lineTo(16, 12);
    back.lineTo(19, 8);
    back.lineTo(right, 8);
    back.lineTo(right, bottom);
    back.lineTo(4, bottom);
    back.closeSubpath();
    p.setBrush(vertical(8, bottom, top, base));
    p.setPen(outline(kFolderEdge));
    p.drawPath(back);
}

void drawFolderOpen(QPainter& p)
{
    // Drawn back to front: the folder's back, then a page standing in it, then the slanted front,
    // which hides the page's lower part.
    folderBack(p, 38, 38, QColor("#e8b84a"), QColor("#c48a1c"));
    page(p, QRectF(10, 6, 24, 22));
    QPainterPath front;
    front.moveTo(4, 38);
    front.lineTo(11, 20);
    front.lineTo(45, 20);
    front.lineTo(38, 38);
    // The front is a parallelogram whose top edge, from x 11 to 45, is shifted right of its bottom
    // edge, from x 4 to 38.
    front.closeSubpath();
    p.setBrush(vertical(20, 38, QColor("#ffe08a"), QColor("#f0b838")));
    p.setPen(outline(kFolderEdge));
    p.drawPath(front);
}

void drawSave(QPainter& p)
{
    const QRectF disk(4, 4, 36, 36);
    p.setBrush(vertical(disk.top(), disk.bottom(), QColor("#4d79b8"), QColor("#2c4f86")));
    p.setPen(outline(QColor("#1d3557")));
    // The disk's top-right corner is cut off from (35, 4) to (40, 9). The disk rectangle only sets
    // the gradient's range.
    p.drawPolygon(QPolygonF({{4, 4}, {35, 4}, {40, 9}, {40, 40}, {4, 40}}));
    p.setBrush(QColor("#d8dee6"));
    p.setPen(outline(QColor("#5f6b78"), 1.2));
    // The metal shutter sits along the top edge, with a dark slot inside it, above the white
    // label.
    p.drawRect(QRectF(11, 4, 20, 12));
    p.setBrush(QColor("#2c4f86"));
    p.drawRect(QRectF(24, 6, 4, 8));
    p.setBrush(Qt::white);
    p.drawRect(QRectF(9, 23, 26, 17));
    // The pen across the label.
    pencil(p, QPointF(33, 31), -45, 3, -16, 6, QColor("#e0a020"), QColor("#c04040"));
}

void drawIndexAdd(QPainter& p)
{
    cards(p);
    badgeCircle(p, QColor("#8fe08a"), QColor("#2e8b2e"));
    // A plus sign: two white strokes 12 long crossing at the badge centre (36, 35).
    p.setPen(QPen(Qt::white, 3.5, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(36, 29), QPointF(36, 41));
    p.drawLine(QPointF(30, 35), QPointF(42, 35));
}

void drawIndexShare(QPainter& p)
{
    cards(p);
    badgeCircle(p, QColor("#8cc8ff"), QColor("#2a6fb8"));
    // Two arrows chasing each other round the badge: the index brought up to date.
    p.setPen(QPen(Qt::white, 2.4, Qt::SolidLine, Qt::RoundCap));
    p.setBrush(Qt::NoBrush);
    // The ring is 12 wide and centred on the badge. drawArc takes angles in sixteenths of a
    // degree, so the arcs cover 30 to 150 and 210 to 330 degrees, leaving two 60-degree gaps.
    const QRectF ring(30, 29, 12, 12);
    p.drawArc(ring, 30 * 16, 120 * 16);
    p.drawArc(ring, 210 * 16, 120 * 16);
    p.setBrush(Qt::white);
    p.setPen(Qt::NoPen);
    // The tip lies on the ring at the given angle; y is subtracted because screen y grows
    // downward. along is the tangent in the counter-clockwise direction, and out is the radial.
    // The base spans 3 to each side across the ring, and the apex lies 3.5 along the tangent.
    auto head = [&](qreal angle) {
        const qreal rad = angle * M_PI / 180.0;
        const QPointF tip(36 + 6 * std::cos(rad), 35 - 6 * std::sin(rad));
        const QPointF along(-std::sin(rad), -std::cos(rad));
        const QPointF out(std::cos(rad), -std::sin(rad));
        QPainterPath arrow;
        arrow.moveTo(tip + along * 3.5);
        arrow.lineTo(tip + out * 3);
        arrow.lineTo(tip - out * 3);
        arrow.closeSubpath();
        p.drawPath(arrow);
    };
    // 150 and 330 are where the two arcs end, so each head carries its arc on counter-clockwise.
    head(150);
    head(330);
}

void drawIndexEdit(QPainter& p)
{
    cards(p);
    // The pencil lies at 45 degrees about (35, 33), so its tip points down and to the left over
    // the cards.
    pencil(p, QPointF(35, 33), 45, 3.5, -15, 5, QColor("#f0c020"), QColor("#e89090"));
}

void drawHelpBook(QPainter& p)
{
    // Pages seen from the side, then the blue cover over them.
    p.setBrush(QColor("#f4f1e8"));
    p.setPen(outline(QColor("#8a8470")));
    // The page block is offset 4 to the right of the cover, so its edge shows along the cover's
    // right side.
    p.drawRoundedRect(QRectF(10, 7, 30, 36), 2, 2);
    p.setPen(outline(QColor("#c8c2ae"), 1));
    // Short strokes at y 12, 15 and so on up to 39, ten in all, mark the page edges.
    for (int y = 12; y < 42; y += 3)
        p.drawLine(QPointF(36, y), QPointF(39, y));
    p.setBrush(vertical(4, 40, QColor("#4f8fe0"), QColor("#1c4f9c")));
    p.setPen(outline(QColor("#143a74")));
    p.drawRoundedRect(QRectF(6, 4, 30, 36), 3, 3);
    p.setBrush(QColor("#16407e"));
    // A darker strip 5 wide along the cover's left edge forms the spine.
    p.drawRect(QRectF(6, 4, 5, 36));
    p.setPen(QPen(Qt::white, 3.2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(Qt::NoBrush);
    QPainterPath mark;
    // The question mark is built from two cubic curves, a hook then a stem down to (24, 26), with
    // a separate dot below at (24, 32).
    mark.moveTo(18, 16);
    mark.cubicTo(18, 9, 30, 9, 30, 16);
    mark.cubicTo(30, 21, 24, 21, 24, 26);
    p.drawPath(mark);
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::white);
    p.drawEllipse(QPointF(24, 32), 2.2, 2.2);
}

void drawAbout(QPainter& p)
{
    QRadialGradient g(19, 17, 26);
    g.setColorAt(0, QColor("#7ab8ff"));
    g.setColorAt(1, QColor("#1f5fb0"));
    p.setBrush(g);
    p.setPen(outline(QColor("#163f78"), 2));
    p.drawEllipse(QPointF(24, 24), 20, 20);
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::white);
    // The "i" is a dot above a rounded stem, both white on the circle of radius 20.
    p.drawEllipse(QPointF(24, 14), 3.2, 3.2);
    p.drawRoundedRect(QRectF(20.5, 20, 7, 17), 2, 2);
}

void drawUp(QPainter& p)
{
    // The folder back spans nearly the whole canvas, x 4 to 44. The arrow is a seven-point polygon
    // whose tip is at (24, 14).
    folderBack(p, 44, 40, QColor("#ffd66a"), QColor("#e0a028"));
    p.setBrush(QColor("#2e8b2e"));
    p.setPen(outline(QColor("#1a5a1a")));
    p.drawPolygon(
        QPolygonF({{24, 14}, {35, 26}, {28, 26}, {28, 36}, {20, 36}, {20, 26}, {13, 26}}));
}

}  // namespace

int main(int argc, char** argv)
{
    QGuiApplication app(argc, argv);
    // The application object is created before the arguments are checked. Anything other than
    // exactly one argument exits with 2 and writes nothing.
    if (argc != 2)
        return 2;
    const QString dir = QString::fromLocal8Bit(argv[1]);
    // Each name becomes the file name, with ".png" added, in the given directory.
    const struct {
        const char* name;
        std::function<void(QPainter&)> draw;
    } icons[] = {
        {"search", drawSearch},           {"search_file", drawSearchFile},
        {"folder_open", drawFolderOpen},  {"save", drawSave},
        {"index_add", drawIndexAdd},      {"index_share", drawIndexShare},
        {"index_edit", drawIndexEdit},    {"help_book", drawHelpBook},
        {"about", drawAbout},             {"up", drawUp},
    };
    for (const auto& icon : icons) {
        // A premultiplied ARGB image is filled with transparency, so every pixel an icon does not
        // paint stays transparent.
        QImage image(kSize, kSize, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        icon.draw(painter);
        // Painting is ended before the image is saved.
        painter.end();
        // The first failed save exits with 1, and later icons are not written. 0 means all ten
        // were saved.
        if (!image.save(dir + "/" + icon.name + ".png"))
            return 1;
    }
    return 0;
}
