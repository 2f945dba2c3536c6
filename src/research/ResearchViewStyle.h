#pragma once

#include <QFont>
#include <QFontMetrics>
#include <QLabel>
#include <QPalette>
#include <QString>
#include <QWidget>

#include <climits>

// Fonts, text colours and measuring shared by the research page's builders. Layout points are pixels.
namespace ResearchViewStyle {

inline QFont systemFont(qreal size, QFont::Weight weight = QFont::Normal)
{
    QFont f;
    f.setPixelSize(qRound(size));
    f.setWeight(weight);
    return f;
}

inline void setTextColor(QWidget *w, const QColor &c)
{
    QPalette p = w->palette();
    p.setColor(QPalette::WindowText, c);
    p.setColor(QPalette::Text, c);
    p.setColor(QPalette::ButtonText, c);
    w->setPalette(p);
}

// The height the text needs in that width, wrapped, with the font's leading.
inline int measuredHeight(const QString &text, const QFont &font, int width)
{
    const QFontMetrics fm(font);
    const QRect r = fm.boundingRect(QRect(0, 0, std::max(1, width), INT_MAX / 4), Qt::TextWordWrap, text);
    return r.height() + fm.leading();
}

// A plain-text label: text from peers and users is never read as markup.
inline QLabel *plainLabel(const QString &text, const QFont &font, const QColor &color, QWidget *parent)
{
    auto *label = new QLabel(parent);
    label->setTextFormat(Qt::PlainText);
    label->setText(text);
    label->setFont(font);
    setTextColor(label, color);
    return label;
}

inline QString css(const QColor &c)
{
    return QStringLiteral("rgba(%1, %2, %3, %4)").arg(c.red()).arg(c.green()).arg(c.blue()).arg(c.alphaF());
}

// Takes every child view out of the container at once; they are deleted on the next turn, so a
// button may rebuild the list that holds it.
inline void discardChildren(QWidget *container)
{
    for (QWidget *child : container->findChildren<QWidget *>(QString(), Qt::FindDirectChildrenOnly)) {
        child->hide();
        child->setParent(nullptr);
        child->deleteLater();
    }
}

} // namespace ResearchViewStyle
