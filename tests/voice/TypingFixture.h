#pragma once

#include "support/FakeAccessibility.h"
#include "support/FakeClipboard.h"
#include "support/FakeScheduler.h"
#include "support/FakeSyntheticInput.h"
#include "support/FakeWindowSystem.h"
#include "support/FakeWorkspace.h"
#include "support/TestUtil.h"
#include "voice/CursorContext.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

// A desktop of fakes: a native editor (pid 100) and a browser (pid 200), each with one window and
// a focused text element; the clock is virtual.
class TypingFixture : public ::testing::Test {
protected:
    static constexpr qint64 editorPid = 100;
    static constexpr qint64 browserPid = 200;
    static constexpr qint64 otherPid = 300;

    FakeScheduler clock;
    FakeAccessibility ax;
    FakeWindowSystem ws;
    FakeSyntheticInput input;
    FakeClipboard clipboard;
    FakeWorkspace workspace;
    FakeAccessibility::ElementPtr editorField;
    FakeAccessibility::ElementPtr browserField;
    quint64 editorWindow = 0;
    quint64 browserWindow = 0;

    void SetUp() override
    {
        ws.addApplication({editorPid, "org.example.Notes", "Notes"});
        ws.addApplication({browserPid, "google-chrome", "Google-chrome"});
        ws.addApplication({otherPid, "org.example.Terminal", "Terminal"});
        ws.addWindow(otherPid, "shell");
        browserWindow = ws.addWindow(browserPid, "Inbox - Google Chrome");
        ax.addWindow(browserPid, "Inbox - Google Chrome");
        browserField = ax.addFocusedText(browserPid, AXRole::webArea, "", AXTextRange{0, 0});
        editorWindow = ws.addWindow(editorPid, "Draft");
        ax.addWindow(editorPid, "Draft");
        editorField = ax.addFocusedText(editorPid, AXRole::textArea, "", AXTextRange{0, 0});
        // The application in front takes a paste into its focused element, as a real one does.
        input.onPaste = [this] { takePaste(); };
    }

    // The application in front asks for the clipboard's text, as its paste key makes it, and puts
    // what it gets into its focused element.
    void takePaste(Clipboard::Selection from = Clipboard::Selection::clipboard)
    {
        if (const auto front = ws.frontmostApplication())
            ax.pasteInto(front->pid, clipboard.readAs(ws.focusedWindow(), from).value_or(QString()));
    }

    std::shared_ptr<CursorContext> captureEditor()
    {
        ws.setFrontmost(editorPid);
        return CursorContext::capture(ax);
    }

    // A terminal that shows nothing to the accessibility service (xterm): its paste keys paste the
    // PRIMARY selection, and nothing can be read back from it.
    static constexpr qint64 xtermPid = 501;
    quint64 xtermWindow = 0;
    void addXterm()
    {
        ws.addApplication({xtermPid, "XTerm", "XTerm"});
        xtermWindow = ws.addWindow(xtermPid, "shell");
        ax.addWindow(xtermPid, "shell");
        workspace.terminalEmulators.insert("XTerm");
        ax.addFocusedText(xtermPid, AXRole::textArea, "$ ", AXTextRange{2, 0});
        ax.application(xtermPid)->readError = AXError::cannotComplete;
    }
    std::shared_ptr<CursorContext> captureXterm()
    {
        ws.setFrontmost(xtermPid);
        return CursorContext::capture(ax);
    }

    std::shared_ptr<CursorContext> captureBrowser(QPoint mouse = {640, 300})
    {
        ws.setFrontmost(browserPid);
        input.setMouseLocation(mouse);
        return CursorContext::capture(ax);
    }

    // Polls without running the event loop, for states reached by other threads while the main
    // thread must stay out of the way.
    static bool pollUntil(const std::function<bool()> &pred, int timeoutMs = 5000)
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        while (!pred()) {
            if (std::chrono::steady_clock::now() > end)
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return true;
    }
};
