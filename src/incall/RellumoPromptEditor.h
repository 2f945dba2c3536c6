#pragma once

#include "incall/RLRellumoUseCase.h"

#include <QPointer>
#include <QWidget>

class QComboBox;
class QLabel;
class QPlainTextEdit;
class QPushButton;
class RellumoView;

// One "Edit Rellumo Prompt" window: picks a use case and edits its prompt. Each window keeps its
// own selection and text; Save stores the prompt and makes the use case the screen's active one.
class RellumoPromptEditor : public QWidget {
    Q_OBJECT

public:
    explicit RellumoPromptEditor(RellumoView *view);

    static QString displayName(RLRellumoUseCase useCase);
    // The stored prompt, or the default when none is stored or the stored text is empty.
    static QString promptShown(RLRellumoUseCase useCase);
    static QString description(RLRellumoUseCase useCase);
    // What a screen reader calls the prompt field: "Sales Call prompt".
    static QString promptName(RLRellumoUseCase useCase);

    RLRellumoUseCase selectedUseCase() const { return m_selectedUseCase; }
    QComboBox *modePopUp() const { return m_modePopUp; }
    QPlainTextEdit *textView() const { return m_textView; }
    QLabel *descriptionLabel() const { return m_descriptionLabel; }

    void modeSelectorChanged(int index);
    void savePrompt();
    void resetPrompt();
    void cancelPromptEdit();

protected:
    void keyPressEvent(QKeyEvent *event) override;

private:
    QPointer<RellumoView> m_view;
    RLRellumoUseCase m_selectedUseCase;
    QComboBox *m_modePopUp = nullptr;
    QLabel *m_descriptionLabel = nullptr;
    QPlainTextEdit *m_textView = nullptr;
};
