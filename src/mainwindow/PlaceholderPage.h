#pragma once

#include <QWidget>

class QLabel;

// Stands in for a tab whose page is built by its own area later: a centred title and a line
// saying that the page comes later.
class PlaceholderPage : public QWidget {
    Q_OBJECT

public:
    explicit PlaceholderPage(const QString &title, QWidget *parent = nullptr);

    QString title() const;
    static QString noticeText(const QString &title);

private:
    QLabel *m_title;
};
