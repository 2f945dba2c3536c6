#pragma once

#include "mainwindow/pages/TabPage.h"
#include "personalisation/PersonalityTestDelegate.h"
#include "personalisation/VoiceProfile.h"

#include <QPointer>

#include <functional>
#include <optional>

class QLabel;
class PersonalityTestView;
struct Archetype;
struct ServiceError;

// The Personality tab: one page at a time in its container (intro, the spoken test, processing,
// error or result). The pages are built by the personalisation views; this class keeps the flow.
class PersonalityPage : public TabPage, public PersonalityTestDelegate {
    Q_OBJECT

public:
    explicit PersonalityPage(PageContext &context);
    ~PersonalityPage() override;

    virtual void setupPersonalityView();
    virtual void refreshPersonalityView();
    virtual void fetchAndDisplayArchetype();
    void refreshOnShow() override;

    void showPersonalityIntro();
    void startPersonalityTest();
    void showPersonalityResult();
    void retakePersonalityTest();
    void personalityTestDidComplete(const QList<PersonalityAnswer> &answers) override;
    void fetchAndDisplayVoiceProfile(QWidget *box);

    QPointer<QWidget> personalityContentView;
    QPointer<QWidget> personalityResultView;
    QPointer<PersonalityTestView> personalityTestView;
    bool isShowingTest = false;
    // The archetype on the result page.
    QPointer<QLabel> personalityArchetypeLabel;
    // Runs after a finished test's personality is stored (the Settings tab's status line).
    std::function<void()> personalityStatusChanged;

protected:
    void build() override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void showPersonalityError(const ServiceError &error);
    void updateArchetypeDisplay(const Archetype &archetype);
    void showArchetypeFailure(const QString &reason);
    void showProcessingPage();
    // Takes the page on screen out of the container and drops it.
    void dropResultView();
    QSize pageSize() const;
};
