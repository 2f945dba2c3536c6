/*
 * Builds a scrolling page of cards for editing and saving the prompt of each mode and, for voice
 * modes, a creativity value that goes with it. rebuild() makes the page from the stored
 * preferences and records its editors, sliders and value labels in maps keyed by mode; the Save
 * buttons carry the same keys as object names, which leads a click back to its editor. Saving,
 * resetting and a change of width all build the page anew, so unsaved edits are collected
 * beforehand and put back afterwards. A mode test runs asynchronously, and its answer may find a
 * newer page than the one it started from.
 */
#include "personalisation/ModesView.h"

#include "core/Config.h"
#include "core/Dispatch.h"
#include "core/Logger.h"
#include "core/NetworkSession.h"
#include "core/Scheduler.h"
#include "core/UserDefaults.h"
#include "core/UserPreferences.h"
#include "design/AccessibleControls.h"
#include "design/DesignColors.h"
#include "design/DesignTypography.h"
#include "design/FlippedView.h"
#include "design/FocusKeeper.h"
#include "design/Geometry.h"
#include "design/HoverButton.h"
#include "design/HoverCardView.h"
#include "design/Layer.h"
#include "design/PlainLabel.h"
#include "design/PromptField.h"
#include "design/Symbols.h"
#include "platform/Alerts.h"
#include "platform/Clipboard.h"
#include "accounts/VoiceIdentity.h"

#include <QFontMetricsF>
#include <QGraphicsOpacityEffect>
#include <QJsonDocument>
#include <QPainter>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSlider>
#include <QTextCursor>

#include <algorithm>
#include <cmath>

namespace {

// Marks the keys of Rellumo prompts in the maps they share with voice modes. The preferences hold
// them without it: the editor "rellumo_meeting" belongs to the stored entry "meeting".
const QString rellumoPrefix = QStringLiteral("rellumo_");
// A prompt editor's frame around its text, in points; the document keeps no margin of its own, so
// that its first line starts at the top of the view and whole lines fill it.
constexpr int kEditorBorder = 1;
// Both values go into the editor's style sheet and into the height worked out for whole lines,
// where they take 2 * (1 + 4) = 10 off the space for text. Changing them here keeps the two in
// step.
constexpr int kEditorPadding = 4;

// Object name prefix of the Test buttons. A Save button bears the bare mode id, so without the
// prefix a search by name could return the wrong button of the card.
const QString testPrefix = QStringLiteral("test_");
// Moves the header only; the explanation and everything under it have positions of their own.
constexpr qreal documentTop = 20;

// A one-line label's width for its whole text: its advance and whatever ink its glyphs put past
// either end of it, at least the 50 points of the design.
int scaleLabelWidth(const QLabel *label)
{
    // With an advance of 52 and ink from -1 to 53.5, the text needs 53.5 + 1 = 54.5 points,
    // rounded up to 55; the 2 spare points make 57, and the label's margins come on top.
    const QFontMetricsF fm(label->font());
    const QRectF ink = fm.boundingRect(label->text());
    const qreal width = std::max(fm.horizontalAdvance(label->text()), ink.right()) - std::min(0.0, ink.left());
    const QMargins m = label->contentsMargins();
    return std::max(50, int(std::ceil(width)) + 2 + m.left() + m.right() + 2 * label->margin());
}

// The toast's rounded pill, painted by the widget itself so that the opacity effect of its fade
// draws the pill along with its texts.
class ToastPill : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(DesignColors::primary());
        p.drawRoundedRect(QRectF(rect()), 20, 20);
    }
};

// The accent blended 82% towards white, at the given alpha.
QColor paleAccent(qreal alpha)
{
    const QColor p = DesignColors::primary().toRgb();
    // Each channel covers 82% of its remaining way to 1: 0.2 becomes 0.2 + 0.8 * 0.82 = 0.856,
    // while a channel already at 1 stays there.
    const auto blend = [](float c) { return c + (1.0f - c) * 0.82f; };
    QColor pale = QColor::fromRgbF(blend(p.redF()), blend(p.greenF()), blend(p.blueF()));
    if (!pale.isValid())
        pale = withAlpha(p, 0.15);
    return withAlpha(pale, alpha);
}

// Sets the text colour in the palette and in the style sheet alike. The style sheet also removes
// the native border and background, which leaves the button's face to the layer or hover colours
// set by the caller. The colour is written with its alpha, so a translucent one stays translucent.
void styleButtonText(QPushButton *button, const QColor &color, qreal size)
{
    button->setFont(DesignTypography::systemFont(size, QFont::DemiBold));
    QPalette p = button->palette();
    p.setColor(QPalette::ButtonText, color);
    button->setPalette(p);
    button->setStyleSheet(QStringLiteral("QPushButton { border: none; background: transparent; color: %1; }")
                              .arg(color.name(QColor::HexArgb)));
}

// Gives the name shown in the toast: "rellumo_meeting" becomes "meeting", and a voice mode's key
// comes back unchanged.
QString keyWithoutPrefix(const QString &key)
{
    return key.startsWith(rellumoPrefix) ? key.mid(rellumoPrefix.size()) : key;
}

} // namespace

