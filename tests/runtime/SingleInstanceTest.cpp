#include "runtime/SingleInstance.h"

#include "support/TestUtil.h"

#include <QFile>
#include <QLocalServer>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <optional>

TEST(SingleInstance, ALaterStartAsksTheRunningOneToShowItselfAndIsToldItWasDone)
{
    QTemporaryDir dir;
    SingleInstance running(dir.path());
    int activations = 0;
    QObject::connect(&running, &SingleInstance::activationRequested, [&] { ++activations; });
    ASSERT_TRUE(running.claim());

    for (int start : {1, 2}) {
        SCOPED_TRACE(start);
        SingleInstance later(dir.path());
        std::optional<bool> delivered;
        QObject::connect(&later, &SingleInstance::handedOver, [&](bool ok) { delivered = ok; });
        EXPECT_FALSE(later.claim());
        ASSERT_TRUE(waitUntil([&] { return delivered.has_value(); }));
        EXPECT_TRUE(*delivered);
        EXPECT_TRUE(waitUntil([&] { return activations == start; }));
    }
}

TEST(SingleInstance, WhatADeadInstanceLeftIsTakenOver)
{
    QTemporaryDir dir;
    {
        // A socket file nobody listens on, as a crashed instance leaves it; its lock died with it.
        QFile stale(dir.filePath("quovell.socket"));
        ASSERT_TRUE(stale.open(QIODevice::WriteOnly));
    }
    SingleInstance first(dir.path());
    ASSERT_TRUE(first.claim());
    bool activated = false;
    QObject::connect(&first, &SingleInstance::activationRequested, [&] { activated = true; });
    SingleInstance second(dir.path());
    std::optional<bool> delivered;
    QObject::connect(&second, &SingleInstance::handedOver, [&](bool ok) { delivered = ok; });
    EXPECT_FALSE(second.claim());
    ASSERT_TRUE(waitUntil([&] { return delivered.has_value(); }));
    EXPECT_TRUE(*delivered);
    EXPECT_TRUE(activated);
}

TEST(SingleInstance, ALockHeldWithNobodyAnsweringEndsTheLaterStartUnserved)
{
    QTemporaryDir dir;
    QLockFile held(dir.filePath("quovell.lock"));
    ASSERT_TRUE(held.tryLock(0));
    SingleInstance later(dir.path());
    std::optional<bool> delivered;
    QObject::connect(&later, &SingleInstance::handedOver, [&](bool ok) { delivered = ok; });
    EXPECT_FALSE(later.claim());
    ASSERT_TRUE(waitUntil([&] { return delivered.has_value(); }, 30000));
    EXPECT_FALSE(*delivered);
}
