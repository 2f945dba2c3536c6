#pragma once

#include <QWidget>

// The small window that holds Google's consent page. Reports a close by the user; a close by the
// program (close() after the report is switched off) reports nothing.
class GoogleSignInWindow : public QWidget {
    Q_OBJECT
public:
    static constexpr int windowWidth = 500;
    static constexpr int windowHeight = 650;

    explicit GoogleSignInWindow(QWidget *content, QWidget *parent = nullptr);

    // Closes without a report.
    void closeQuietly();

signals:
    void userClosed();

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    bool m_quiet = false;
};
