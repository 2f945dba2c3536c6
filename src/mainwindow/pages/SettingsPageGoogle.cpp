// The Settings page's Google account card, its service rows, the scope sheet and the operations.
#include "mainwindow/pages/SettingsPage.h"

#include "accounts/GoogleAuthService.h"
#include "core/Config.h"
#include "core/Dispatch.h"
#include "core/NetworkError.h"
#include "core/Scheduler.h"
#include "design/DesignColors.h"
#include "design/DesignTypography.h"
#include "design/ElidingLabel.h"
#include "design/Geometry.h"
#include "design/HoverButton.h"
#include "design/Layer.h"
#include "design/Symbols.h"
#include "mainwindow/PageContext.h"
#include "platform/Alerts.h"
#include "research/SpinnerView.h"

#include <QCheckBox>
#include <QLabel>

#include <cstdio>

namespace {
// The flush after each line makes it appear at once even when stdout is a pipe or a file, where it
// would otherwise wait in a buffer.
void printLine(const QString &line)
{
    std::fputs((line + QLatin1Char('\n')).toUtf8().constData(), stdout);
    std::fflush(stdout);
}

// Writes a colour for use inside a style sheet: red, green and blue as 0 to 255, alpha as a
// fraction from 0 to 1. White gives "rgba(255, 255, 255, 1)".
QString css(const QColor &c)
{
    return QStringLiteral("rgba(%1, %2, %3, %4)").arg(c.red()).arg(c.green()).arg(c.blue()).arg(c.alphaF());
}

// Moves each colour channel the given fraction of the way from one colour to the other, and keeps
// the alpha of the first. A grey of 0.65 blended 0.15 towards white gives 0.65 + 0.35 * 0.15 =
// 0.7025; blended 0.2 towards black it gives 0.52.
QColor blend(const QColor &from, const QColor &to, qreal fraction)
{
    return QColor::fromRgbF(float(from.redF() + (to.redF() - from.redF()) * fraction),
        float(from.greenF() + (to.greenF() - from.greenF()) * fraction),
        float(from.blueF() + (to.blueF() - from.blueF()) * fraction), float(from.alphaF()));
}

QLabel *label(const QString &text, const QFont &font, const QColor &colour, QWidget *parent)
{
    auto *l = new QLabel(text, parent);
    // Without this QLabel guesses the format, and a text that looks like markup, such as an
    // account address or a service name with tags in it, would not be shown as written.
    l->setTextFormat(Qt::PlainText);
    l->setFont(font);
    l->setStyleSheet("color: " + css(colour) + "; background: transparent;");
    return l;
}

const QColor kGoogleBlue = QColor::fromRgbF(0.26f, 0.52f, 0.96f);
} // namespace

// Looked up by the short id of a service, not by the scope string that the check boxes carry. An
// id without an entry gets the link symbol, so a new service still shows an icon.
QString SettingsPage::getScopeSymbol(const QString &id)
{
    static const QHash<QString, QString> symbols{{"calendar", "calendar"}, {"gmail", "envelope.fill"},
        {"youtube", "play.rectangle.fill"}, {"drive", "folder.fill"}, {"contacts", "person.2.fill"}};
    return symbols.value(id, QStringLiteral("link"));
}

// Uses the same ids as getScopeSymbol; an id without an entry falls back to the primary colour. A
// new service needs an entry in both tables to get its own look.
QColor SettingsPage::getScopeColor(const QString &id)
{
    static const QHash<QString, QColor> colours{{"calendar", QColor::fromRgbF(0.26f, 0.52f, 0.96f)},
        {"gmail", QColor::fromRgbF(0.91f, 0.27f, 0.27f)}, {"youtube", QColor::fromRgbF(1.0f, 0.0f, 0.0f)},
        {"drive", QColor::fromRgbF(0.13f, 0.59f, 0.95f)}, {"contacts", QColor::fromRgbF(0.13f, 0.59f, 0.45f)}};
    return colours.value(id, DesignColors::primary());
}

