/*
 * Builds a static page of two centred labels, with equal stretches above and below so the pair
 * stays in the vertical middle. The title has no copy of its own: title() reads it back from the
 * label.
 */
#include "mainwindow/PlaceholderPage.h"

#include "design/DesignColors.h"
#include "design/DesignTypography.h"

#include <QLabel>
#include <QVBoxLayout>

PlaceholderPage::PlaceholderPage(const QString &title, QWidget *parent) : QWidget(parent)
{
    // The object name follows the title, so "Calls" gives "Calls-placeholder".
    setObjectName(title + "-placeholder");
    auto *layout = new QVBoxLayout(this);
    layout->addStretch(1);
    m_title = new QLabel(title, this);
    // Plain text keeps Qt from reading markup characters in a title as rich text.
    m_title->setTextFormat(Qt::PlainText);
    m_title->setAlignment(Qt::AlignCenter);
    m_title->setFont(DesignTypography::pageTitle());
    // Only the text role is changed on a copy of the palette, so the other roles stay as they
    // were.
    QPalette tp = m_title->palette();
    tp.setColor(QPalette::WindowText, DesignColors::textDark());
    m_title->setPalette(tp);
    layout->addWidget(m_title);

    auto *notice = new QLabel(noticeText(title), this);
    notice->setObjectName("placeholder-notice");
    notice->setTextFormat(Qt::PlainText);
    notice->setAlignment(Qt::AlignCenter);
    notice->setFont(DesignTypography::font(14));
    QPalette np = notice->palette();
    np.setColor(QPalette::WindowText, DesignColors::textMuted());
    notice->setPalette(np);
    layout->addWidget(notice);
    layout->addStretch(1);
}

QString PlaceholderPage::title() const
{
    return m_title->text();
}

QString PlaceholderPage::noticeText(const QString &title)
{
    return QStringLiteral("The %1 page comes later.").arg(title);
}