// The cards appear in this order. The first string of a row is its id, used as preferences key, as
// object name and as the mode sent with a test, so changing one cuts the mode off from what is
// already stored under it.
const QList<ModesView::ModeRow> &ModesView::voiceModes()
{
    static const QList<ModeRow> rows{
        {"email", "Email", "envelope.fill", "Professional email composition"},
        {"dictation", "Dictation", "text.alignleft", "Exact speech transcription"},
        {"chat", "Chat", "bubble.left.and.bubble.right.fill", "Conversational responses"},
        {"compose", "Compose", "doc.richtext.fill", "Creative content generation"},
        {"notes", "Notes", "note.text", "Structured note-taking"},
        {"draw", "Image Prompt", "paintbrush.fill", "AI image prompt generation"},
        {"search", "Search", "magnifyingglass", "Web search queries"},
        {"command", "Command", "terminal.fill", "System command execution"},
    };
    return rows;
}

// The ids stand here without the prefix, which is added when the editor and the Save button are
// made. These modes get neither a slider nor a Test button.
const QList<ModesView::ModeRow> &ModesView::rellumoModes()
{
    static const QList<ModeRow> rows{
        {"sales_call", "Sales Call", "phone.fill", "Real-time assistance during sales calls"},
        {"meeting", "Meeting", "person.3.fill", "Real-time assistance during meetings"},
    };
    return rows;
}

const QMap<QString, QString> &ModesView::modeTestInputs()
{
    static const QMap<QString, QString> inputs{
        {"email", "Send a quick email to the team about the meeting time change to 3pm tomorrow"},
        {"chat", "Hey, thanks for the help yesterday. Really appreciate it!"},
        {"notes", "Meeting notes. Discussed budget, timeline, and next steps for the project."},
        {"search", "Find the best machine learning courses online"},
        {"compose", "Write about the importance of clean energy for the future"},
        {"command", "Open the terminal and run git status"},
        {"dictation", "The quick brown fox jumps over the lazy dog"},
    };
    return inputs;
}

// A mode without a sentence of its own gets a general one: "draw" yields "Hello, this is a test of
// the draw mode."
QString ModesView::testInput(const QString &mode)
{
    return modeTestInputs().value(mode, QStringLiteral("Hello, this is a test of the ") + mode + QStringLiteral(" mode."));
}

QJsonObject ModesView::testRequestBody(const QString &mode, const QString &input)
{
    // The device id fills both the user and the device field. The app context is the text "{}",
    // not a nested object.
    const QString deviceId = VoiceIdentity::deviceId();
    QJsonObject body{{"transcript", input}, {"mode", mode},         {"user_id", deviceId},
                     {"device_id", deviceId}, {"app_context", "{}"}};
    const QString key = VoiceIdentity::geminiApiKey();
    if (!key.isEmpty())
        body.insert("gemini_api_key", key);
    const UserDefaults &d = UserDefaults::standard();
    // The type is checked first, so an entry that is missing or holds something other than a
    // string leaves the field out of the request altogether.
    if (d.typeOf(QStringLiteral("pref_llmEndpoint")) == UserDefaults::Type::String)
        body.insert("custom_llm_url", d.stringForKey(QStringLiteral("pref_llmEndpoint")));
    // Unlike the optional fields above, this one is sent every time; an entry that is missing or
    // not a boolean counts as false.
    const bool useLocal = d.typeOf(QStringLiteral("pref_useLocalLLM")) == UserDefaults::Type::Bool
        && d.boolForKey(QStringLiteral("pref_useLocalLLM"));
    body.insert("use_local_llm", useLocal);
    return body;
}

// Prefers the processed text and falls back to the transcript. The test is for a string, not for
// content, so an empty processed text is returned as the output and does not lead to the
// transcript. A body that is not a JSON object, or has neither string, gives none.
std::optional<QString> ModesView::testOutput(const QByteArray &body)
{
    const QJsonDocument doc = QJsonDocument::fromJson(body);
    if (!doc.isObject())
        return std::nullopt;
    const QJsonObject reply = doc.object();
    if (reply.value("processed_text").isString())
        return reply.value("processed_text").toString();
    if (reply.value("transcript").isString())
        return reply.value("transcript").toString();
    return std::nullopt;
}

// QSlider holds whole numbers only, so a temperature from 0 to 1 is kept as a position from 0 to
// sliderSteps and divided back here.
double ModesView::sliderValue(const QSlider *slider)
{
    return std::clamp(double(slider->value()) / sliderSteps, 0.0, 1.0);
}

ModesView::ModesView(QWidget *parent) : QWidget(parent)
{
    // The size has to be set before rebuild(), which lays out the page from width().
    resize(parent ? parent->size() : QSize(900, 700));
    rebuild();
}

