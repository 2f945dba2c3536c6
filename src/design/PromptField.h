#pragma once

#include <QPlainTextEdit>

class QString;

// A prompt written over several lines, one field of the form it stands in: Tab and Shift+Tab go on
// to the controls around it, as from any other field, rather than typing a tab character, and a
// screen reader reads it by the name given.
class PromptField : public QPlainTextEdit {
    Q_OBJECT
public:
    PromptField(const QString &name, QWidget *parent = nullptr);
};
