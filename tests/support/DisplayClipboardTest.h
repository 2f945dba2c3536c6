#pragma once

#include <QClipboard>
#include <QGuiApplication>

#include <gtest/gtest.h>

// A test of the session's clipboard: skipped without a display, and leaving the clipboard and the
// PRIMARY selection empty for the next one.
class DisplayClipboardTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (qEnvironmentVariableIsEmpty("DISPLAY"))
            GTEST_SKIP() << "no display: run through scripts/x11-session";
    }
    void TearDown() override
    {
        QGuiApplication::clipboard()->clear();
        QGuiApplication::clipboard()->clear(QClipboard::Selection);
    }
};
