/*
 * Lets the user pick a use case and edit the prompt stored for it, in a window of its own. The
 * constructor fills the field from the view's current use case, a pick in the mode box reloads it
 * through modeSelectorChanged(), and the preferences stay untouched until savePrompt() writes the
 * field back. The selection decides which prompt is loaded, reset or saved, so the description,
 * the accessible name and the text are changed along with it. Saving also hands the use case to
 * the view and then closes the window, which deletes it.
 */
#include "incall/RellumoPromptEditor.h"

#include "core/Logger.h"
#include "core/UserPreferences.h"
#include "design/DesignColors.h"
#include "design/DesignTypography.h"
#include "design/PromptField.h"
#include "incall/RellumoView.h"

#include <QComboBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QSignalBlocker>
#include <QVBoxLayout>

namespace {
void logRellumo(const QString &message)
{
    Logger::shared().log(QStringLiteral("Rellumo"), LogLevel::info, message);
}
} // namespace

QString RellumoPromptEditor::displayName(RLRellumoUseCase useCase)
{
    return useCase == RLRellumoUseCase::meeting ? QStringLiteral("Meeting") : QStringLiteral("Sales Call");
}

QString RellumoPromptEditor::promptShown(RLRellumoUseCase useCase)
{
    const QString key = rawValue(useCase);
    const QString stored = UserPreferences::shared().rellumoPrompts().value(key);
    // value() gives an empty string for a missing key, so this one test covers both a prompt never
    // stored and one stored empty.
    return stored.isEmpty() ? UserPreferences::defaultRellumoPrompts().value(key) : stored;
}

QString RellumoPromptEditor::promptName(RLRellumoUseCase useCase)
{
    return displayName(useCase) + QStringLiteral(" prompt");
}

QString RellumoPromptEditor::description(RLRellumoUseCase useCase)
{
    // The name is lowercased to fit inside the sentence: the sales call text reads "during sales
    // call".
    return QStringLiteral("This prompt guides the AI assistant during %1s. Customize it to match your needs.")
        .arg(displayName(useCase).toLower());
}

// The view must not be null, since its use case is read right here. As the parent it owns this
// widget, while Qt::Window still makes it a separate top-level window.
RellumoPromptEditor::RellumoPromptEditor(RellumoView *view)
    : QWidget(view, Qt::Window), m_view(view), m_selectedUseCase(view->rellumoUseCase())
{
    // Save, Cancel and Escape all end in close(), so after each of them the editor is on its way
    // to deletion and pointers to it must not be kept.
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(QStringLiteral("Edit Rellumo Prompt"));
    resize(750, 550);
    // Opens in the middle of the screen the Rellumo window is on, within its free area.
    if (QScreen *screen = view->screen() ? view->screen() : QGuiApplication::primaryScreen()) {
        const QRect free = screen->availableGeometry();
        // Uses the size set by resize() above, so that call has to come first. With a free area of
        // 1920 x 1040 at the origin the center is (959, 519), and the 750 x 550 window goes to
        // (584, 244).
        move(free.center() - QPoint(width() / 2, height() / 2));
    }
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(20, 20, 20, 20);
    layout->setSpacing(16);

    auto *modeRow = new QHBoxLayout;
    modeRow->setSpacing(12);
    auto *modeLabel = new QLabel(QStringLiteral("Mode:"), this);
    modeLabel->setFont(DesignTypography::systemFont(12, QFont::Medium));
    modeLabel->setStyleSheet(QStringLiteral("color:%1;").arg(RLTheme::textPrimary().name()));
    m_modePopUp = new QComboBox(this);
    m_modePopUp->setFixedWidth(180);
    // The order is relied on by index: 0 is Sales Call and 1 is Meeting, both below and in
    // modeSelectorChanged().
    m_modePopUp->addItems({QStringLiteral("Sales Call"), QStringLiteral("Meeting")});
    m_modePopUp->setCurrentIndex(m_selectedUseCase == RLRellumoUseCase::meeting ? 1 : 0);
    // activated comes from the user's picks only, so setting the index in code does not run the
    // handler.
    connect(m_modePopUp, &QComboBox::activated, this, [this](int index) { modeSelectorChanged(index); });
    modeRow->addWidget(modeLabel);
    modeRow->addWidget(m_modePopUp);
    modeRow->addStretch(1);
    layout->addLayout(modeRow);

    m_descriptionLabel = new QLabel(description(m_selectedUseCase), this);
    m_descriptionLabel->setTextFormat(Qt::PlainText);
    m_descriptionLabel->setWordWrap(true);
    m_descriptionLabel->setFont(DesignTypography::systemFont(12));
    m_descriptionLabel->setStyleSheet(QStringLiteral("color:%1;").arg(RLTheme::textSecondary().name()));
    layout->addWidget(m_descriptionLabel);

    m_textView = new PromptField(promptName(m_selectedUseCase), this);
    m_textView->setFont(DesignTypography::systemFont(13));
    m_textView->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_textView->document()->setDocumentMargin(10);
    m_textView->setPlainText(promptShown(m_selectedUseCase));
    layout->addWidget(m_textView, 1);

    auto *buttons = new QHBoxLayout;
    buttons->setSpacing(12);
    auto *reset = new QPushButton(QStringLiteral("Reset to Default"), this);
    auto *cancel = new QPushButton(QStringLiteral("Cancel"), this);
    auto *save = new QPushButton(QStringLiteral("Save"), this);
    save->setDefault(true);
    for (QPushButton *b : {reset, cancel, save})
        b->setFixedHeight(32);
    connect(reset, &QPushButton::clicked, this, [this] { resetPrompt(); });
    connect(cancel, &QPushButton::clicked, this, [this] { cancelPromptEdit(); });
    connect(save, &QPushButton::clicked, this, [this] { savePrompt(); });
    buttons->addWidget(reset);
    buttons->addStretch(1);
    buttons->addWidget(cancel);
    buttons->addWidget(save);
    layout->addLayout(buttons);
}

