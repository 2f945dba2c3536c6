// The change handlers of the preferences page: store, print, announce, or apply directly.
#include "accounts/PreferencesView.h"

#include "accounts/PreferenceSlider.h"
#include "accounts/PreferencesFormat.h"
#include "accounts/SegmentedControl.h"
#include "core/Dispatch.h"
#include "core/NotificationCenter.h"
#include "core/UserDefaults.h"
#include "platform/GeminiKeyManager.h"
#include "platform/LaunchAtLogin.h"
#include "platform/SpeechSynthesizer.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>

#include <algorithm>
#include <cstdio>

namespace {

// The text is written as UTF-8 because the messages carry emoji, and flushed at once so a line
// also appears promptly when stdout is a pipe and would otherwise be buffered in blocks.
void print(const QString &line)
{
    std::fputs((line + u'\n').toUtf8().constData(), stdout);
    std::fflush(stdout);
}

// Key-store writes wait on the desktop's secret service: one after another, off the main thread.
SerialQueue &keyStoreQueue()
{
    // Created on first use and never deleted, so no destructor runs at exit while a save may still
    // be queued. Pending saves therefore have to be waited for explicitly.
    static auto *queue = new SerialQueue(QStringLiteral("com.quovell.preferences.keystore"));
    return *queue;
}

} // namespace

// Blocks the caller until the saves queued by storeFieldText have run. Without this call before
// quitting or reading the key back, the last typed key may not have been written yet.
void PreferencesView::waitForKeyStoreWrites()
{
    keyStoreQueue().waitIdle();
}

// Receivers get the key and its new value together. The handlers store before they call this, so a
// receiver that reads the defaults instead sees the same value.
void PreferencesView::announce(const QString &key, const QVariant &value)
{
    NotificationCenter::defaultCenter().post(QStringLiteral("PreferencesChanged"), {{"key", key}, {"value", value}});
}

// The posted data has no "value" entry at all, so a receiver must not assume that one is present.
void PreferencesView::announceWithoutValue(const QString &key)
{
    NotificationCenter::defaultCenter().post(QStringLiteral("PreferencesChanged"), {{"key", key}});
}

// The button's object name doubles as the defaults key, which lets one handler serve any number of
// toggles. Renaming the button therefore changes where its setting is stored.
void PreferencesView::toggleChanged(QAbstractButton *sender)
{
    if (!sender || sender->objectName().isEmpty())
        return;
    const QString key = sender->objectName();
    const bool on = sender->isChecked();
    m_defaults.setBool(key, on);
    print("💾 Preference changed: " + key + " = " + (on ? "true" : "false"));
    announce(key, on);
}

void PreferencesView::dropdownChanged(QWidget *sender)
{
    auto *popup = qobject_cast<QComboBox *>(sender);
    // A combo box with no selection has index -1; returning here keeps an empty title from
    // replacing the stored choice.
    if (!popup || popup->objectName().isEmpty() || popup->currentIndex() < 0)
        return;
    const QString key = popup->objectName();
    const QString title = popup->currentText();
    // The visible title is stored, not the index. Items can be reordered freely, but rewording one
    // leaves earlier stored values without a match.
    m_defaults.setString(key, title);
    print("💾 Preference changed: " + key + " = " + title);
    announce(key, title);
}

// Finds the label by name among the direct children of the slider's parent, so both must share
// that parent: for pref_windowOpacity the label must be named pref_windowOpacity_label. The first
// object with that name ends the search, even if it is not a QLabel.
void PreferencesView::setSliderLabel(QWidget *slider, const QString &key, double value)
{
    if (!slider->parentWidget())
        return;
    for (QObject *sibling : slider->parentWidget()->children())
        if (sibling->objectName() == key + "_label") {
            if (auto *l = qobject_cast<QLabel *>(sibling))
                l->setText(PreferencesFormat::sliderLabel(key, value));
            return;
        }
}

void PreferencesView::sliderChanged(QWidget *sender)
{
    auto *slider = qobject_cast<PreferenceSlider *>(sender);
    if (!slider || slider->objectName().isEmpty())
        return;
    const QString key = slider->objectName();
    const double value = slider->doubleValue();
    m_defaults.setDouble(key, value);
    setSliderLabel(slider, key, value);
    announce(key, value);
}

// Stores the position of the segment, which makes the order of the labels part of the saved
// format: inserting a segment at the front would shift the meaning of existing settings.
void PreferencesView::segmentChanged(QWidget *sender)
{
    auto *segments = qobject_cast<SegmentedControl *>(sender);
    if (!segments || segments->objectName().isEmpty())
        return;
    const int index = segments->selectedSegment();
    m_defaults.setInteger(segments->objectName(), index);
    announce(segments->objectName(), index);
}

// Callers must have checked that the field exists and has a name. One particular name goes to the
// key store; the text of other fields goes to the defaults under their own name.
void PreferencesView::storeFieldText(QLineEdit *field)
{
    const QString key = field->objectName();
    if (key == GeminiKeyManager::legacyDefaultsKey) {
        // The text is copied here because the queued job runs on another thread, where the widget
        // must not be touched. Jobs run in the order they were queued, so the latest text is the
        // one that remains.
        const QString text = field->text();
        keyStoreQueue().async([text] { GeminiKeyManager::shared().save(text); });
    } else {
        m_defaults.setString(key, field->text());
    }
}

// Runs for each edit, so the stored value follows the typing and does not depend on the field
// losing focus.
void PreferencesView::controlTextDidChange(QLineEdit *field)
{
    if (!field || field->objectName().isEmpty())
        return;
    storeFieldText(field);
    // The key itself never travels in a notification.
    if (field->objectName() == GeminiKeyManager::legacyDefaultsKey)
        announceWithoutValue(field->objectName());
    else
        announce(field->objectName(), field->text());
}