// Builds the card as a snapshot of two things: the link, which sets the height, the colours and
// the service rows, and googleAuthOperation, which sets the waiting texts, the spinner and whether
// the button works. A later change of either shows only after another build. Returns the y at
// which the next section starts.
qreal SettingsPage::addSettingsGoogleAccountSection(qreal y, qreal w)
{
    auto *head = label(QStringLiteral("GOOGLE ACCOUNT"), DesignTypography::systemFont(11, QFont::Bold),
        DesignColors::textMuted(), settingsScrollContainer);
    head->setObjectName(QStringLiteral("sectionHead"));
    head->setGeometry(30, int(y), 200, 16);

    const auto account = GoogleAuthService::shared().linkedAccount();
    const bool linked = account.has_value();
    const qreal h = linked ? linkedGoogleCardHeight : unlinkedGoogleCardHeight;
    auto *card = new QWidget(settingsScrollContainer);
    card->setObjectName(QStringLiteral("googleAccountCard"));
    card->setGeometry(30, int(y + 25), int(w), int(h));
    Layer *cardLayer = Layer::ensure(card);
    cardLayer->setBackgroundColor(Qt::white);
    cardLayer->setCornerRadius(12);
    cardLayer->setBorderWidth(1);
    cardLayer->setBorderColor(DesignColors::stroke());
    // The outlets are pointed at the newest widgets on each build; as QPointers they become null
    // when those widgets are destroyed.
    googleAccountCard = card;

    auto *badge = new QWidget(card);
    badge->setObjectName(QStringLiteral("googleBadge"));
    // The y values given to flipFrame in this card count from the bottom edge of the parent, whose
    // height is the last argument. That is why they are written as h minus something: the header
    // keeps its place at the top in both card heights.
    badge->setGeometry(flipFrame(16, h - 52, 36, 36, h));
    Layer *badgeLayer = Layer::ensure(badge);
    badgeLayer->setBackgroundColor(linked ? kGoogleBlue : DesignColors::bgSoft());
    badgeLayer->setCornerRadius(18);
    auto *letter = label(QStringLiteral("G"), DesignTypography::systemFont(18, QFont::Bold),
        linked ? QColor(Qt::white) : DesignColors::textMuted(), badge);
    letter->setAlignment(Qt::AlignCenter);
    // The parent here is the badge, so the height passed is its 36 and not the card's.
    letter->setGeometry(flipFrame(0, 8, 36, 22, 36));

    QString first, second, title;
    // A running operation takes precedence over the link for the texts. While disconnecting, an
    // account that is still linked therefore keeps its tall card and its rows under the waiting
    // message.
    switch (googleAuthOperation) {
    case GoogleAuthOperation::connecting:
        first = QStringLiteral("Connecting to Google…");
        second = QStringLiteral("A sign-in window should open. If it doesn’t, try again.");
        title = QStringLiteral("Please wait");
        break;
    case GoogleAuthOperation::disconnecting:
        first = QStringLiteral("Disconnecting…");
        second = QStringLiteral("Cleaning up account access…");
        title = QStringLiteral("Please wait");
        break;
    case GoogleAuthOperation::none:
        first = linked ? QStringLiteral("Google Connected") : QStringLiteral("Connect Google");
        // The account may be read only when linked is true; otherwise the optional is empty.
        second = linked ? account->email : QStringLiteral("Calendar, Gmail & more");
        title = linked ? QStringLiteral("Disconnect") : QStringLiteral("Connect");
        break;
    }
    googleAccountStatusLabel = label(first, DesignTypography::systemFont(15, QFont::DemiBold), DesignColors::textDark(), card);
    googleAccountStatusLabel->setObjectName(QStringLiteral("googleAccountStatusLabel"));
    googleAccountStatusLabel->setGeometry(flipFrame(62, h - 38, 220, 20, h));
    QLabel *email = nullptr;
    if (googleAuthOperation == GoogleAuthOperation::none) {
        // An address too long for the line ends in "…".
        auto *line = new ElidingLabel(card);
        line->setText(second);
        line->setFont(DesignTypography::systemFont(13));
        line->setGeometry(flipFrame(62, h - 58, 250, 18, h));
        email = line;
    } else {
        // The waiting hint takes two lines below the title rather than being cut.
        email = label(second, DesignTypography::systemFont(12), DesignColors::textMuted(), card);
        email->setWordWrap(true);
        email->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        // The hint's top edge is at h - 74 + 34 = h - 40, just under the title, whose lower edge
        // is at h - 38.
        email->setGeometry(flipFrame(62, h - 74, 250, 34, h));
    }
    email->setStyleSheet("color: " + css(DesignColors::textMuted()) + "; background: transparent;");
    email->setObjectName(QStringLiteral("googleAccountEmailLabel"));
    googleAccountEmailLabel = email;

    // Grey marks the button that disconnects, the primary colour the one that connects. The hover
    // and pressed shades are derived from it, so only this line needs to change for another
    // colour.
    const QColor colour = linked ? QColor::fromRgbF(0.65f, 0.65f, 0.65f) : DesignColors::primary();
    auto *b = new HoverButton(card);
    b->setObjectName(QStringLiteral("googleAccountButton"));
    b->setFlat(true);
    b->normalBackgroundColor = colour;
    b->hoverBackgroundColor = blend(colour, Qt::white, 0.15);
    b->pressedBackgroundColor = blend(colour, Qt::black, 0.2);
    b->hoverScale = 1.02;
    b->pressedScale = 0.97;
    b->layer()->setBackgroundColor(colour);
    b->layer()->setCornerRadius(8);
    b->setText(title);
    b->setFont(DesignTypography::systemFont(13, QFont::DemiBold));
    b->setStyleSheet(QStringLiteral("QPushButton { border: none; background: transparent; color: white; }"));
    b->setGeometry(flipFrame(w - 105, h - 52, 90, 34, h));
    // Blocks a second click while an operation runs; googleAccountButtonClicked checks the same
    // state again.
    b->setEnabled(googleAuthOperation == GoogleAuthOperation::none);
    connect(b, &QPushButton::clicked, this, &SettingsPage::googleAccountButtonClicked);
    googleAccountButton = b;

    if (googleAuthOperation != GoogleAuthOperation::none) {
        auto *spinner = new SpinnerView(card);
        spinner->setObjectName(QStringLiteral("googleSpinner"));
        // Fits between the text and the button. With a width of 460 the text ends at 312, the
        // spinner covers 320 to 338 and the button starts at 355.
        spinner->setGeometry(flipFrame(w - 140, h - 46, 18, 18, h));
        spinner->startAnimation();
    }
    if (linked)
        addGoogleScopeOptions(card, h - 80, w);
    // Adds the 25 for the heading, the card and a gap of 15. From y = 100 the next section starts
    // at 390 with a linked card and at 220 with an unlinked one.
    return y + 25 + h + 15;
}

