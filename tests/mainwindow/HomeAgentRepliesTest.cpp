/*
 * Checks the value types between the home page and its agent: the JSON body that goes out, the
 * event stream that comes back, and the news, weather and trigger replies turned into panel rows,
 * a text line or maps. The tests mostly run a table of named cases through one function and
 * compare whole results, so an extra key or a lost item shows up. Typing is strict throughout:
 * text such as "true" does not count as a Boolean, and a mistyped field falls back to a default or
 * is dropped. No request is sent here; the one that is built is just inspected.
 */
#include "core/UserDefaults.h"
#include "mainwindow/home/AgentShortBody.h"
#include "mainwindow/home/AgentStreamScan.h"
#include "mainwindow/home/FiredTrigger.h"
#include "mainwindow/home/NewsItem.h"
#include "mainwindow/home/WeatherReply.h"
#include "support/FakeAgent.h"
#include "support/FakeWorkspace.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <cmath>
#include <limits>

#include <gtest/gtest.h>

namespace {

// Compact JSON keeps the event on a single line, which the scanner needs because it reads line by
// line; indented output would split one event over several lines. The single line end closes the
// line, and a blank line between events has to be added by the caller.
QByteArray dataLine(const QJsonObject &event)
{
    return "data: " + QJsonDocument(event).toJson(QJsonDocument::Compact) + "\n";
}

// Undefined as the default means that the key is left out altogether, so a case can tell a missing
// url from one of the wrong type, such as the number 5.
QJsonObject news(const QString &title, const QJsonValue &url = QJsonValue::Undefined)
{
    QJsonObject o{{"title", title}, {"source", "Wire"}};
    if (!url.isUndefined())
        o.insert("url", url);
    return o;
}

} // namespace