// Looks the key up in the preferences map its prefix points to, then in the matching defaults. The
// default steps in only when there is no entry: a stored empty text is returned as it is. A key
// unknown to both gives an empty string.
QString ModesView::storedPrompt(const QString &key)
{
    if (key.startsWith(rellumoPrefix)) {
        const QString id = key.mid(rellumoPrefix.size());
        return UserPreferences::shared().rellumoPrompts().value(id, UserPreferences::defaultRellumoPrompts().value(id));
    }
    return UserPreferences::shared().customPrompts().value(key, UserPreferences::defaultModePrompts().value(key));
}

// Returns a stored value as it is, even outside 0 to 1; the callers clamp it before turning it
// into a slider position. A mode with neither a stored nor a default value gets 0.5.
double ModesView::storedTemperature(const QString &mode)
{
    const auto stored = UserPreferences::shared().modeTemperatures();
    if (stored.contains(mode))
        return stored.value(mode);
    return UserPreferences::defaultModeTemperatures().value(mode, 0.5);
}

// Replaces the whole page with one made from the stored preferences and scrolled to its top. Text
// and slider positions not yet saved are lost here, so callers with a page already on screen go
// through rebuildKeepingEdits().
void ModesView::rebuild()
{
    // The control that had the focus (the Save just pressed) has it again in the new page.
    const FocusKeeper keeper(this);
    // The old page may hold the button whose click got here: detach it now, delete it later.
    for (QWidget *child : findChildren<QWidget *>(Qt::FindDirectChildrenOnly)) {
        child->setParent(nullptr);
        child->deleteLater();
    }
    // No entry may go on pointing to a control of the page being thrown away; the card builders
    // below fill the maps again under the same keys.
    modeTextViews.clear();
    modeSliders.clear();
    modeTemperatureLabels.clear();

    const qreal W = width();
    // The width the cards are laid out for. resizeEvent() and relayout() compare against it to
    // tell whether the page has to be built again.
    m_builtWidth = width();
    scrollView = new QScrollArea(this);
    AccessibleControls::scrollsItsControls(scrollView);
    scrollView->setGeometry(rect());
    scrollView->setFrameShape(QFrame::NoFrame);
    scrollView->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scrollView->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    scrollView->setWidgetResizable(false);
    scrollView->setStyleSheet(QStringLiteral("QScrollArea { background: transparent; }"));
    scrollView->viewport()->setAutoFillBackground(false);
    // Made without a parent because setWidget() takes ownership of it. The height of 1200 is
    // provisional; the final one is set once the last card has been placed.
    documentView = new FlippedView;
    documentView->setObjectName("modesDocument");
    documentView->resize(int(W), 1200);
    scrollView->setWidget(documentView);
    FlippedView *doc = documentView;

    // The column keeps 48 points on either side until it reaches 980. A page 900 wide gives a
    // column of 804 and a margin of 48, and 1200 gives 980 and 110. Below 616 the column stays at
    // 520, and the margin does not go under 24.
    const qreal cw = std::max<qreal>(520, std::min<qreal>(W - 96, 980));
    const qreal m = std::max<qreal>(24, (W - cw) / 2);

    auto *header = new QWidget(doc);
    header->setGeometry(int(m), int(documentTop), int(cw), 50);
    auto *wand = new QLabel(header);
    wand->setGeometry(0, 10, 32, 32);
    Symbols::apply(wand, QStringLiteral("wand.and.stars"), 32, DesignColors::primary());
    wand->setAccessibleDescription(QStringLiteral("Modes"));
    makePlainLabel(header, QStringLiteral("Mode Prompts"), DesignTypography::pageTitle(), DesignColors::textDark())
        ->setGeometry(42, 8, 300, 36);

    auto *explanation = makePlainLabel(doc,
                                  QStringLiteral("Customize the prompts used for each mode. Voice-request modes guide how "
                                                 "your voice is transformed into text. Rellumo modes guide real-time AI "
                                                 "assistance during calls and meetings."),
                                  DesignTypography::font(14), DesignColors::textMuted(), Qt::AlignLeft | Qt::AlignTop);
    explanation->setWordWrap(true);
    // On a narrow page the explanation takes more lines and what follows moves down by them.
    const int explanationHeight = std::max(40, explanation->heightForWidth(int(cw)));
    // The fixed positions below assume 40 points of explanation. If it needs 60, extra is 20: the
    // reset button moves from 130 to 150 and the first card from 210 to 230.
    const int extra = explanationHeight - 40;
    explanation->setGeometry(int(m), 80, int(cw), explanationHeight);

    auto *reset = new HoverButton(QStringLiteral("Reset all to defaults"), doc);
    reset->setObjectName("resetAllButton");
    reset->setGeometry(int(m), 130 + extra, 150, 30);
    reset->normalBackgroundColor = Qt::white;
    reset->hoverBackgroundColor = QColor::fromRgbF(0.96f, 0.96f, 0.96f);
    reset->pressedBackgroundColor = QColor::fromRgbF(0.93f, 0.93f, 0.93f);
    reset->hoverScale = 1.02;
    reset->pressedScale = 0.97;
    reset->layer()->setBackgroundColor(Qt::white);
    reset->layer()->setCornerRadius(10);
    reset->layer()->setBorderWidth(1);
    reset->layer()->setBorderColor(DesignColors::stroke());
    styleButtonText(reset, DesignColors::textDark(), 12 * DesignTypography::scale());
    connect(reset, &QPushButton::clicked, this, [this] { resetAllPrompts(); });

    makePlainLabel(doc, QStringLiteral("Voice-Request Modes"), DesignTypography::systemFont(18, QFont::DemiBold),
              DesignColors::textDark())
        ->setGeometry(int(m), 180 + extra, int(cw), 24);
    qreal y = 210 + extra;
    for (const ModeRow &row : voiceModes()) {
        buildVoiceModeCard(row, m, y, cw, 220);
        y += 235;
    }
    y += 20;
    makePlainLabel(doc, QStringLiteral("Rellumo Modes"), DesignTypography::systemFont(18, QFont::DemiBold),
              DesignColors::textDark())
        ->setGeometry(int(m), int(y), int(cw), 24);
    y += 30;
    qreal lastY = y;
    for (const ModeRow &row : rellumoModes()) {
        buildRellumoModeCard(row, m, y, cw, 180);
        lastY = y;
        y += 195;
    }
    // The last card's top plus its step of 195 and 30 points of space. With extra at 0, eight
    // voice cards 235 apart end at 2090, the Rellumo cards start at 2140 and 2335, and the
    // document is 2560 high.
    doc->resize(int(W), int(lastY + 195 + 30));
    scrollView->verticalScrollBar()->setValue(0);
    // Tests still under way keep showing on their new buttons.
    for (const QString &mode : std::as_const(m_runningTests))
        if (auto *button = findChild<QPushButton *>(testPrefix + mode))
            showTestRunning(button);
    // A child made after its parent was shown stays hidden until it is shown itself.
    scrollView->show();
}

