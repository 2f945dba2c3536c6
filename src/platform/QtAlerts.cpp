/*
 * Builds a message box from an alert request, runs it modally and turns the result back into plain
 * values. dialogFor() marks what it creates, buttons with a dynamic property holding their index
 * and checkboxes with a shared object name, and chosenButton() and ticks() find them again by
 * those marks. Both read the live box, so they must run before it is destroyed.
 */
#include "platform/QtAlerts.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QDialogButtonBox>
#include <QGuiApplication>
#include <QGridLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QRegularExpression>
#include <QVBoxLayout>

namespace {
constexpr char kButtonIndex[] = "quovellAlertButton";
const QString kCheckboxName = QStringLiteral("alertCheckbox");

// A message box whose texts do not run past its side: a word wider than the dialog, which word
// wrapping cannot break, is shortened with "…" and the whole text goes to the text's tooltip. The
// box sizes itself when shown, so the texts are looked at after that.
class AlertBox : public QMessageBox {
protected:
    void showEvent(QShowEvent *event) override
    {
        QMessageBox::showEvent(event);
        bool shortened = false;
        // These are the object names QMessageBox gives its own labels; a label that is not found
        // is left out.
        for (const char *name : {"qt_msgbox_label", "qt_msgbox_informativelabel"}) {
            auto *label = findChild<QLabel *>(QLatin1String(name));
            if (label && label->wordWrap())
                shortened |= shortenWideWords(label);
        }
        // Shortened text may wrap onto fewer lines, so the height is worked out again for the
        // width the box already has.
        if (shortened && layout()) {
            layout()->invalidate();
            layout()->activate();
            setFixedHeight(layout()->hasHeightForWidth() ? layout()->totalHeightForWidth(width())
                                                         : layout()->totalMinimumSize().height());
        }
    }

private:
    static bool shortenWideWords(QLabel *label)
    {
        // Measured in the label's own font, since the title is bold and runs wider than the text
        // below it.
        const QFontMetrics fm(label->font());
        const int room = label->contentsRect().width();
        const QString whole = label->text();
        QString shown = whole;
        QRegularExpressionMatchIterator words = QRegularExpression(QStringLiteral("\\S+")).globalMatch(whole);
        // From the end, so that the earlier words' places stay valid.
        QList<QRegularExpressionMatch> wide;
        while (words.hasNext()) {
            const QRegularExpressionMatch word = words.next();
            if (fm.horizontalAdvance(word.captured()) > room)
                wide.prepend(word);
        }
        if (wide.isEmpty())
            return false;
        // With wide words at 0 and 40, the one at 40 is replaced first; the other way round, the
        // cut at 0 would shift it.
        for (const QRegularExpressionMatch &word : std::as_const(wide))
            shown.replace(word.capturedStart(), word.capturedLength(),
                          fm.elidedText(word.captured(), Qt::ElideRight, room));
        label->setText(shown);
        label->setToolTip(whole);
        return true;
    }
};
}

// Checkboxes in the request are still shown, but their states are dropped.
int QtAlerts::runModal(const AlertRequest &request)
{
    return runModalWithCheckboxes(request, nullptr);
}

int QtAlerts::runModalWithCheckboxes(const AlertRequest &request, QList<bool> *ticks)
{
    const std::unique_ptr<QMessageBox> box = dialogFor(request);
    box->exec();
    // Filled in whichever way the box was closed, even when the result is -1.
    if (ticks)
        *ticks = QtAlerts::ticks(box.get());
    return chosenButton(box.get());
}

std::unique_ptr<QMessageBox> QtAlerts::dialogFor(const AlertRequest &request)
{
    std::unique_ptr<QMessageBox> box = std::make_unique<AlertBox>();
    switch (request.style) {
    case AlertRequest::Style::informational:
        box->setIcon(QMessageBox::Information);
        break;
    case AlertRequest::Style::warning:
        box->setIcon(QMessageBox::Warning);
        break;
    case AlertRequest::Style::critical:
        box->setIcon(QMessageBox::Critical);
        break;
    }
    const QString appName = QGuiApplication::applicationDisplayName();
    box->setWindowTitle(appName.isEmpty() ? QStringLiteral("Quovell") : appName);
    // Markup in a title, such as <b>, is shown as typed.
    box->setTextFormat(Qt::PlainText);
    box->setText(request.title);
    if (auto *title = box->findChild<QLabel *>(QStringLiteral("qt_msgbox_label"))) {
        QFont bold = title->font();
        bold.setBold(true);
        title->setFont(bold);
    }
    box->setInformativeText(request.text);
    // This label has a text format of its own and exists only once there is informative text,
    // hence the lookup after setting it.
    if (auto *informative = box->findChild<QLabel *>(QStringLiteral("qt_msgbox_informativelabel")))
        informative->setTextFormat(Qt::PlainText);
    const QStringList titles = request.buttons.isEmpty() ? QStringList{QStringLiteral("OK")} : request.buttons;
    for (int i = 0; i < titles.size(); ++i) {
        // The platform orders buttons by role, so the index is stored rather than taken from the
        // position. With two buttons the second is the only reject button, so Escape chooses it
        // and gives 1.
        QPushButton *button = box->addButton(titles.at(i), i == 0 ? QMessageBox::AcceptRole : QMessageBox::RejectRole);
        button->setProperty(kButtonIndex, i);
    }
    if (!request.checkboxes.isEmpty()) {
        auto *panel = new QWidget(box.get());
        auto *column = new QVBoxLayout(panel);
        column->setContentsMargins(0, 6, 0, 6);
        for (const QString &title : request.checkboxes) {
            auto *check = new QCheckBox(title, panel);
            check->setObjectName(kCheckboxName);
            column->addWidget(check);
        }
        // Below the texts, above the buttons: the buttons move down one row.
        auto *grid = qobject_cast<QGridLayout *>(box->layout());
        auto *buttonBox = box->findChild<QDialogButtonBox *>();
        const int index = grid && buttonBox ? grid->indexOf(buttonBox) : -1;
        if (index >= 0) {
            int row = 0, col = 0, rowSpan = 1, columnSpan = 1;
            grid->getItemPosition(index, &row, &col, &rowSpan, &columnSpan);
            grid->removeWidget(buttonBox);
            // If the buttons were in row 2, the panel takes row 2 and they go to row 3. Starting
            // at column 1 leaves column 0 to the icon.
            grid->addWidget(panel, row, 1, 1, grid->columnCount() - 1);
            grid->addWidget(buttonBox, row + 1, col, rowSpan, columnSpan);
        } else if (grid) {
            grid->addWidget(panel, grid->rowCount(), 0, 1, grid->columnCount());
        }
    }
    return box;
}

int QtAlerts::chosenButton(QMessageBox *dialog)
{
    // Null when no button closed the box.
    QAbstractButton *clicked = dialog->clickedButton();
    if (!clicked)
        return -1;
    bool ok = false;
    const int index = clicked->property(kButtonIndex).toInt(&ok);
    return ok ? index : -1;
}

QList<bool> QtAlerts::ticks(QMessageBox *dialog)
{
    QList<bool> states;
    // Siblings are found in the order they were created, so the states line up with
    // request.checkboxes.
    for (QCheckBox *check : dialog->findChildren<QCheckBox *>(kCheckboxName))
        states << check->isChecked();
    return states;
}
