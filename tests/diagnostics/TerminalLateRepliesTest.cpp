#include "TerminalTestUtil.h"

#include "support/FakeBackend.h"

#include <QJsonArray>

#include <memory>

namespace {

QJsonObject researchSession(const QString &id)
{
    return QJsonObject{{"id", id}, {"query", "q " + id}, {"sources", QJsonArray{}}, {"createdAt", "2024-05-01"}};
}

} // namespace

// Replies that arrive after their terminal closed go nowhere (the sanitiser sees any use of the
// closed view); commands typed one after another each print their own reply, in arrival order.
TEST(TerminalLateReplies, ClosedTerminalsAndCrossingCommands)
{
    FakeBackend backend;
    backend.notesReply(FakeReply::json({{"notes", QJsonArray{QJsonObject{{"id", "n1"}, {"title", "Slow note"}}}}}).withDelay(2));
    backend.researchHistoryReply(FakeReply::json({{"sessions", QJsonArray{researchSession("r1")}}}).withDelay(0.3));

    const QStringList lines{"notes", "notes show n1", "research", "research show r1", "research stats"};
    for (const QString &line : lines) {
        auto closed = std::make_unique<TerminalView>(nullptr, testSettings());
        closed->processCommand(line);
    }
    EXPECT_TRUE(waitUntil([&] {
        drainMainQueue();
        return backend.notesRequests().size() == 2 && backend.researchHistoryRequests().size() == 3;
    }));

    // The slow notes reply comes after the quick research reply typed later.
    backend.researchHistoryReply(FakeReply::json({{"sessions", QJsonArray{researchSession("r1")}}}));
    TerminalView t(nullptr, testSettings());
    clearOutput(t);
    t.processCommand("notes");
    t.processCommand("research show r1");
    t.processCommand("research stats");
    ASSERT_TRUE(waitUntil([&] {
        drainMainQueue();
        return outputOf(t).contains("Found 1 notes") && outputOf(t).contains("  ID:         r1\n")
            && outputOf(t).contains("Total Sessions:    1");
    })) << outputOf(t).toStdString();
    const QString out = outputOf(t);
    EXPECT_LT(out.indexOf("  ID:         r1"), out.indexOf("Found 1 notes"));
    EXPECT_LT(out.indexOf("Total Sessions"), out.indexOf("Found 1 notes"));
    EXPECT_EQ(out.count("Found 1 notes"), 1);
    EXPECT_EQ(out.count("Slow note"), 1);
    // Let the closed terminals' replies land before the peer goes.
    EXPECT_TRUE(waitUntil([&] {
        drainMainQueue();
        return backend.notesRequests().size() == 3;
    }));
}