// Adds one row for each configured service below startY, which counts from the card's bottom edge
// like the frames of the header.
void SettingsPage::addGoogleScopeOptions(QWidget *card, qreal startY, qreal w)
{
    // Read back from the widget, so the card must have its geometry before this is called.
    const qreal h = card->height();
    auto *divider = new QWidget(card);
    divider->setObjectName(QStringLiteral("googleDivider"));
    divider->setGeometry(flipFrame(16, startY + 8, w - 32, 1, h));
    Layer::ensure(divider)->setBackgroundColor(DesignColors::stroke());
    label(QStringLiteral("Connected Services"), DesignTypography::systemFont(12, QFont::DemiBold), DesignColors::textDark(), card)
        ->setGeometry(flipFrame(16, startY - 14, 200, 16, h));

    const auto account = GoogleAuthService::shared().linkedAccount();
    const QStringList enabled = account ? account->enabledScopes : QStringList();
    const QList<GoogleScope> &scopes = Config::googleScopes();
    for (int i = 0; i < scopes.size(); ++i) {
        const GoogleScope &scope = scopes.at(i);
        const bool on = enabled.contains(scope.scope);
        auto *row = new QWidget(card);
        row->setObjectName(QStringLiteral("googleScopeRow"));
        // Rows go down in steps of 30. With a card of 250, startY is 170 and the rows lie at 130,
        // 100, 70, 40 and 10; a sixth would fall at -20, outside the card, so more services need a
        // larger linkedGoogleCardHeight.
        row->setGeometry(flipFrame(16, startY - 40 - 30 * i, w - 32, 28, h));
        auto *check = new QCheckBox(row);
        check->setObjectName(QStringLiteral("googleScopeCheckbox"));
        // googleScopeToggled reads the scope back from this property and ignores a box without it.
        check->setProperty("scopeIdentifier", scope.scope);
        check->setChecked(on);
        check->setGeometry(flipFrame(0, 3, 22, 22, 28));
        // Listens to clicked, which setChecked does not emit. Setting the box from code, as above
        // or when a failed update is undone, therefore sends no request. The connection ends with
        // the box, so the captured pointer is not used after it is gone.
        connect(check, &QCheckBox::clicked, this, [this, check] { googleScopeToggled(check); });
        // Keyed by the scope string, so a rebuild replaces the entry of the earlier box.
        googleScopeCheckboxes.insert(scope.scope, check);
        auto *icon = new QLabel(row);
        icon->setObjectName(QStringLiteral("googleScopeSymbol"));
        Symbols::apply(icon, getScopeSymbol(scope.id), 20, on ? getScopeColor(scope.id) : DesignColors::textMuted());
        icon->setAccessibleDescription(scope.name);
        icon->setGeometry(flipFrame(28, 4, 20, 20, 28));
        label(scope.name, DesignTypography::systemFont(13, QFont::Medium), DesignColors::textDark(), row)
            ->setGeometry(flipFrame(54, 5, 80, 18, 28));
        auto *description = new ElidingLabel(row);
        description->setText(scope.description);
        description->setFont(DesignTypography::systemFont(11));
        description->setStyleSheet("color: " + css(DesignColors::textMuted()) + "; background: transparent;");
        // Starts at 140 and leaves 18 free at the right end of the row: with a width of 460 it is
        // 270 wide and ends at 410 of 428.
        description->setGeometry(flipFrame(140, 5, w - 190, 16, 28));
    }
}

