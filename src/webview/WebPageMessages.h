#pragma once

#include <QObject>
#include <QString>

#include <functional>

class QWebEnginePage;

// The page's way to talk to the program: a Qt WebChannel object behind `window.quovell.post(text)`.
// Messages posted before the channel is up wait in the page and go out in order once it is.
class WebPageMessages : public QObject {
    Q_OBJECT
public:
    // Heard only while `accept` says the page is one of ours.
    WebPageMessages(QWebEnginePage *page, std::function<bool()> accept, std::function<void(const QString &)> deliver);

    Q_INVOKABLE void post(const QString &message);

private:
    std::function<bool()> m_accept;
    std::function<void(const QString &)> m_deliver;
};