void ModesView::relayout()
{
    // Cleared before the early return, so that a later resize can queue another call. The width
    // may meanwhile be back at the one the cards were built for, and then nothing needs doing.
    m_relayoutQueued = false;
    if (width() == m_builtWidth)
        return;
    // The editor being typed in gets the focus and its cursor back in the new cards.
    QString focusedKey;
    int cursorPosition = 0;
    for (auto it = modeTextViews.cbegin(); it != modeTextViews.cend(); ++it) {
        if (it.value() && it.value()->hasFocus()) {
            focusedKey = it.key();
            cursorPosition = it.value()->textCursor().position();
        }
    }
    const int scrolled = scrollView ? scrollView->verticalScrollBar()->value() : 0;
    // pendingEdits() reads the old editors and sliders and is evaluated before the rebuild
    // replaces them. The scroll position is restored after it, since rebuild() goes to the top.
    rebuildKeepingEdits(pendingEdits());
    scrollView->verticalScrollBar()->setValue(scrolled);
    if (QPlainTextEdit *editor = modeTextViews.value(focusedKey)) {
        QTextCursor cursor = editor->textCursor();
        // characterCount() includes the closing paragraph separator, so the last valid cursor
        // position is one less; an empty editor gives 0.
        cursor.setPosition(std::min<int>(cursorPosition, editor->document()->characterCount() - 1));
        editor->setTextCursor(cursor);
        editor->setFocus();
    }
}

void ModesView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    if (scrollView)
        scrollView->setGeometry(rect());
    // The document follows the width at once and keeps its height, while the cards on it stay as
    // they are until relayout() runs.
    if (documentView)
        documentView->resize(width(), documentView->height());
    // The cards were built for another width: build them again once the resizing has settled.
    if (scrollView && width() != m_builtWidth && !m_relayoutQueued) {
        // One queued call serves all resize events that arrive before it runs, as relayout() reads
        // the width only then. Dragging a window edge thus does not build the page for every step.
        m_relayoutQueued = true;
        QMetaObject::invokeMethod(this, &ModesView::relayout, Qt::QueuedConnection);
    }
}

// Makes the parts both kinds of card share. Positions inside a card count from its bottom edge,
// and flipFrame() converts them using the card's height h; this is why h is handed on to every
// helper that places something on the card.
HoverCardView *ModesView::buildCardShell(const ModeRow &row, qreal x, qreal y, qreal w, qreal h)
{
    auto *card = new HoverCardView(documentView);
    card->setObjectName(QStringLiteral("card_") + row.id);
    card->setGeometry(int(x), int(y), int(w), int(h));
    card->setNormalBackgroundColor(Qt::white);
    card->hoverBackgroundColor = QColor::fromRgbF(0.99f, 0.99f, 0.99f);
    card->setCornerRadius(12);
    card->enableHoverLift = true;
    card->layer()->setBackgroundColor(Qt::white);
    card->layer()->setShadowColor(Qt::black);
    card->layer()->setShadowOpacity(0.06);
    card->layer()->setShadowOffset(flipOffset(QPointF(0, -2)));
    card->layer()->setShadowRadius(8);

    auto *badge = new QWidget(card);
    badge->setGeometry(flipFrame(15, h - 42, 32, 32, h));
    Layer *badgeLayer = Layer::ensure(badge);
    badgeLayer->setBackgroundColor(paleAccent(0.4));
    badgeLayer->setCornerRadius(8);
    auto *icon = new QLabel(badge);
    icon->setGeometry(6, 6, 20, 20);
    Symbols::apply(icon, row.icon, 20, DesignColors::primary());
    icon->setAccessibleDescription(row.name);

    makePlainLabel(card, row.name, DesignTypography::systemFont(17, QFont::DemiBold), DesignColors::textDark())
        ->setGeometry(flipFrame(55, h - 38, 200, 24, h));
    makePlainLabel(card, row.desc, DesignTypography::systemFont(12), DesignColors::textMuted())
        ->setGeometry(flipFrame(55, h - 56, w - 170, 16, h));
    card->show();
    return card;
}