TEST(AgentShortBodyTest, KeysFollowTheSignInAndTheStoredPreferences)
{
    const struct {
        const char *name;
        // Without a local id the device id becomes user_id; with one, such as uid-7, the local id
        // takes its place.
        std::optional<QString> localId;
        QString key;
        QVariant useLocal;     // invalid: unset
        QVariant endpoint;     // invalid: unset
        // Compared as a whole object. An empty key adds no gemini_api_key, text stored for the
        // local model flag counts as false, and an endpoint stored as the number 42 adds no
        // custom_llm_url.
        QJsonObject expected;
    } cases[] = {
        {"signed out, nothing stored", std::nullopt, "", {}, {},
         {{"transcript", "T"}, {"mode", "auto"}, {"user_id", "device_0123456789abcdef"}, {"user_name", "Ann"},
          {"use_local_llm", false}}},
        {"signed in, key, local model, empty endpoint", QString("uid-7"), "k-123", true, QString(),
         {{"transcript", "T"}, {"mode", "auto"}, {"user_id", "uid-7"}, {"user_name", "Ann"}, {"use_local_llm", true},
          {"gemini_api_key", "k-123"}, {"custom_llm_url", ""}}},
        {"local model stored as text", std::nullopt, "", QString("true"), QString("http://127.0.0.1:9/v1"),
         {{"transcript", "T"}, {"mode", "auto"}, {"user_id", "device_0123456789abcdef"}, {"user_name", "Ann"},
          {"use_local_llm", false}, {"custom_llm_url", "http://127.0.0.1:9/v1"}}},
        {"endpoint stored as a number", std::nullopt, "", false, 42,
         {{"transcript", "T"}, {"mode", "auto"}, {"user_id", "device_0123456789abcdef"}, {"user_name", "Ann"},
          {"use_local_llm", false}}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        UserDefaults prefs;
        prefs.setString("vesk_user_name", "Ann");
        // The null QString() in the second case is still a valid QVariant, so it is stored and
        // comes out as an empty custom_llm_url. An invalid QVariant stores nothing, and then the
        // key is missing from the body.
        if (c.useLocal.isValid())
            prefs.set("pref_useLocalLLM", c.useLocal);
        if (c.endpoint.isValid())
            prefs.set("pref_llmEndpoint", c.endpoint);
        const AgentShortBody::Identity who{c.localId, "device_0123456789abcdef", c.key};
        EXPECT_EQ(AgentShortBody::build("T", "auto", prefs, who), c.expected);
    }
    UserDefaults empty;
    // A missing name gives an empty string in the body. A missing key would fail here, since an
    // undefined JSON value does not equal "".
    EXPECT_EQ(AgentShortBody::build("T", "plain", empty, {}).value("user_name"), "");

    FakeAgent agent;
    // The agent is created first because the request's URL is expected to point at it.
    const NetworkRequest request = AgentShortBody::request({{"transcript", "T"}}, 30);
    EXPECT_EQ(request.url, agent.peer().url("/process/stream"));
    EXPECT_EQ(request.method, "POST");
    EXPECT_EQ(request.timeout, 30);
    EXPECT_EQ(request.header("Content-Type"), "application/json");
    EXPECT_EQ(request.body, R"({"transcript":"T"})");
}

TEST(AgentStreamScanTest, ReadsOnlyDataLinesHoldingJsonObjects)
{
    const QByteArray wavA = "RIFFaaaa", wavB = "RIFFbbbbbb";
    const QJsonArray first{news("One")}, second{news("Two"), news("Three")};
    // Each line is one case, and their order matters because a later good value replaces an
    // earlier one. The prefix must be exactly "data: " at the start of the line, so the form
    // without a blank and the indented one are skipped. A list holding the number 3 is refused
    // whole instead of losing just that element. The final line counts although no line end
    // follows it.
    const QByteArray body = ": comment\n" + dataLine({{"chunk", "Hello "}}) + "\n"
        + "event: step\n" + dataLine({{"news_items", first}, {"audio", QString(wavA.toBase64())}})
        + "data:{\"chunk\":\"no blank after the colon\"}\n" + " data: {\"chunk\":\"indented\"}\n"
        + "data: [DONE]\n" + "data: [1, 2]\n" + dataLine({{"news_items", QJsonArray{news("x"), 3}}})
        + dataLine({{"news_items", "not a list"}}) + dataLine({{"audio", "not base64!"}})
        + dataLine({{"audio", QString(wavB.toBase64()).insert(4, '\n')}})
        + dataLine({{"chunk", "world"}, {"news_items", second}}) + dataLine({{"chunk", 7}})
        + dataLine({{"audio", QString(wavB.toBase64()).chopped(1)}}) + "data: {\"chunk\":\"last, no line end\"}";
    const auto scan = AgentStreamScan::scan(body);
    ASSERT_TRUE(scan);
    EXPECT_EQ(scan->chunks, (QStringList{"Hello ", "world", "last, no line end"}));
    ASSERT_TRUE(scan->newsItems);
    // The last good list replaces the first and is not appended to it: two items, not three. The
    // malformed lists in between leave the first one standing until then.
    EXPECT_EQ(*scan->newsItems, second);
    ASSERT_TRUE(scan->audio);
    EXPECT_EQ(*scan->audio, wavA);  // every later audio was not strict base64

    // An empty body yields no result at all, unlike the HTML page further down, which yields a
    // result with nothing in it. Callers can thus tell "nothing came" from "nothing useful came".
    EXPECT_FALSE(AgentStreamScan::scan({}));
    EXPECT_FALSE(AgentStreamScan::scan("data: {\"chunk\":\"caf\xe9\"}\n"));  // Latin-1, not UTF-8
    // One bad byte anywhere fails the whole body, even on a line that would not count.
    EXPECT_FALSE(AgentStreamScan::scan("data: {\"chunk\":\"ok\"}\n: \xed\xa0\x80\n"));  // an encoded surrogate
    EXPECT_FALSE(AgentStreamScan::scan("data: {\"chunk\":\"ok\"}\n\xc0\x80"));         // an overlong form
    // A byte order mark before the first line is not part of it; multi-byte text is kept whole.
    EXPECT_EQ(AgentStreamScan::scan("\xef\xbb\xbf" "data: {\"chunk\":\"caf\xc3\xa9 \xf0\x9f\x8e\x99\"}\n")->chunks,
              (QStringList{QString::fromUtf8("café 🎙")}));
    // Just one mark is stripped. The second stays in front of "data: ", so the line no longer
    // starts with the prefix and its chunk is not read.
    EXPECT_TRUE(AgentStreamScan::scan("\xef\xbb\xbf\xef\xbb\xbf" "data: {\"chunk\":\"a\"}\n")->chunks.isEmpty());
    const auto plain = AgentStreamScan::scan("<html>Internal Server Error</html>");
    ASSERT_TRUE(plain);
    EXPECT_TRUE(plain->chunks.isEmpty());
    EXPECT_FALSE(plain->newsItems);
    EXPECT_FALSE(plain->audio);
    // Windows line ends still parse: the JSON reader takes the trailing blank.
    EXPECT_EQ(AgentStreamScan::scan("data: {\"chunk\":\"a\"}\r\ndata: {\"chunk\":\"b\"}\r\n")->chunks,
              (QStringList{"a", "b"}));
}

TEST(AgentStreamScanTest, StrictBase64)
{
    // Strict means the standard alphabet, full padding and no white space. "UklGRg" and "UklGRg="
    // lack padding, and "Ukl-Rg==" uses the URL alphabet. "UklGRgé=" has a valid length of eight
    // characters, so a length check alone would let it through. Empty text decodes to empty bytes,
    // which is a success and not a failure.
    const struct {
        const char *text;
        bool decodes;
    } cases[] = {{"UklGRg==", true}, {"UklGRg", false}, {"UklG\nRg==", false}, {"UklG Rg==", false},
                 {"UklGRg=", false}, {"Ukl-Rg==", false}, {"", true}, {"UklGRgé=", false}};
    for (const auto &c : cases)
        EXPECT_EQ(AgentStreamScan::decodeBase64(QString::fromUtf8(c.text)).has_value(), c.decodes) << c.text;
    EXPECT_EQ(*AgentStreamScan::decodeBase64("UklGRg=="), "RIFF");
}

TEST(NewsItemTest, RowsFromTheFirstSixElements)
{
    QJsonArray items;
    // The item at index 1 has no title. The limit applies before the filter: items 0 to 5 are
    // taken, item 1 is dropped, and the last row is Headline 5. Filtering first would give six
    // rows ending in Headline 6.
    for (int i = 0; i < 8; ++i)
        items.append(news(i == 1 ? QString() : QString("Headline %1").arg(i), "https://news.example/" + QString::number(i)));
    const QList<DynamicPanelItem> rows = NewsItem::panelItems(items);
    ASSERT_EQ(rows.size(), 5);  // six taken, the empty title dropped, not refilled
    EXPECT_EQ(rows[0].title, "Headline 0");
    EXPECT_EQ(rows[1].title, "Headline 2");
    EXPECT_EQ(rows[4].title, "Headline 5");

    // The subtitle and the action follow different rules. A url that is text adds "Tap to read",
    // whatever it holds, while the action needs an http or https address with a host. The
    // javascript, file and hostless cases therefore show the hint but have no action.
    const struct {
        const char *name;
        QJsonObject json;
        bool kept;
        QString subtitle;
        bool action;
    } cases[] = {
        {"https", news("A", "https://news.example/a"), true, "Wire · Tap to read", true},
        {"http", news("A", "http://news.example/a"), true, "Wire · Tap to read", true},
        {"no url", news("A"), true, "Wire", false},
        {"url not text", news("A", 5), true, "Wire", false},
        {"unparseable", news("A", "http://exa mple.com/%zz"), true, "Wire · Tap to read", false},
        {"javascript", news("A", "javascript:alert(1)"), true, "Wire · Tap to read", false},
        {"file", news("A", "file:///etc/passwd"), true, "Wire · Tap to read", false},
        {"no host", news("A", "https:///path"), true, "Wire · Tap to read", false},
        {"source missing", QJsonObject{{"title", "A"}}, true, "News", false},
        {"source not text", QJsonObject{{"title", "A"}, {"source", 3}}, true, "News", false},
        {"title not text", QJsonObject{{"title", 1}}, false, {}, false},
        {"no title", QJsonObject{{"source", "Wire"}}, false, {}, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const auto item = NewsItem::fromJSON(c.json);
        ASSERT_EQ(item.has_value(), c.kept);
        if (!item)
            continue;
        const DynamicPanelItem row = item->panelItem();
        EXPECT_EQ(row.icon, "📰");
        EXPECT_EQ(row.subtitle, c.subtitle);
        EXPECT_EQ(bool(row.action), c.action);
    }

    // The fake workspace has to exist before the action runs, because the opened address is read
    // back from its recorded calls.
    FakeWorkspace workspace;
    QJsonObject withThumb = news("A", "https://news.example/a");
    withThumb.insert("thumbnail_url", "https://img.example/a.jpg");
    const DynamicPanelItem row = NewsItem::fromJSON(withThumb)->panelItem();
    EXPECT_EQ(row.thumbnailURL, QString("https://img.example/a.jpg"));
    row.action();
    ASSERT_EQ(workspace.calls.size(), 1);
    EXPECT_TRUE(workspace.calls[0].contains("https://news.example/a")) << workspace.calls[0].toStdString();
}

TEST(WeatherReplyTest, OnlySuccessCountsAndTheLineTruncatesTowardZero)
{
    const auto body = [](const QJsonObject &o) { return QJsonDocument(o).toJson(); };
    // The negative fraction tells truncation from rounding down: -3.7 must print as -3, where a
    // floor would print -4.
    const QJsonObject oslo{{"condition", "Cloudy"}, {"condition_icon", "☁️"}, {"temp_c", -3.7}, {"location", "Oslo"}};
    const struct {
        const char *name;
        QByteArray body;
        bool success;
        // Missing or mistyped fields fall back to the thermometer icon, 0 degrees and empty texts,
        // while the punctuation stays. That is why the default line still holds a comma and a dash
        // with nothing after them. A temperature sent as the text "21" counts as 0.
        QString line;
        std::optional<QString> spoken;
    } cases[] = {
        {"Oslo", body({{"success", true}, {"spoken", "Cloudy, minus three."}, {"weather", oslo}}), true,
         "☁️ -3°C, Cloudy — Oslo", QString("Cloudy, minus three.")},
        {"defaults", body({{"success", true}}), true, "🌡️ 0°C,  — ", std::nullopt},
        {"weather not an object", body({{"success", true}, {"weather", "sunny"}}), true, "🌡️ 0°C,  — ", std::nullopt},
        {"mistyped fields", body({{"success", true}, {"spoken", 3}, {"weather", QJsonObject{{"temp_c", "21"}, {"location", 1}}}}),
         true, "🌡️ 0°C,  — ", std::nullopt},
        {"warm", body({{"success", true}, {"weather", QJsonObject{{"temp_c", 21.9}, {"condition", "Sunny"}}}}), true,
         "🌡️ 21°C, Sunny — ", std::nullopt},
        {"huge", body({{"success", true}, {"weather", QJsonObject{{"temp_c", 1e300}}}}), true, "🌡️ 0°C,  — ", std::nullopt},
        {"success false", body({{"success", false}, {"weather", oslo}}), false, {}, std::nullopt},
        {"success as text", body({{"success", "true"}}), false, {}, std::nullopt},
        {"no success", body({{"weather", oslo}}), false, {}, std::nullopt},
        {"not json", "<html>", false, {}, std::nullopt},
        {"empty", {}, false, {}, std::nullopt},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const auto reply = WeatherReply::parse(c.body);
        ASSERT_EQ(reply.has_value(), c.success);
        if (!reply)
            continue;
        EXPECT_EQ(reply->oneliner(), c.line);
        EXPECT_EQ(reply->spoken, c.spoken);
    }
    // Values a JSON reader never yields still give a whole number or 0.
    WeatherReply odd;
    // Converting a double outside the 64-bit range to an integer is undefined in C++, so such
    // values must be caught before the conversion. The limit is near 9.22e18: 9.3e18 lies just
    // outside and gives 0, while -9.2e18 below lies inside and prints in full.
    for (const double t : {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(),
                           -std::numeric_limits<double>::infinity(), 9.3e18, -9.3e18}) {
        odd.tempC = t;
        EXPECT_EQ(odd.oneliner(), "🌡️ 0°C,  — ") << t;
    }
    // Truncates to zero and must print without a minus sign.
    odd.tempC = -0.4;
    EXPECT_EQ(odd.oneliner(), "🌡️ 0°C,  — ");
    odd.tempC = -9.2e18;
    EXPECT_EQ(odd.oneliner(), "🌡️ -9200000000000000000°C,  — ");
}

TEST(FiredTriggerTest, DefaultsBodyAndReply)
{
    // Priority is matched by case, so "high" asks for a sound and "HIGH" does not. Audio needs a
    // real Boolean. A missing or mistyped title gets the default one, but the body becomes empty.
    const struct {
        const char *name;
        QVariantMap map;
        QString title, body;
        bool sound, audio;
    } cases[] = {
        {"only body", {{"body", "Stand up"}}, "Quovell", "Stand up", false, false},
        {"high and audio", {{"title", "T"}, {"body", "B"}, {"priority", "high"}, {"audio", true}}, "T", "B", true, true},
        {"HIGH", {{"priority", "HIGH"}}, "Quovell", "", false, false},
        {"audio as text", {{"audio", "true"}}, "Quovell", "", false, false},
        {"mistyped", {{"title", 3}, {"body", QVariantList{}}, {"priority", 1}}, "Quovell", "", false, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const FiredTrigger t = FiredTrigger::fromMap(c.map);
        EXPECT_EQ(t.title, c.title);
        EXPECT_EQ(t.body, c.body);
        EXPECT_EQ(t.wantsSound(), c.sound);
        EXPECT_EQ(t.audio, c.audio);
    }

    QList<CalendarEvent> events;
    // Twelve events, one hour apart from 14:00 UTC, exceed the ten that are sent. The last one
    // sent is Event 9, at 14 + 9 = 23:00.
    for (int i = 0; i < 12; ++i) {
        CalendarEvent e;
        e.title = QString("Event %1").arg(i);
        e.startDate = QDateTime(QDate(2025, 3, 5), QTime(14, 0), Qt::UTC).addSecs(3600 * i);
        e.endDate = e.startDate.addSecs(600);
        e.location = "Room";
        events << e;
    }
    // Two of these count as unread, the first and the last. The text "true", the number 1 and a
    // missing flag do not.
    const QList<QVariantMap> emails{{{"isUnread", true}},    {{"isUnread", false}}, {{"isUnread", "true"}},
                                    {{"isUnread", 1}},       {{"subject", "x"}},    {{"isUnread", true}}};
    const QJsonObject body = FiredTrigger::requestBody("uid", "Europe/Berlin", events, emails);
    // QJsonObject lists its keys in sorted order, so this order is fixed, and any additional key
    // would fail the comparison.
    EXPECT_EQ(body.keys(), (QStringList{"calendar_events", "unread_email_count", "user_id", "user_timezone"}));
    EXPECT_EQ(body.value("unread_email_count").toInt(), 2);
    EXPECT_EQ(body.value("user_timezone").toString(), "Europe/Berlin");
    const QJsonArray list = body.value("calendar_events").toArray();
    ASSERT_EQ(list.size(), 10);
    // The end time and the location were set on the event but must not appear in what is sent.
    EXPECT_EQ(list[0].toObject(), (QJsonObject{{"title", "Event 0"}, {"start_time", "2025-03-05T14:00:00Z"}}));
    EXPECT_EQ(list[9].toObject().value("start_time").toString(), "2025-03-05T23:00:00Z");
    EXPECT_TRUE(FiredTrigger::requestBody("uid", "UTC", {}, {}).value("calendar_events").toArray().isEmpty());

    const struct {
        const char *name;
        QByteArray body;
        // An empty list is a valid answer of 0 and must stay distinct from no list. One element
        // that is not an object makes the whole list invalid, so its good neighbour is not
        // delivered either.
        int triggers;  // -1: no list
    } replies[] = {
        {"three", R"({"triggers":[{"body":"a"},{"body":"b"},{"body":"c"}],"other":1})", 3},
        {"empty", R"({"triggers":[]})", 0},
        {"not objects", R"({"triggers":[{"body":"a"},"b"]})", -1},
        {"missing", R"({"other":[]})", -1},
        {"array", R"([{"body":"a"}])", -1},
        {"bad json", R"({"triggers":[)", -1},
        {"empty body", "", -1},
    };
    for (const auto &r : replies) {
        SCOPED_TRACE(r.name);
        const auto parsed = FiredTrigger::parseReply(r.body);
        EXPECT_EQ(parsed ? int(parsed->size()) : -1, r.triggers);
    }
    EXPECT_EQ(FiredTrigger::parseReply(R"({"triggers":[{"body":"b"},{"body":"a"}]})")->at(1).value("body"), "a");
}
