#include "platform/X11ClipboardReader.h"

#include "support/TestUtil.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>

#include <future>
#include <gtest/gtest.h>

// After gtest: Xlib defines macros (None) that gtest uses as names.
#include <X11/Xlib.h>

namespace {

// Reads on a worker while this thread keeps its event loop turning: the test process itself may
// be the owner that has to answer.
std::optional<Clipboard::Contents> readWhileServing(const QStringList &formats, X11ClipboardReader::Limits limits = {})
{
    auto result = std::async(std::launch::async, [formats, limits] { return X11ClipboardReader::read(formats, limits); });
    waitUntil([&] { return result.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }, 30000);
    return result.get();
}

const QStringList formats = {QStringLiteral("text/plain"), QStringLiteral("text/html"), QStringLiteral("image/png")};

class X11ClipboardReaderTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (qEnvironmentVariableIsEmpty("DISPLAY"))
            GTEST_SKIP() << "no display: run through scripts/x11-session";
    }
    void TearDown() override { QGuiApplication::clipboard()->clear(); }

    void own(const QByteArray &text, const QByteArray &html = {})
    {
        auto *data = new QMimeData;
        data->setData(QStringLiteral("text/plain"), text);
        if (!html.isEmpty())
            data->setHtml(QString::fromUtf8(html));
        QGuiApplication::clipboard()->setMimeData(data, QClipboard::Clipboard);
    }
};

} // namespace

TEST_F(X11ClipboardReaderTest, ReadsTheFormatsOfferedInOnePieceOrIncrementally)
{
    struct Case {
        const char *name;
        QByteArray text;
        QByteArray html;
    } cases[] = {
        {"short, with html", QByteArray("Grüße 😀 from the user"), QByteArray("<b>Grüße</b>")},
        {"text only", QByteArray("just text"), {}},
        {"three megabytes in one property", QByteArray(3 * 1024 * 1024, 'x') + QByteArray("end"), {}},
        // Above what one request may carry (16 MiB with big requests): the owner sends pieces.
        {"twenty megabytes in pieces", QByteArray(20 * 1024 * 1024, 'z') + QByteArray("end"), {}},
    };
    for (const Case &c : cases) {
        own(c.text, c.html);
        const auto read = readWhileServing(formats);
        ASSERT_TRUE(read.has_value()) << c.name;
        Clipboard::Contents expected{{QStringLiteral("text/plain"), c.text}};
        if (!c.html.isEmpty())
            expected.insert(QStringLiteral("text/html"), c.html);
        EXPECT_EQ(read->keys(), expected.keys()) << c.name;
        EXPECT_TRUE(read->value(QStringLiteral("text/plain")) == c.text) << c.name << " " << read->value("text/plain").size();
        if (!c.html.isEmpty()) {
            EXPECT_EQ(QString::fromUtf8(read->value(QStringLiteral("text/html"))), QString::fromUtf8(c.html)) << c.name;
        }
    }
}

TEST_F(X11ClipboardReaderTest, NoOwnerIsAnEmptyClipboardAndTooMuchIsNotRead)
{
    QGuiApplication::clipboard()->clear();
    waitUntil([] { return false; }, 100);
    const auto none = readWhileServing(formats);
    ASSERT_TRUE(none.has_value());
    EXPECT_TRUE(none->isEmpty());

    own(QByteArray(2 * 1024 * 1024, 'y'));
    EXPECT_FALSE(readWhileServing(formats, {2000, 1024 * 1024}).has_value());
    // The same clipboard within the cap is read.
    EXPECT_TRUE(readWhileServing(formats, {2000, 4 * 1024 * 1024}).has_value());
}

// An owner that never answers: the read gives up after its time-out and says it could not read.
TEST_F(X11ClipboardReaderTest, AnOwnerThatDoesNotAnswerEndsTheReadAtItsTimeOut)
{
    Display *hung = XOpenDisplay(nullptr);
    ASSERT_NE(hung, nullptr);
    const Window window = XCreateSimpleWindow(hung, DefaultRootWindow(hung), 0, 0, 1, 1, 0, 0, 0);
    const Atom clipboard = XInternAtom(hung, "CLIPBOARD", False);
    XSetSelectionOwner(hung, clipboard, window, CurrentTime);
    XSync(hung, False);
    ASSERT_EQ(XGetSelectionOwner(hung, clipboard), window);

    const auto read = readWhileServing(formats, {300, 1024});
    EXPECT_FALSE(read.has_value());
    XCloseDisplay(hung);
}