HoverCardView *ModesView::buildVoiceModeCard(const ModeRow &row, qreal x, qreal y, qreal w, qreal h)
{
    HoverCardView *card = buildCardShell(row, x, y, w, h);
    if (UserPreferences::shared().hasCustomPrompt(row.id) || UserPreferences::shared().hasCustomTemperature(row.id))
        addCustomBadge(card, w, h);
    // With a card height of 220 the editor has 220 - 175 = 45 points, from 95 up to 140. That puts
    // it between the PROMPT caption at 145 and the CREATIVITY caption at 80.
    addPromptSection(card, row.id, row.name, w, h, 95, h - 175, false);
    makePlainLabel(card, QStringLiteral("CREATIVITY"), DesignTypography::systemFont(10, QFont::DemiBold),
              DesignColors::textMuted())
        ->setGeometry(flipFrame(15, 80, 100, 14, h));

    auto *slider = new QSlider(Qt::Horizontal, card);
    slider->setObjectName(row.id);
    // The slider and its value stop short of the Test and Save buttons instead of running under them.
    slider->setGeometry(flipFrame(15, 55, w - 240, 20, h));
    slider->setRange(0, sliderSteps);
    slider->setTracking(true);
    // Rounds to the nearest slider step. pendingEdits() repeats this very expression, and the two
    // must stay alike, or an untouched slider would count as edited. The value is set before the
    // signal is connected, so filling the card does not run the handler.
    slider->setValue(int(std::lround(std::clamp(storedTemperature(row.id), 0.0, 1.0) * sliderSteps)));
    slider->setAccessibleName(row.name + QStringLiteral(" creativity"));
    modeSliders.insert(row.id, slider);

    auto *value = makePlainLabel(card, QString::asprintf("%.1f", sliderValue(slider)),
                            DesignTypography::monospacedSystemFont(12, QFont::Medium), DesignColors::primary(),
                            Qt::AlignCenter);
    value->setObjectName(QStringLiteral("temperature_") + row.id);
    value->setGeometry(flipFrame(w - 215, 55, 35, 20, h));
    modeTemperatureLabels.insert(row.id, value);
    connect(slider, &QSlider::valueChanged, this, [this, slider] { temperatureSliderChanged(slider); });

    // The ends of the slider's scale: each as wide as its letters' ink needs (a glyph may reach past
    // its advance, and the advance grows at a larger scale), kept at its end of the slider.
    auto *precise = makePlainLabel(card, QStringLiteral("Precise"), DesignTypography::systemFont(9),
                                   DesignColors::textMuted());
    auto *creative = makePlainLabel(card, QStringLiteral("Creative"), DesignTypography::systemFont(9),
                                    DesignColors::textMuted(), Qt::AlignRight | Qt::AlignVCenter);
    precise->setGeometry(flipFrame(15, 41, scaleLabelWidth(precise), 12, h));
    const int creativeWidth = scaleLabelWidth(creative);
    // The slider starts at 15 and is w - 240 wide, so it ends at w - 225. Subtracting the label's
    // own width from that makes both end at the same place, however wide the text turns out.
    creative->setGeometry(flipFrame(w - 225 - creativeWidth, 41, creativeWidth, 12, h));

    // Made in the order they read, Test left of Save, which is the order Tab takes.
    addTestButton(card, row.id, row.name, w - 135, 50, h);
    addSaveButton(card, row.id, row.name, w - 65, 50, h);
    return card;
}

HoverCardView *ModesView::buildRellumoModeCard(const ModeRow &row, qreal x, qreal y, qreal w, qreal h)
{
    HoverCardView *card = buildCardShell(row, x, y, w, h);
    const auto stored = UserPreferences::shared().rellumoPrompts();
    const auto defaults = UserPreferences::defaultRellumoPrompts();
    // An entry present on one side only counts as custom, which comparing the values alone would
    // miss if its text is empty, as value() also gives an empty text for a missing key. A stored
    // text equal to the default shows no badge.
    const bool custom = stored.contains(row.id) != defaults.contains(row.id)
        || stored.value(row.id) != defaults.value(row.id);
    if (custom)
        addCustomBadge(card, w, h);
    // Without a slider row the editor starts lower and gets more room: a card 180 high gives it
    // 180 - 95 = 85 points, from 20 up to 105.
    addPromptSection(card, row.id, row.name, w, h, 20, h - 95, true);
    addSaveButton(card, rellumoPrefix + row.id, row.name, w - 65, 5, h);
    return card;
}

