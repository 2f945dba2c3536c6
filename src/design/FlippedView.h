#pragma once

#include <QWidget>

// The document view of scrolling pages: content laid out with growing y runs down from the top.
// Qt widgets already count y from the top; the class marks the intent and keeps the name callers use.
class FlippedView : public QWidget {
    Q_OBJECT
public:
    explicit FlippedView(QWidget *parent = nullptr)
        : QWidget(parent)
    {
    }

    bool isFlipped() const { return true; }
};
