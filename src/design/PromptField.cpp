/*
 * Sets up a multi-line editor's accessible name and Tab behaviour.
 */
#include "design/PromptField.h"

PromptField::PromptField(const QString &name, QWidget *parent) : QPlainTextEdit(parent)
{
    setAccessibleName(name);
    setTabChangesFocus(true);
}
