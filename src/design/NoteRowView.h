#pragma once

#include <QAbstractButton>
#include <QPointer>
#include <QWidget>

// Base of a note's list entry: hover look on the row's layer (set up by the notes page) and a
// press anywhere on the row toggles the note through its expand button.
class NoteRowView : public QWidget {
    Q_OBJECT
public:
    explicit NoteRowView(QWidget *parent = nullptr)
        : QWidget(parent)
    {
    }

    QString noteId;
    QPointer<QAbstractButton> expandButton;

    bool isHovered() const { return m_hovered; }

protected:
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;

private:
    bool m_hovered = false;
};
