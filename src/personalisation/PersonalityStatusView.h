#pragma once

#include <QPointer>
#include <QWidget>

class QLabel;
class QPushButton;

// The pages between the test and its result: "Creating your personality profile..." while the
// answers upload, or what went wrong with a "Try Again" button.
class PersonalityStatusView : public QWidget {
    Q_OBJECT

public:
    static PersonalityStatusView *processing(const QSize &size, QWidget *parent = nullptr);
    static PersonalityStatusView *error(const QSize &size, const QString &message, QWidget *parent = nullptr);

    bool isError() const { return m_isError; }
    QPointer<QLabel> titleLabel;
    QPointer<QLabel> messageLabel;
    QPointer<QPushButton> tryAgainButton;

private:
    PersonalityStatusView(const QSize &size, bool isError, QWidget *parent);
    bool m_isError;
};
