#pragma once

#include <QLabel>

// A one-line plain-text label that shows as much of its text as fits and ends a cut text with "…"
// (never mid-letter). text() stays the full text; the shown text follows every resize and font change.
class ElidingLabel : public QLabel {
    Q_OBJECT
public:
    explicit ElidingLabel(QWidget *parent = nullptr);
    explicit ElidingLabel(const QString &text, QWidget *parent = nullptr);

    QString text() const { return m_fullText; }
    void setText(const QString &text);
    // What is on screen now.
    QString shownText() const { return QLabel::text(); }
    Qt::TextElideMode elideMode() const { return m_mode; }
    void setElideMode(Qt::TextElideMode mode);

    QSize minimumSizeHint() const override;
    // By default the size hint is that of the text shown. With wholeTextHint set it is that of the
    // whole text: a layout then gives the label room for all of it before it gives room to
    // stretches, and cuts it only when the row has no more room.
    void setWholeTextHint(bool whole);
    QSize sizeHint() const override;

    // For a wrapping label of `width` that shows `maxLines` lines: the text as it is when it fits,
    // else its lines as wrapped, the last one ending with "…".
    static QString elidedLines(const QString &text, const QFont &font, int width, int maxLines);

protected:
    void resizeEvent(QResizeEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void refresh();

    QString m_fullText;
    Qt::TextElideMode m_mode = Qt::ElideRight;
    bool m_wholeTextHint = false;
};
