#pragma once

#include <QWidget>

#include <functional>

// The setup window itself: a fixed-size top-level window that tells its controller when the user
// closes it.
class SetupWindow : public QWidget {
    Q_OBJECT
public:
    explicit SetupWindow(QWidget *parent = nullptr);

    std::function<void()> onClose;

protected:
    void closeEvent(QCloseEvent *event) override;
};