// Stores the text once more and prints a line, without a second announcement. The line names the
// field but leaves its content out, unlike the lines for toggles and dropdowns.
void PreferencesView::controlTextDidEndEditing(QLineEdit *field)
{
    if (!field || field->objectName().isEmpty())
        return;
    storeFieldText(field);
    if (field->objectName() == GeminiKeyManager::legacyDefaultsKey)
        print(QStringLiteral("💾 Gemini key saved to the key store"));
    else
        print("💾 Preference saved: " + field->objectName());
}

// The system setting is changed first and the default is written only if that worked, so the
// stored value does not claim a state the system refused.
void PreferencesView::launchAtLoginChanged(QAbstractButton *sender)
{
    if (!sender)
        return;
    const bool enabled = sender->isChecked();
    QString error;
    if (LaunchAtLogin::shared().setEnabled(enabled, &error)) {
        m_defaults.setBool(QStringLiteral("pref_launchAtLogin"), enabled);
        print(QStringLiteral("✅ Launch at login: ") + (enabled ? "true" : "false"));
    } else {
        print("❌ Failed to set launch at login: " + error);
        // Puts the button back to its state before the click. setChecked emits toggled() but not
        // clicked(), so wiring this handler to toggled() would make it run again from here.
        sender->setChecked(!enabled);
    }
}

void PreferencesView::dockIconChanged(QAbstractButton *sender)
{
    // An X11 desktop has no dock icon to hide: the choice is kept and nothing else happens.
    if (sender)
        m_defaults.setBool(QStringLiteral("pref_showDockIcon"), sender->isChecked());
}

void PreferencesView::alwaysOnTopChanged(QAbstractButton *sender)
{
    if (!sender)
        return;
    const bool on = sender->isChecked();
    m_defaults.setBool(QStringLiteral("pref_alwaysOnTop"), on);
    QWidget *w = window();
    // Leaves early when the window already has the wanted flag, which avoids hiding and showing it
    // for nothing.
    if (!w || w->windowFlags().testFlag(Qt::WindowStaysOnTopHint) == on)
        return;
    // Visibility and geometry have to be read before the flag changes, since afterwards the window
    // is hidden. A window that was hidden beforehand stays hidden.
    const bool visible = w->isVisible();
    const QRect geometry = w->geometry();
    w->setWindowFlag(Qt::WindowStaysOnTopHint, on);
    if (visible) {
        // Changing a window's flags hides it.
        w->setGeometry(geometry);
        w->show();
    }
}

// The slider works in percent and Qt expects 0.0 to 1.0, so 85 becomes 0.85. The window is changed
// directly and no notification is posted.
void PreferencesView::windowOpacityChanged(QWidget *sender)
{
    auto *slider = qobject_cast<PreferenceSlider *>(sender);
    if (!slider)
        return;
    const double value = slider->doubleValue();
    m_defaults.setDouble(QStringLiteral("pref_windowOpacity"), value);
    if (QWidget *w = window())
        w->setWindowOpacity(value / 100.0);
    setSliderLabel(slider, QStringLiteral("pref_windowOpacity"), value);
}

void PreferencesView::appearanceChanged(QWidget *sender)
{
    auto *segments = qobject_cast<SegmentedControl *>(sender);
    if (!segments)
        return;
    const int index = segments->selectedSegment();
    m_defaults.setInteger(QStringLiteral("pref_appearance"), index);
    // The hook is optional. When set, it runs before the announcement, so receivers are told after
    // it has returned.
    if (appearanceHook())
        appearanceHook()(index);
    announce(QStringLiteral("pref_appearance"), index);
}

// Shows or hides no tab itself: it stores the flag and announces it, and the tabs depend on
// whoever receives that.
void PreferencesView::debugModeChanged(QAbstractButton *sender)
{
    if (!sender)
        return;
    const bool on = sender->isChecked();
    m_defaults.setBool(QStringLiteral("pref_debugMode"), on);
    print(on ? QStringLiteral("🐛 Developer mode enabled — Terminal & Logs tabs visible")
             : QStringLiteral("🐛 Developer mode disabled — Terminal & Logs tabs hidden"));
    announce(QStringLiteral("pref_debugMode"), on);
}

void PreferencesView::testVoiceClicked()
{
    const QVariant style = m_defaults.object(QStringLiteral("pref_voiceStyle"));
    // A value that is missing or not a string falls back to "Default" and is not converted to
    // text.
    const QString voiceStyle = style.typeId() == QMetaType::QString ? style.toString() : QStringLiteral("Default");
    const double rate = m_defaults.doubleForKey(QStringLiteral("pref_speechRate"));
    const double volume = m_defaults.doubleForKey(QStringLiteral("pref_voiceVolume"));
    std::unique_ptr<SpeechSynthesizer> speech = SpeechSynthesizer::create();
    // The voices must be read before the synthesizer is moved into speakWith, because the local
    // pointer is empty after that.
    const std::optional<SpeechSynthesizer::Voice> voice = SpeechSynthesizer::matchVoice(speech->availableVoices(), voiceStyle);
    // When no voice matches, an empty id is passed. Volume is stored in percent: 80 becomes 0.8,
    // and a stored 150 is held at 1.0.
    SpeechSynthesizer::speakWith(std::move(speech), sampleSentence, voice ? voice->id : QString(), rate,
        std::clamp(volume / 100.0, 0.0, 1.0));
}
