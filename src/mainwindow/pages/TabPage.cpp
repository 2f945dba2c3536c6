#include "mainwindow/pages/TabPage.h"

#include <QVBoxLayout>

TabPage::TabPage(PageContext &context, const QString &title) : m_context(context), m_title(title)
{
    setObjectName(title + "-view");
}

void TabPage::ensureBuilt()
{
    if (m_built)
        return;
    m_built = true;
    build();
}

void TabPage::setBody(QWidget *body)
{
    auto *box = qobject_cast<QVBoxLayout *>(layout());
    if (!box) {
        box = new QVBoxLayout(this);
        box->setContentsMargins(0, 0, 0, 0);
        box->setSpacing(0);
    }
    while (QLayoutItem *item = box->takeAt(0)) {
        if (QWidget *old = item->widget()) {
            old->hide();
            old->deleteLater();
        }
        delete item;
    }
    if (body)
        box->addWidget(body);
}
