/*
 * Checks how an agent's reply becomes either an answer text or a ServiceError, first on bare bytes
 * with readReply, then over HTTP with send against a fake agent. The form of the request that make
 * builds is checked in between.
 */
#include "support/FakeAgent.h"
#include "support/TestUtil.h"
#include "core/AgentProcessRequest.h"

#include <gtest/gtest.h>

#include <mutex>

TEST(AgentProcessRequest, ReadsOnlyRealAnswers)
{
    // An answer needs success as a JSON boolean and a processed_text; the string "true" does not
    // count. An empty text is still an answer, unlike a missing one. The agent's error is passed
    // on only when it is a string, so the number 7 leads to the general message.
    struct Case {
        const char *body;
        std::optional<QString> answer;
        QString error;
    } cases[] = {
        {R"({"success": true, "processed_text": "OK"})", QStringLiteral("OK"), ""},
        {R"({"success": true, "processed_text": ""})", QString(), ""},
        {R"({"success": true})", std::nullopt, "The agent gave no answer."},
        {R"({"success": "true", "processed_text": "OK"})", std::nullopt, "The agent gave no answer."},
        {R"({"success": false, "error": "model offline"})", std::nullopt, "model offline"},
        {R"({"success": false, "error": 7})", std::nullopt, "The agent gave no answer."},
        {R"(["OK"])", std::nullopt, "The agent's reply could not be read."},
        {"", std::nullopt, "The agent's reply could not be read."},
    };
    for (const Case &c : cases) {
        const auto outcome = AgentProcessRequest::readReply(QByteArray(c.body));
        if (c.answer) {
            ASSERT_TRUE(std::holds_alternative<QString>(outcome)) << c.body;
            EXPECT_EQ(std::get<QString>(outcome), *c.answer);
        } else {
            ASSERT_TRUE(std::holds_alternative<ServiceError>(outcome)) << c.body;
            EXPECT_EQ(std::get<ServiceError>(outcome).description, c.error) << c.body;
        }
    }
}

TEST(AgentProcessRequest, RequestFormAndErrorStatuses)
{
    // Created before the request is made, because make() must come out with this agent's address.
    FakeAgent agent;
    const NetworkRequest r = AgentProcessRequest::make(
        QJsonObject{{"transcript", "Say OK"}, {"mode", "chat"}, {"stream", true}, {"use_local_llm", false}}, 25);
    EXPECT_EQ(r.url, agent.peer().url("/process"));
    EXPECT_EQ(r.timeout, 25.0);
    EXPECT_EQ(r.headers.size(), 1);
    EXPECT_EQ(r.header("Content-Type"), QByteArray("application/json"));
    // The stream key was passed in and must be dropped from the body.
    EXPECT_FALSE(QJsonDocument::fromJson(r.body).object().contains("stream"));

    struct Case {
        FakeReply reply;
        bool answered;
    } cases[] = {
        {FakeReply::json({{"success", true}, {"processed_text", "OK"}}), true},
        {FakeReply::json({{"success", true}, {"processed_text", "OK"}}, 500), false},
        {FakeReply::json({{"success", false}, {"error", "quota"}}, 429), false},
    };
    for (const Case &c : cases) {
        agent.processReply(c.reply);
        // The callback writes the outcome while the test polls it, so both sides take this lock.
        std::mutex m;
        std::optional<AgentProcessRequest::Outcome> outcome;
        AgentProcessRequest::send(QJsonObject{{"transcript", "Say OK"}}, 25, [&](const AgentProcessRequest::Outcome &o) {
            std::lock_guard lock(m);
            outcome = o;
        });
        ASSERT_TRUE(waitUntil([&] {
            std::lock_guard lock(m);
            return outcome.has_value();
        }));
        EXPECT_EQ(std::holds_alternative<QString>(*outcome), c.answered);
    }
}