void ModesView::addPromptSection(QWidget *card, const QString &id, const QString &modeName, qreal w, qreal h,
                                 qreal promptY, qreal promptHeight, bool isRellumo)
{
    makePlainLabel(card, QStringLiteral("PROMPT"), DesignTypography::systemFont(10, QFont::DemiBold), DesignColors::textMuted())
        ->setGeometry(flipFrame(15, h - 75, 100, 14, h));
    const QString key = isRellumo ? rellumoPrefix + id : id;
    // A field of the form: Tab moves on to the sliders and buttons after it.
    auto *editor = new PromptField(modeName + QStringLiteral(" prompt"), card);
    editor->setObjectName(QStringLiteral("prompt_") + key);
    editor->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    editor->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    editor->setFont(DesignTypography::monospacedSystemFont(12));
    editor->setStyleSheet(QStringLiteral("QPlainTextEdit { color: %1; background: %2; border: %3px solid %4; "
                                         "border-radius: 8px; padding: %5px 10px; }")
                              .arg(DesignColors::textDark().name(), DesignColors::bgCard().name())
                              .arg(kEditorBorder)
                              .arg(DesignColors::border().name(QColor::HexArgb))
                              .arg(kEditorPadding));
    editor->document()->setDocumentMargin(0);
    // The box keeps its top and holds whole lines: the line that would show cut under them scrolls.
    const QRect frame = flipFrame(15, promptY, w - 30, promptHeight, h);
    editor->setGeometry(frame.x(), frame.y(), frame.width(), DesignTypography::wholeLinesHeight(editor->font(), 2 * (kEditorBorder + kEditorPadding), frame.height()));
    editor->setPlainText(storedPrompt(key));
    // The key equals the object name of this card's Save button, which is how saveModePrompt()
    // finds the text to store.
    modeTextViews.insert(key, editor);
}

void ModesView::addSaveButton(QWidget *card, const QString &id, const QString &modeName, qreal x, qreal y, qreal h)
{
    auto *button = new QPushButton(QStringLiteral("Save"), card);
    // Every card has its Save: read with its mode.
    button->setAccessibleName(QStringLiteral("Save ") + modeName);
    // Must be the full key of the card's editor, prefix included, because saveModePrompt() knows
    // the mode by this name alone.
    button->setObjectName(id);
    button->setGeometry(flipFrame(x, y, 50, 28, h));
    button->setCursor(Qt::PointingHandCursor);
    Layer *layer = Layer::ensure(button);
    layer->setBackgroundColor(DesignColors::primary());
    layer->setCornerRadius(6);
    styleButtonText(button, Qt::white, 12);
    connect(button, &QPushButton::clicked, this, [this, button] { saveModePrompt(button); });
}

void ModesView::addTestButton(QWidget *card, const QString &id, const QString &modeName, qreal x, qreal y, qreal h)
{
    auto *button = new QPushButton(QStringLiteral("▶ Test"), card);
    // Read with its mode, also while its text shows the test under way.
    button->setAccessibleName(QStringLiteral("Test ") + modeName);
    button->setObjectName(testPrefix + id);
    button->setGeometry(flipFrame(x, y, 60, 28, h));
    button->setCursor(Qt::PointingHandCursor);
    Layer *layer = Layer::ensure(button);
    layer->setBackgroundColor(withAlpha(DesignColors::blue(), 0.1));
    layer->setCornerRadius(6);
    styleButtonText(button, DesignColors::blue(), 11);
    connect(button, &QPushButton::clicked, this, [this, button] { testModePrompt(button); });
}

void ModesView::addCustomBadge(QWidget *card, qreal w, qreal h)
{
    auto *badge = makePlainLabel(card, QStringLiteral("Custom"), DesignTypography::systemFont(10, QFont::DemiBold),
                            DesignColors::primary(), Qt::AlignCenter);
    badge->setObjectName("customBadge");
    badge->setGeometry(flipFrame(w - 70, h - 38, 55, 20, h));
    Layer *layer = Layer::ensure(badge);
    layer->setBackgroundColor(paleAccent(0.5));
    layer->setCornerRadius(8);
}

// The slider's object name is its mode id, which is also the key of its value label. It runs for
// the user's moves and when rebuildKeepingEdits() restores a position, so the label follows in
// both cases.
void ModesView::temperatureSliderChanged(QSlider *slider)
{
    const QString id = slider->objectName();
    if (QLabel *label = modeTemperatureLabels.value(id))
        label->setText(QString::asprintf("%.1f", sliderValue(slider)));
}

// An edit is whatever differs from the stored or default value at the time of the call. It
// therefore has to be called while the cards still exist and before the preferences change.
// Sliders are compared by step, so a stored value lying between two steps does not look like an
// edit.
ModesView::PendingEdits ModesView::pendingEdits() const
{
    PendingEdits edits;
    for (auto it = modeTextViews.cbegin(); it != modeTextViews.cend(); ++it)
        if (it.value() && it.value()->toPlainText() != storedPrompt(it.key()))
            edits.texts.insert(it.key(), it.value()->toPlainText());
    for (auto it = modeSliders.cbegin(); it != modeSliders.cend(); ++it)
        if (it.value()
            && it.value()->value() != int(std::lround(std::clamp(storedTemperature(it.key()), 0.0, 1.0) * sliderSteps)))
            edits.sliders.insert(it.key(), it.value()->value());
    return edits;
}

