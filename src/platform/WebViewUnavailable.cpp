/*
 * Stands in for a web view that cannot be made: the widget is a label with the reason, and each
 * load stores its address, then reports failure through loadFinished. The label is built on the
 * first widget() call and may pass to a window by reparenting. Failures are reported from the
 * event loop, not during the load call.
 */
#include "platform/WebViewUnavailable.h"

#include <QLabel>
#include <QTimer>

WebViewUnavailable::WebViewUnavailable(QString reason, QObject *parent)
    : WebView(parent)
    , m_reason(std::move(reason))
{
}

WebViewUnavailable::~WebViewUnavailable()
{
    // A label still unparented is ours; one placed in a window belongs to it.
    if (m_label && !m_label->parent())
        delete m_label;
}

QString WebViewUnavailable::message(const QString &reason)
{
    return QStringLiteral("This page cannot be shown because the web component of Quovell is missing or "
                          "broken. Reinstalling Quovell should bring it back.\n\n")
        + reason;
}

QWidget *WebViewUnavailable::widget()
{
    // Also true after a window has deleted the label, as the QPointer is then null; a new one is
    // made.
    if (!m_label) {
        m_label = new QLabel;
        m_label->setObjectName(QStringLiteral("webViewUnavailable"));
        m_label->setTextFormat(Qt::PlainText);
        m_label->setText(message(m_reason));
        m_label->setWordWrap(true);
        m_label->setAlignment(Qt::AlignCenter);
        m_label->setMargin(24);
        m_label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    }
    return m_label;
}

void WebViewUnavailable::load(const QUrl &url, int)
{
    m_url = url;
    failLater();
}

void WebViewUnavailable::loadHtml(const QString &, const QUrl &baseUrl)
{
    m_url = baseUrl;
    failLater();
}

// Each load queues its own report, which stop() does not withdraw. This object is the timer's
// context, so a view destroyed first emits nothing.
void WebViewUnavailable::failLater()
{
    // As a real view does: the caller connects after asking for the load.
    QTimer::singleShot(0, this, [this] { emit loadFinished(false, m_reason, false); });
}
