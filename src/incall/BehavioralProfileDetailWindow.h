/*
 * Declares the detail window together with read access to what it was built from. The constructor
 * does all the work: it copies its arguments, derives the content and creates the widgets, and no
 * setter exists to change them later. The accessors expose the stored copies and the scrolling
 * parts to callers.
 */
#pragma once

#include "incall/BehavioralProfile.h"
#include "incall/BehavioralProfileDetailContent.h"

#include <QColor>
#include <QWidget>

#include <optional>

class QFrame;
class QLabel;
class QScrollArea;
class QVBoxLayout;

// A floating, non-activating snapshot of one behavioural profile, optionally beside a comparison:
// header, emotion distribution, valence/arousal/dominance, intents and session statistics. Built
// once from the copies it is given and never refreshed.
class BehavioralProfileDetailWindow : public QWidget {
    Q_OBJECT

public:
    // Used both for the fixed size and for centring, so a change here moves the window
    // accordingly.
    static constexpr int windowWidth = 420;
    static constexpr int windowHeight = 580;

    // With the default null parent, the caller is responsible for deleting the window.
    BehavioralProfileDetailWindow(const BehavioralProfile &profile, const QString &title, const QColor &accentColor,
                                  const std::optional<BehavioralProfile> &comparison,
                                  const std::optional<QString> &comparisonTitle, QWidget *parent = nullptr);

    // Refers to the window's own copy and is valid only as long as the window exists.
    const BehavioralProfile &profile() const { return m_profile; }
    QString profileTitle() const { return m_profileTitle; }
    const std::optional<QString> &comparisonTitle() const { return m_comparisonTitle; }
    const BehavioralProfileDetailContent &content() const { return m_content; }
    QScrollArea *scrollView() const { return m_scrollView; }
    QWidget *contentStack() const { return m_contentStack; }

private:
    void setupContent();
    void buildHeader();
    void buildEmotionSection();
    void buildVADSection();
    void buildIntentSection();
    void buildSessionStatsSection();

    QFrame *makeCard();
    QWidget *makeBadge(const QString &text, const QColor &color);
    QWidget *sectionHeader(const QString &title, const QString &icon);
    QWidget *statTile(const QString &value, const QString &label);
    QWidget *diversityRow(const QString &label, const BehavioralProfileDetailContent::Diversity &d);
    QLabel *label(const QString &text, const QFont &font, const QColor &color, bool wrapping = false);

    BehavioralProfile m_profile;
    QString m_profileTitle;
    QColor m_accentColor;
    std::optional<BehavioralProfile> m_comparisonProfile;
    std::optional<QString> m_comparisonTitle;
    // Derived once from the values above; altering one of them later would not update it.
    BehavioralProfileDetailContent m_content;
    // Set by setupContent() and owned through Qt's parent-child tree, so the class never deletes
    // them itself.
    QScrollArea *m_scrollView = nullptr;
    QWidget *m_contentStack = nullptr;
    QVBoxLayout *m_stackLayout = nullptr;
};