// Connects or disconnects depending on the link at the moment of the click, not on the text the
// button was built with. Connecting goes on in the scope sheet; disconnecting asks first.
void SettingsPage::googleAccountButtonClicked()
{
    if (googleAuthOperation != GoogleAuthOperation::none)
        return;
    if (!GoogleAuthService::shared().linkedAccount()) {
        showGoogleScopeSelectionSheet();
        return;
    }
    AlertRequest alert;
    alert.title = QStringLiteral("Disconnect Google Account?");
    alert.text = QStringLiteral("This will remove access to Calendar, Gmail, and other Google services.");
    alert.buttons = {QStringLiteral("Disconnect"), QStringLiteral("Cancel")};
    alert.style = AlertRequest::Style::warning;
    // The result is the index of the chosen button; only 0, Disconnect, goes on.
    if (Alerts::shared().runModal(alert) != 0)
        return;
    // Must be set before the rebuild, which reads it to show the waiting texts and to disable the
    // button.
    googleAuthOperation = GoogleAuthOperation::disconnecting;
    if (isShown())
        setupSettingsView();
    // The page may be destroyed before the service answers, so the callbacks hold a pointer that
    // turns null instead of this.
    QPointer<SettingsPage> self(this);
    GoogleAuthService::shared().signOut([self](const std::optional<NetworkError> &error) {
        // The answer is handled on the main queue, because widgets may be touched only there.
        Dispatch::main([self, error] {
            if (!self)
                return;
            // Reset on success and failure alike, and before the rebuild; otherwise the new card
            // would still be waiting and its button would stay disabled.
            self->googleAuthOperation = GoogleAuthOperation::none;
            if (error) {
                printLine(QStringLiteral("❌ Failed to disconnect Google: ") + error->description);
                // The link is kept; the user learns why.
                self->showGoogleAuthError(*error);
            }
            self->rebuildWhenShown();
        });
    });
}

