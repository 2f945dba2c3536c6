#include "mainwindow/pages/TabPage.h"

#include "design/FocusKeeper.h"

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
    // A control of the old body that had the focus hands it to its like in the new one.
    const FocusKeeper keeper(this);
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
    if (body) {
        box->addWidget(body);
        // Shown now, not on the layout's next turn, so that the focus can go into it.
        body->show();
    }
}
