#include "platform/QtAlerts.h"

#include <QAbstractButton>
#include <QLabel>
#include <QCheckBox>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QVBoxLayout>
#include <QMessageBox>
#include <QPushButton>

int QtAlerts::runModal(const AlertRequest &request)
{
    return runModalWithCheckboxes(request, nullptr);
}

int QtAlerts::runModalWithCheckboxes(const AlertRequest &request, QList<bool> *ticks)
{
    QMessageBox box;
    switch (request.style) {
    case AlertRequest::Style::informational:
        box.setIcon(QMessageBox::Information);
        break;
    case AlertRequest::Style::warning:
        box.setIcon(QMessageBox::Warning);
        break;
    case AlertRequest::Style::critical:
        box.setIcon(QMessageBox::Critical);
        break;
    }
    box.setWindowTitle(request.title);
    box.setText(request.title);
    box.setInformativeText(request.text);
    box.setTextFormat(Qt::PlainText);
    if (auto *informative = box.findChild<QLabel *>(QStringLiteral("qt_msgbox_informativelabel")))
        informative->setTextFormat(Qt::PlainText);
    QList<QAbstractButton *> buttons;
    const QStringList titles = request.buttons.isEmpty() ? QStringList{QStringLiteral("OK")} : request.buttons;
    for (int i = 0; i < titles.size(); ++i)
        buttons << box.addButton(titles.at(i), i == 0 ? QMessageBox::AcceptRole : QMessageBox::RejectRole);
    QList<QCheckBox *> checks;
    if (!request.checkboxes.isEmpty()) {
        auto *panel = new QWidget(&box);
        auto *column = new QVBoxLayout(panel);
        column->setContentsMargins(0, 6, 0, 6);
        for (const QString &title : request.checkboxes) {
            auto *check = new QCheckBox(title, panel);
            column->addWidget(check);
            checks << check;
        }
        // Below the texts, above the buttons: the buttons move down one row.
        auto *grid = qobject_cast<QGridLayout *>(box.layout());
        auto *buttonBox = box.findChild<QDialogButtonBox *>();
        const int index = grid && buttonBox ? grid->indexOf(buttonBox) : -1;
        if (index >= 0) {
            int row = 0, column = 0, rowSpan = 1, columnSpan = 1;
            grid->getItemPosition(index, &row, &column, &rowSpan, &columnSpan);
            grid->removeWidget(buttonBox);
            grid->addWidget(panel, row, 1, 1, grid->columnCount() - 1);
            grid->addWidget(buttonBox, row + 1, column, rowSpan, columnSpan);
        } else if (grid) {
            grid->addWidget(panel, grid->rowCount(), 0, 1, grid->columnCount());
        }
    }
    box.exec();
    if (ticks) {
        ticks->clear();
        for (QCheckBox *check : checks)
            ticks->append(check->isChecked());
    }
    return int(buttons.indexOf(box.clickedButton()));
}
