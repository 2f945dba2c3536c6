#pragma once

#include "incall/ContextMode.h"
#include "incall/RLAudioChannel.h"
#include "incall/RLContextPanelDelegate.h"

#include <QFrame>
#include <QMap>
#include <QPointer>
#include <QSet>
#include <QStringList>
#include <QVariantMap>
#include <QWidget>

#include <optional>

class QAction;
class QButtonGroup;
class QFrame;
class QLabel;
class QLineEdit;
class QMenu;
class QScrollArea;
class QToolButton;
class QVBoxLayout;

// The "AI Companion" column of the in-call screen: live feedback, keywords, documents, pinned items
// and memories of each live-context reply; a picker for one of the frequent contacts and what the
// backend knows about that contact; and the context-sources menu.
class RellumoContextPanel : public QWidget {
    Q_OBJECT

public:
    struct Contact {
        QString email;
        QString name;
    };
    // Height of one dropdown row, most rows listed, tallest dropdown and least width.
    static constexpr int dropdownRowHeight = 44;
    static constexpr int dropdownMaxRows = 8;
    static constexpr int dropdownMaxHeight = 280;
    static constexpr int dropdownMinWidth = 250;

    explicit RellumoContextPanel(QWidget *parent = nullptr);
    ~RellumoContextPanel() override;

    // Not owned; the screen clears it before it goes.
    RLContextPanelDelegate *delegate = nullptr;

    void loadContacts();
    void selectContact(const QString &email, const QString &name);
    void clearContact();
    void setCapturing(bool capturing);
    // A contact-context reply for `email`; dropped unless that is still the chosen contact.
    void updateWithContactContext(const QVariantMap &reply, const QString &email);

    void updateWithLiveContext(const QVariantMap &reply);
    void updateInlineFeedback(const QString &summary, const QStringList &suggestions);
    void clearLiveFeedback();
    void trackMetadata(RLAudioChannel channel, const QString &emotion, const QString &intent);
    void updatePinnedItems(const QVariantList &items);

    // User actions.
    void modeChanged(int segment);
    void dropdownContactClicked(const QString &email);
    void backClicked();
    void clearContactPressed();
    void toggleFeedbackSection();
    void toggleMemoriesSection();
    void toggleMemoryExpansion(const QString &identifier);
    void contextSourcesButtonClicked();
    void contextSourceMenuItemClicked(QAction *item);
    void selectAllContextSources();
    void deselectAllContextSources();

    // State the screen and tests read.
    ContextMode contextMode() const { return m_contextMode; }
    const std::optional<Contact> &selectedContact() const { return m_selectedContact; }
    const QList<QVariantMap> &cachedContacts() const { return m_cachedContacts; }
    QString liveFeedbackSummary() const { return m_liveFeedbackSummary; }
    QStringList liveSuggestions() const { return m_liveSuggestions; }
    QStringList liveKeywords() const { return m_liveKeywords; }
    const QList<QVariantMap> &liveMemoryItems() const { return m_liveMemoryItems; }
    const QList<QVariantMap> &liveDocItems() const { return m_liveDocItems; }
    const QList<QVariantMap> &pinnedItems() const { return m_pinnedItems; }
    const QMap<QString, bool> &sourceToggles() const { return m_sourceToggles; }
    const QSet<QString> &expandedMemoryIds() const { return m_expandedMemoryIds; }

    QLabel *headerLabel() const { return m_headerLabel; }
    QLineEdit *searchField() const { return m_searchField; }
    QToolButton *contextSourcesButton() const { return m_contextSourcesButton; }
    QMenu *contextSourcesMenu() const { return m_contextSourcesMenu; }
    QWidget *contactChipView() const { return m_contactChipView; }
    QWidget *stackView() const { return m_stackView; }
    QFrame *contactDropdownPopover() const { return m_contactDropdownPopover; }
    QScrollArea *contactDropdownScroll() const { return m_contactDropdownScroll; }
    int segment() const;
    // The rows of the content stack and of the dropdown, top to bottom.
    QList<QWidget *> contentRows() const;
    QList<QWidget *> dropdownRows() const;

    static QString initials(const QString &name);
    static int avatarColorIndex(const QString &name);
    static QColor avatarColor(const QString &name);
    static QString contextSourcesTitle(const QMap<QString, bool> &toggles);

protected:
    void paintEvent(QPaintEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void setupUI();
    void buildContextSourcesMenu();
    void updateContextSourcesButtonTitle();
    // The title as far as it fits the button, ending in "…" with the whole title in the tooltip.
    void fitContextSourcesButtonTitle();
    void controlTextDidChange();
    bool handleReturn();
    void showContactDropdown(const QString &query);
    void closeDropdown();
    QWidget *createDropdownContactRow(const QVariantMap &contact);
    void chooseContact(const QString &email);
    void setContactChip(const QString &name, const QString &email);
    void clearContactChip();
    void renderContent();

    // Rendering.
    void showFeedback();
    void rebuildContextView(const QVariantList &emails, const QString &summary, const QStringList &keywords);
    void clearStack(bool keepFirst = false);
    void addRow(QWidget *row, int inset = 0);
    // The scroll area sizes the stack by its size hint; wrapped rows need their height for width.
    void fitStack();
    void addSectionHeader(const QString &title);
    void addBackButton();
    void addMemoryCard(const QVariantMap &card);
    void addEmailCard(const QVariantMap &email, bool isRelevant);
    void addWrappingLabel(const QString &text, const QFont &font, const QColor &color, int inset, int maxLines = 0);

    ContextMode m_contextMode = ContextMode::feedback;
    std::optional<Contact> m_selectedContact;
    QList<QVariantMap> m_cachedContacts;
    QString m_liveFeedbackSummary;
    QStringList m_liveSuggestions;
    QList<QVariantMap> m_liveMemoryItems;
    QList<QVariantMap> m_liveDocItems;
    QStringList m_liveKeywords;
    QList<QVariantMap> m_pinnedItems;
    QMap<QString, bool> m_sourceToggles;
    QSet<QString> m_expandedMemoryIds;
    bool m_isMemoriesSectionExpanded = false;
    bool m_isFeedbackExpanded = true;
    QString m_inlineSummary;
    QStringList m_inlineSuggestions;

    QLabel *m_headerLabel = nullptr;
    QWidget *m_contactContextCard = nullptr;
    QButtonGroup *m_modeControl = nullptr;
    QToolButton *m_contextSourcesButton = nullptr;
    QMenu *m_contextSourcesMenu = nullptr;
    QLineEdit *m_searchField = nullptr;
    QScrollArea *m_scrollView = nullptr;
    QWidget *m_stackView = nullptr;
    QVBoxLayout *m_stackLayout = nullptr;
    QPointer<QWidget> m_contactChipView;
    QPointer<QFrame> m_contactDropdownPopover;
    QScrollArea *m_contactDropdownScroll = nullptr;
    QVBoxLayout *m_dropdownLayout = nullptr;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};