// Lets the user pick services, then starts the sign-in with their scopes. Cancelling leaves the
// state and the card untouched.
void SettingsPage::showGoogleScopeSelectionSheet()
{
    AlertRequest sheet;
    sheet.title = QStringLiteral("Connect Google Account");
    sheet.text = QStringLiteral("Select which Google services you'd like to connect:");
    sheet.buttons = {QStringLiteral("Connect"), QStringLiteral("Cancel")};
    const QList<GoogleScope> &scopes = Config::googleScopes();
    for (const GoogleScope &scope : scopes)
        sheet.checkboxes << scope.name + QStringLiteral(" - ") + scope.description;
    QList<bool> ticks;
    if (Alerts::shared().runModalWithCheckboxes(sheet, &ticks) != 0)
        return;
    QStringList chosen;
    // Ticks and services are matched by position, so the sheet must list them in the order of the
    // configuration. Ticks of yes, no, yes choose the first and third scope. With no tick the
    // sign-in still starts, with an empty list.
    for (int i = 0; i < scopes.size() && i < ticks.size(); ++i) {
        if (ticks.at(i))
            chosen << scopes.at(i).scope;
    }
    googleAuthOperation = GoogleAuthOperation::connecting;
    if (isShown())
        setupSettingsView();
    QPointer<SettingsPage> self(this);
    GoogleAuthService::shared().signIn(chosen, [self](const GoogleAuthService::SignInResult &result) {
        Dispatch::main([self, result] {
            if (!self)
                return;
            self->googleAuthOperation = GoogleAuthOperation::none;
            if (result.ok()) {
                printLine(QStringLiteral("✅ Google account linked: ") + result.account->email);
                self->rebuildSettingsGoogleSection();
            } else {
                // A result that failed without giving an error still yields one to print and show.
                const NetworkError error = result.error.value_or(GoogleAuthService::error(0, QString()));
                printLine(QStringLiteral("❌ Google auth failed: ") + error.description);
                self->showGoogleAuthError(error);
                self->rebuildWhenShown();
            }
            self->context().bringWindowToFront();
        });
    });
}

// Runs after a successful sign-in: it reports the account in the status line, has the page rebuilt
// with the service rows, and refreshes the calendar events, which can now draw on the new link.
void SettingsPage::rebuildSettingsGoogleSection()
{
    if (const auto account = GoogleAuthService::shared().linkedAccount())
        context().updateStatus(QStringLiteral("✅ Connected: ") + account->email, DesignColors::primary());
    rebuildWhenShown();
    context().refreshCalendarEvents();
    QPointer<SettingsPage> self(this);
    // Raises the window once more after a short delay, in addition to the call made when the
    // sign-in handler ends.
    Scheduler::shared().after(0.1, [self] {
        Dispatch::main([self] {
            if (self)
                self->context().bringWindowToFront();
        });
    });
}

// Sends the complete new list of scopes, worked out from the stored account and the state the box
// has after the click. With A and B enabled, unticking B sends only A.
void SettingsPage::googleScopeToggled(QAbstractButton *checkbox)
{
    if (!checkbox)
        return;
    const QString scope = checkbox->property("scopeIdentifier").toString();
    if (scope.isEmpty())
        return;
    const auto account = GoogleAuthService::shared().linkedAccount();
    QStringList scopes = account ? account->enabledScopes : QStringList();
    // A scope that is already enabled is not added twice; the list is then sent unchanged.
    if (checkbox->isChecked() && !scopes.contains(scope))
        scopes.append(scope);
    else if (!checkbox->isChecked())
        scopes.removeAll(scope);
    QPointer<SettingsPage> self(this);
    QPointer<QAbstractButton> box(checkbox);
    // Success needs no work here, as the box already shows the new state. The box has its own
    // guarded pointer because a rebuild can replace it while the page lives on.
    GoogleAuthService::shared().updateScopes(scopes, [self, box](const std::optional<NetworkError> &error) {
        if (!error)
            return;
        printLine(QStringLiteral("❌ Failed to update scopes: ") + error->description);
        // Copied so that the error outlives this callback and can be used later on the main queue.
        const NetworkError failure = *error;
        Dispatch::main([self, box, failure] {
            if (box)
                box->setChecked(!box->isChecked());
            if (self)
                self->showGoogleAuthError(failure);
        });
    });
}

// Returns only when the alert is closed. Its answer is ignored because there is a single button.
void SettingsPage::showGoogleAuthError(const NetworkError &error)
{
    AlertRequest alert;
    alert.title = QStringLiteral("Google Connection Failed");
    alert.text = error.description;
    alert.buttons = {QStringLiteral("OK")};
    alert.style = AlertRequest::Style::warning;
    Alerts::shared().runModal(alert);
}
