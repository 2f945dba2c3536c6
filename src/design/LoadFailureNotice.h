#pragma once

#include <QPointer>
#include <QString>
#include <QWidget>

class QPushButton;
class WrappingLabel;

// A load that failed, shown where its content would be: the reason as wrapped plain text and a
// Retry button. It stands in for an empty state ("Couldn't load …") or sits above data kept from
// before ("Showing saved …: couldn't refresh"). Its height follows its width. Main thread only.
class LoadFailureNotice : public QWidget {
    Q_OBJECT

public:
    explicit LoadFailureNotice(QWidget *parent = nullptr);

    // "⚠️ Couldn't load <what>: <reason>"
    static QString failedText(const QString &what, const QString &reason);
    // "⚠️ Showing saved <what>: couldn't refresh (<reason>)"
    static QString staleText(const QString &what, const QString &reason);

    // Shows the text with Retry ready.
    void showFailure(const QString &text);
    // Retry pressed: the button waits ("Retrying…") until the next showFailure or the notice goes.
    void setRetrying();
    QString text() const;

    QPointer<WrappingLabel> label;
    QPointer<QPushButton> retryButton;

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;

signals:
    void retryRequested();

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    // The button sits beside the text in a wide notice, under it in a narrow one.
    bool buttonBeside(int width) const;
    void layOut();
};
