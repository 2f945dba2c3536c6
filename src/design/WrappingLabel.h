#pragma once

#include <QLabel>
#include <QStringList>

// A plain-text label that wraps at word boundaries and breaks a word longer than a line anywhere.
// With a line limit, a longer text ends its last line with "…" and is whole in the tooltip.
// text() stays the whole text; its height follows its width.
class WrappingLabel : public QLabel {
    Q_OBJECT
public:
    explicit WrappingLabel(const QString &text = QString(), QWidget *parent = nullptr);

    void setText(const QString &text);
    // 0: as many lines as the text takes.
    void setMaximumLines(int lines);
    int maximumLines() const { return m_maxLines; }
    // The lines shown in a label of the given width, the last one cut when over the limit.
    QStringList linesForWidth(int width) const;

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    int textWidthFor(int width) const;
    // The shown lines; *cut tells whether the text runs past the line limit.
    QStringList layOut(int width, bool *cut) const;
    void refreshToolTip();

    int m_maxLines = 0;
};
