#pragma once

#include <QWidget>

class InteractiveLogo;

// Hosts a medium wordmark (with its welcome pulse) centred in the view.
class LogoContainerView : public QWidget {
    Q_OBJECT
public:
    explicit LogoContainerView(QWidget *parent = nullptr);

    InteractiveLogo *logoView() const { return m_logoView; }
    QSize sizeHint() const override;

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void layoutLogo();
    InteractiveLogo *m_logoView;
};