// Takes edits collected earlier, since by now it would be too late to read them from the cards. An
// edit whose key has no control on the new page is dropped.
void ModesView::rebuildKeepingEdits(const PendingEdits &edits)
{
    rebuild();
    for (auto it = edits.texts.cbegin(); it != edits.texts.cend(); ++it)
        if (QPlainTextEdit *editor = modeTextViews.value(it.key()))
            editor->setPlainText(it.value());
    for (auto it = edits.sliders.cbegin(); it != edits.sliders.cend(); ++it)
        if (QSlider *slider = modeSliders.value(it.key()))
            slider->setValue(it.value());
}

void ModesView::saveModePrompt(QAbstractButton *sender)
{
    const QString key = sender ? sender->objectName() : QString();
    if (key.isEmpty() || !modeTextViews.value(key))
        return;
    // Whitespace at both ends is not stored. An emptied editor is passed on as an empty text, not
    // as the removal of the entry.
    const QString text = modeTextViews.value(key)->toPlainText().trimmed();
    // What the other cards hold unsaved, taken before anything is stored.
    PendingEdits edits = pendingEdits();
    // The saved card has to show what was stored. Left among the edits, a text typed as "  hello "
    // would be put back with its spaces over the stored "hello".
    edits.texts.remove(key);
    edits.sliders.remove(key);
    UserPreferences &prefs = UserPreferences::shared();
    if (key.startsWith(rellumoPrefix)) {
        auto prompts = prefs.rellumoPrompts();
        prompts.insert(key.mid(rellumoPrefix.size()), text);
        prefs.setRellumoPrompts(prompts);
    } else {
        auto prompts = prefs.customPrompts();
        prompts.insert(key, text);
        prefs.setCustomPrompts(prompts);
        // One Save stores prompt and temperature together, even if only one of them was changed. A
        // Rellumo card has no slider and takes the other branch.
        if (QSlider *slider = modeSliders.value(key)) {
            auto temperatures = prefs.modeTemperatures();
            temperatures.insert(key, sliderValue(slider));
            prefs.setModeTemperatures(temperatures);
        }
    }
    Logger::shared().log(QStringLiteral("Modes"), LogLevel::debug, QStringLiteral("Mode prompts saved locally"));
    // The page is built anew first: a build that holds the main loop for a while must not eat
    // into the toast's time on screen.
    rebuildKeepingEdits(edits);
    showToast(keyWithoutPrefix(key) + QStringLiteral(" saved!"));
}

void ModesView::resetAllPrompts()
{
    AlertRequest alert;
    alert.style = AlertRequest::Style::warning;
    alert.title = QStringLiteral("Reset All Settings?");
    alert.text = QStringLiteral("This will reset all mode prompts and creativity levels to their default values. "
                                "This cannot be undone.");
    alert.buttons = {QStringLiteral("Reset All"), QStringLiteral("Cancel")};
    // The result is the index of the pressed button, so only 0, Reset All, goes on.
    if (Alerts::shared().runModal(alert) != 0)
        return;
    // Collected while the preferences still match what the cards were filled from. After the
    // removal every customised card would differ from its default, count as unsaved and get its
    // old text back.
    const PendingEdits edits = pendingEdits();
    UserDefaults::standard().removeObject(UserPreferences::customPromptsKey);
    UserDefaults::standard().removeObject(UserPreferences::modeTemperaturesKey);
    rebuildKeepingEdits(edits);
}

void ModesView::showToast(const QString &message)
{
    // The toast belongs to the window, not to the page, because rebuild() removes all direct
    // children of the page. If the page is itself the window there is no such host and no toast is
    // shown.
    QWidget *host = window();
    if (!host || host == this)
        return;
    auto *pill = new ToastPill(host);
    pill->setObjectName("toast");
    pill->setAttribute(Qt::WA_TransparentForMouseEvents);
    auto *check = new QLabel(pill);
    check->setGeometry(15, 10, 20, 20);
    Symbols::apply(check, QStringLiteral("checkmark.circle.fill"), 20, Qt::white);
    check->setAccessibleDescription(QStringLiteral("Saved"));
    auto *text = makePlainLabel(pill, message, DesignTypography::systemFont(13, QFont::Medium), Qt::white);
    text->setObjectName("toastText");
    text->setGeometry(40, 10, 150, 20);
    pill->setGeometry(flipFrame((host->width() - 200) / 2.0, 20, 200, 40, host->height()));

    auto *fade = new QGraphicsOpacityEffect(pill);
    fade->setOpacity(0);
    pill->setGraphicsEffect(fade);
    pill->show();
    pill->raise();
    auto *in = new QPropertyAnimation(fade, "opacity", pill);
    // No start value is given, so the animation begins at the current opacity of 0. Fading in
    // takes 0.3 s, the wait 1.5 s and fading out 0.3 s, about 2.1 s in all.
    in->setDuration(300);
    in->setEndValue(1.0);
    QPointer<QWidget> guard(pill);
    // Its 1.5 s count from when it is fully shown: a main loop held up meanwhile (the page's build,
    // a busy machine) would otherwise spend them before the toast was ever seen.
    QObject::connect(in, &QPropertyAnimation::finished, pill, [guard, fade] {
        // The scheduled call is not tied to the pill's lifetime, and the window may close during
        // the wait. The effect belongs to the pill, so checking the guard covers both pointers.
        Scheduler::shared().after(1.5, [guard, fade] {
            if (!guard)
                return;
            auto *out = new QPropertyAnimation(fade, "opacity", guard);
            out->setDuration(300);
            out->setEndValue(0.0);
            QObject::connect(out, &QPropertyAnimation::finished, guard, &QObject::deleteLater);
            out->start(QAbstractAnimation::DeleteWhenStopped);
        });
    });
    in->start(QAbstractAnimation::DeleteWhenStopped);
}

