// Rich-text drawing of result cells.
#include "GUI/htmldelegate.h"

#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QPainter>
#include <QTextDocument>

#include "core/optionmanager.h"

QString cellMarkup(const QString& text, bool fragment)
{
    // The text is escaped first, and then only the exact uppercase bold tags are restored. In a
    // fragment, "a<B>b</B><i>" becomes "a<B>b</B>&lt;i&gt;", so only the bold shows as markup; in
    // any other column the "<B>" stays as visible text.
    QString markup = text.toHtmlEscaped();
    if (fragment) {
        markup.replace(QLatin1String("&lt;B&gt;"), QLatin1String("<B>"));
        markup.replace(QLatin1String("&lt;/B&gt;"), QLatin1String("</B>"));
    }
    return markup;
}

HtmlDelegate::~HtmlDelegate() = default;

void HtmlDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                         const QModelIndex& index) const
{
    QStyleOptionViewItem opt = option;
    initStyleOption(&opt, index);
    QStyle* style = opt.widget ? opt.widget->style() : QApplication::style();

    QTextDocument doc;
    doc.setHtml(cellMarkup(opt.text, index.column() == kFragmentColumn));
    // The text is cleared so that the style draws only the background, selection and focus of the
    // cell, and the document then draws the text on top.
    opt.text.clear();
    style->drawControl(QStyle::CE_ItemViewItem, &opt, painter, opt.widget);

    QAbstractTextDocumentLayout::PaintContext context;
    context.palette = QApplication::palette();
    // Selected cells take their text colour from the highlight option; other cells keep the
    // application palette.
    if (opt.state & QStyle::State_Selected) {
        // Read at every paint, so a changed settings file shows without a restart.
        const std::string colour = COptionManager::getInstance()->getString(OptionHighlightColor);
        context.palette.setColor(QPalette::Text, QColor(QString::fromUtf8(colour.c_str())));
    }
    const QRect textRect = style->subElementRect(QStyle::SE_ItemViewItemText, &opt, opt.widget);
    painter->save();
    // Translating makes the document's origin the text rectangle's top-left corner. The clip,
    // moved into those coordinates, keeps long text from spilling into the neighbouring cells.
    painter->translate(textRect.topLeft());
    painter->setClipRect(textRect.translated(-textRect.topLeft()));
    doc.documentLayout()->draw(painter, context);
    painter->restore();
}

QSize HtmlDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    QStyleOptionViewItem opt = option;
    initStyleOption(&opt, index);
    QTextDocument doc;
    doc.setHtml(cellMarkup(opt.text, index.column() == kFragmentColumn));
    // Setting the text width to the cell's width lets the height account for wrapped lines. The
    // width returned is the document's ideal width, not the cell's.
    doc.setTextWidth(opt.rect.width());
    return QSize(static_cast<int>(doc.idealWidth()), static_cast<int>(doc.size().height()));
}