void RellumoPromptEditor::modeSelectorChanged(int index)
{
    if (!m_view)
        return;
    // While a capture runs the mode can't be switched here: the box returns to the view's active
    // use case, and the field keeps its text.
    if (m_view->isCapturing()) {
        const QSignalBlocker block(m_modePopUp);
        m_modePopUp->setCurrentIndex(m_view->rellumoUseCase() == RLRellumoUseCase::meeting ? 1 : 0);
        return;
    }
    m_selectedUseCase = index == 1 ? RLRellumoUseCase::meeting : RLRellumoUseCase::salesCall;
    m_descriptionLabel->setText(description(m_selectedUseCase));
    m_textView->setAccessibleName(promptName(m_selectedUseCase));
    // Replaces whatever was typed for the previous mode; edits that were not saved are gone after
    // a switch.
    m_textView->setPlainText(promptShown(m_selectedUseCase));
    logRellumo(QStringLiteral("Switched to %1 mode in prompt editor").arg(displayName(m_selectedUseCase)));
}

void RellumoPromptEditor::savePrompt()
{
    if (!m_view)
        return;
    // The whole map is read, changed in one entry and written back, so the prompt of the other use
    // case survives.
    QMap<QString, QString> prompts = UserPreferences::shared().rellumoPrompts();
    prompts.insert(rawValue(m_selectedUseCase), m_textView->toPlainText());
    UserPreferences::shared().setRellumoPrompts(prompts);
    m_view->applySavedUseCase(m_selectedUseCase);
    logRellumo(QStringLiteral("Saved custom prompt for %1 and switched active mode").arg(displayName(m_selectedUseCase)));
    close();
}

void RellumoPromptEditor::resetPrompt()
{
    // Changes the field only. The stored prompt stays as it was until Save, so Cancel still undoes
    // a reset.
    m_textView->setPlainText(UserPreferences::defaultRellumoPrompts().value(rawValue(m_selectedUseCase)));
    logRellumo(QStringLiteral("Reset prompt for %1 to default").arg(displayName(m_selectedUseCase)));
}

void RellumoPromptEditor::cancelPromptEdit()
{
    close();
}

void RellumoPromptEditor::keyPressEvent(QKeyEvent *event)
{
    // Escape closes the window as its Cancel does; the keys the controls in it leave come here.
    if (event->matches(QKeySequence::Cancel)) {
        cancelPromptEdit();
        return;
    }
    QWidget::keyPressEvent(event);
}
