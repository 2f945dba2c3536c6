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
    SingleInstance running(dir.path(), dir.path());
    int activations = 0;
    QObject::connect(&running, &SingleInstance::activationRequested, [&] { ++activations; });
    ASSERT_TRUE(running.claim());

    for (int start : {1, 2}) {
        SCOPED_TRACE(start);
        SingleInstance later(dir.path(), dir.path());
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
    SingleInstance first(dir.path(), dir.path());
    ASSERT_TRUE(first.claim());
    bool activated = false;
    QObject::connect(&first, &SingleInstance::activationRequested, [&] { activated = true; });
    SingleInstance second(dir.path(), dir.path());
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
    SingleInstance later(dir.path(), dir.path());
    std::optional<bool> delivered;
    QObject::connect(&later, &SingleInstance::handedOver, [&](bool ok) { delivered = ok; });
    EXPECT_FALSE(later.claim());
    ASSERT_TRUE(waitUntil([&] { return delivered.has_value(); }, 30000));
    EXPECT_FALSE(*delivered);
}

// Two sessions of one user with their own runtime folders, on one profile: the profile's files
// (the call records among them) are one program's, so the later start ends unserved, and once the
// running one ends a start takes over.
TEST(SingleInstance, OneProfileRunsOneProgramWhateverTheRuntimeFolder)
{
    QTemporaryDir runtimeA, runtimeB, profile;
    auto running = std::make_unique<SingleInstance>(runtimeA.path(), profile.path());
    ASSERT_TRUE(running->claim());

    SingleInstance later(runtimeB.path(), profile.path());
    std::optional<bool> delivered;
    QObject::connect(&later, &SingleInstance::handedOver, [&](bool ok) { delivered = ok; });
    EXPECT_FALSE(later.claim());
    ASSERT_TRUE(waitUntil([&] { return delivered.has_value(); }));
    EXPECT_FALSE(*delivered);
    // It never listened for later starts of its own.
    EXPECT_FALSE(QFile::exists(later.socketPath()));

    running.reset();
    SingleInstance next(runtimeB.path(), profile.path());
    EXPECT_TRUE(next.claim());
}