void ModesView::testModePrompt(QAbstractButton *sender)
{
    const QString identifier = sender ? sender->objectName() : QString();
    if (!identifier.startsWith(testPrefix))
        return;
    const QString mode = identifier.mid(testPrefix.size());
    const QString input = testInput(mode);
    // Recorded by mode and not by button, so that a page built while the test runs can show its
    // new button as busy too.
    m_runningTests.insert(mode);
    showTestRunning(sender);

    NetworkRequest request(Config::join(Config::agentURL(), QStringLiteral("/process")), "POST", testTimeout);
    request.setHeader("Content-Type", "application/json");
    request.body = QJsonDocument(testRequestBody(mode, input)).toJson(QJsonDocument::Compact);
    request.maxReplyBytes = 1024 * 1024;
    QPointer<QAbstractButton> button(sender);
    QPointer<ModesView> self(this);
    NetworkSession::shared().send(request, [self, button, mode, input](const NetworkResult &result) {
        // The widgets may only be touched on the main thread, so the reply is carried over there
        // and the guarded page pointer is checked only then. The result is captured by value
        // because the reference is good only during the callback.
        Dispatch::main([self, button, mode, input, result] {
            if (self)
                self->finishModeTest(button, mode, input, result);
        });
    });
}

void ModesView::showTestRunning(QAbstractButton *button)
{
    // A disabled button takes no clicks, which keeps a mode to one test at a time.
    button->setEnabled(false);
    button->setText(QStringLiteral("⏳..."));
    if (auto *push = qobject_cast<QPushButton *>(button))
        styleButtonText(push, DesignColors::textMuted(), 11);
}

void ModesView::finishModeTest(QPointer<QAbstractButton> button, const QString &mode, const QString &input,
                               const NetworkResult &result)
{
    // Removed before the alert opens, so that a page built from here on shows an ordinary Test
    // button again.
    m_runningTests.remove(mode);
    // The page may have been built anew since the test began: its button now is another one.
    if (!button)
        button = findChild<QPushButton *>(testPrefix + mode);
    if (button) {
        button->setEnabled(true);
        button->setText(QStringLiteral("▶ Test"));
        if (auto *push = qobject_cast<QPushButton *>(button.data()))
            styleButtonText(push, DesignColors::blue(), 11);
    }
    const std::optional<QString> output = testOutput(result.response.body);
    const bool httpFailure = result.error && result.error->isHttpStatus();
    // Both conditions are needed: an error reply may also carry a transcript in its body, and that
    // must be reported as a failure.
    if (output && !result.error) {
        AlertRequest alert;
        alert.title = QStringLiteral("Mode: ") + mode;
        alert.text = QStringLiteral("Input: ") + input + QStringLiteral("\n\nOutput:\n") + output->left(alertOutputLimit);
        alert.buttons = {QStringLiteral("OK"), QStringLiteral("Copy Output")};
        if (Alerts::shared().runModal(alert) == 1) {
            // Copies the whole output, although the alert shows no more than its first
            // alertOutputLimit characters.
            Clipboard::copy(*output);
        }
        return;
    }
    AlertRequest failure;
    failure.style = AlertRequest::Style::warning;
    failure.title = QStringLiteral("Test Failed");
    // An HTTP failure shows the status and, if the reply has one, its error text: status 500 with
    // the error "busy" reads "HTTP 500: busy". Other errors show their own description. The last
    // case is a reply that arrived without an error but holds neither of the expected texts.
    if (httpFailure) {
        failure.text = QStringLiteral("HTTP ") + QString::number(result.error->statusCode);
        const QJsonValue error = result.jsonObject().value("error");
        if (error.isString() && !error.toString().isEmpty())
            failure.text += QStringLiteral(": ") + error.toString();
    } else if (result.error) {
        failure.text = result.error->description;
    } else {
        failure.text = QStringLiteral("No response from server");
    }
    Alerts::shared().runModal(failure);
}
