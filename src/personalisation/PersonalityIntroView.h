#pragma once

#include <QPointer>
#include <QWidget>

class HoverButton;
class InteractiveLogo;

// The Personality tab's invitation to take the spoken test.
class PersonalityIntroView : public QWidget {
    Q_OBJECT

public:
    explicit PersonalityIntroView(const QSize &size, QWidget *parent = nullptr);

    QPointer<InteractiveLogo> logo;
    QPointer<HoverButton> startButton;
};
