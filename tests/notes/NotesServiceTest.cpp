/*
 * Tests the notes service through its public calls: the reply readers and text functions get
 * tables of input directly, while list, update, save and creation calls run against fake peers and
 * a throwaway cache folder. The helpers start an asynchronous call, keep what its completion
 * delivers in a shared record and wait until the completion has counted itself. The service, its
 * cache and the standard defaults are shared by the whole process, so what one test swaps stays
 * swapped until it is put back. Cache writes run on a queue of their own, after a list's
 * completion, so the file is read once that queue is idle.
 */
#include "core/Dispatch.h"
#include "core/LocalCache.h"
#include "core/UserDefaults.h"
#include "core/UserPreferences.h"
#include "notes/NotesCache.h"
#include "notes/NotesListReader.h"
#include "notes/NotesService.h"
#include "notes/PendingNotesStore.h"
#include "support/FakeAgent.h"
#include "support/FakeBackend.h"
#include "support/FakeScheduler.h"
#include "support/FakeSpeechService.h"
#include "support/TestUtil.h"
#include "NotesTestUtil.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>
#include <gtest/gtest.h>

#include <future>
#include <utility>

namespace {

// The tests plant, read and look for this one file, so the name has to match the one the cache
// uses.
QString cacheFile()
{
    return FreshCacheFolder::path() + "/notes.json";
}

// Goes to the disk directly, past NotesCache, so a test can plant a good list as well as broken
// JSON.
void writeCache(const QByteArray &bytes)
{
    // mkpath also succeeds when the folder is already there, so the helper works before and after
    // a first write.
    QDir().mkpath(FreshCacheFolder::path());
    QFile f(cacheFile());
    f.open(QIODevice::WriteOnly | QIODevice::Truncate);
    f.write(bytes);
}

// The cache file once the writes asked for so far have landed.
QByteArray readCache()
{
    // A completion can arrive before its write has run; without this wait the file could still
    // hold the previous list.
    NotesCache::shared().waitIdle();
    QFile f(cacheFile());
    // "<missing>" is not JSON, so a test can tell an absent file from a stored empty list, which
    // reads as "[]".
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

// Carries the three texts a listed note needs to be kept. Optional keys are inserted by the tests
// that want them.
QJsonObject noteJson(const QString &id, const QString &content = QStringLiteral("c"),
                     const QString &createdAt = QStringLiteral("2026-01-02T10:00:00Z"))
{
    return QJsonObject{{"id", id}, {"content", content}, {"createdAt", createdAt}};
}

// Compact like the text the service writes, with the notes in the order of the ids.
QByteArray cacheOf(const QStringList &ids)
{
    QJsonArray a;
    for (const QString &id : ids)
        a.append(noteJson(id));
    return QJsonDocument(a).toJson(QJsonDocument::Compact);
}

// Keeps the order, so a comparison with a list of ids checks the sequence as well as the members.
QStringList idsOf(const QList<VoiceNote> &notes)
{
    QStringList out;
    for (const VoiceNote &n : notes)
        out << n.id;
    return out;
}

// What a fetchNotes completion delivered. calls is a count and not a flag, so that a second,
// unwanted completion shows up as 2.
struct ListCall {
    int calls = 0;
    bool onMain = false;
    QList<VoiceNote> notes;
};

ListCall fetch()
{
    // Shared with the completion, so one that arrives after the wait has given up still writes to
    // live memory and not to a dead stack frame.
    auto call = std::make_shared<ListCall>();
    NotesService::shared().fetchNotes([call](const QList<VoiceNote> &n) {
        ++call->calls;
        call->onMain = Dispatch::isMainThread();
        call->notes = n;
    });
    // Waits for the first completion, then drains the main queue so that a second one already
    // queued there is counted before the copy is taken. If none comes, calls stays 0 and the list
    // empty.
    waitUntil([&] { return call->calls > 0; });
    drainMainQueue();
    return *call;
}

// outcome is empty until a completion has run and then holds either a note or an error. unsaved is
// filled by the creation and retry completions, which can hand back what is kept for a later try.
struct NoteCall {
    int calls = 0;
    bool onMain = false;
    std::optional<NotesService::NoteOutcome> outcome;
    std::optional<PendingNote> unsaved;
};

// Blocking form of updateNote. Leaving out the transcript passes nullopt, for which the service
// uses the content as the transcript.
NoteCall update(const QString &id, const QString &content, const std::optional<QString> &transcript = {})
{
    auto call = std::make_shared<NoteCall>();
    NotesService::shared().updateNote(id, content, transcript, [call](const NotesService::NoteOutcome &o) {
        ++call->calls;
        call->onMain = Dispatch::isMainThread();
        call->outcome = o;
    });
    waitUntil([&] { return call->calls > 0; });
    drainMainQueue();
    return *call;
}

// Returns without waiting, so a test can look at the record while the chain is still under way.
// For empty audio the completion has already run by then.
std::shared_ptr<NoteCall> startCreation(const QByteArray &pcm)
{
    auto call = std::make_shared<NoteCall>();
    NotesService::shared().createNoteFromPCM(pcm, [call](const NotesService::NoteOutcome &o,
                                                         const std::optional<PendingNote> &unsaved) {
        call->outcome = o;
        call->unsaved = unsaved;
        // Raised last because the waits watch calls: once it is above 0, outcome and unsaved are
        // filled in.
        ++call->calls;
    });
    return call;
}

// Null when no completion has run as well as when the outcome is a note. The pointer leads into c,
// so with a temporary it is good just to the end of the full expression.
const ServiceError *errorOf(const NoteCall &c)
{
    return c.outcome ? std::get_if<ServiceError>(&*c.outcome) : nullptr;
}

// The counterpart for a note, with the same rules for null and lifetime.
const VoiceNote *noteOf(const NoteCall &c)
{
    return c.outcome ? std::get_if<VoiceNote>(&*c.outcome) : nullptr;
}

// 0.75 is exact in binary floating point, so it comes back unchanged after a trip through JSON and
// whole objects can be compared.
QJsonObject probsJson()
{
    const QJsonArray one{QJsonObject{{"token", "calm"}, {"probability", 0.75}}};
    return QJsonObject{{"age", one}, {"gender", one}, {"emotion", one}, {"intent", one}};
}

} // namespace

// A note whose id, content or createdAt is not a text is skipped, while an element that is no
// object spoils the whole reply. In the second row b has no createdAt and the third note has the
// number 3 as id, so a and d remain; the numeric transcript does not cost d its place.
TEST(NotesServiceReplies, ListReplyVariants)
{
    // quick: read by simdjson; otherwise refused by it and read by Qt's reader.
    struct Case {
        const char *body;
        // nullopt expects the reply to be refused as a whole. An empty list expects a usable reply
        // without a usable note, which callers must keep apart from a refusal.
        std::optional<QStringList> ids;
        bool quick = true;
    } cases[] = {
        {R"({"success":true,"notes":[]})", QStringList{}},
        {R"({"success":true,"notes":[{"id":"a","content":"x","createdAt":"t"},{"id":"b","content":"x"},)"
         R"({"id":3,"content":"x","createdAt":"t"},{"id":"d","content":"x","createdAt":"t","transcript":1}]})",
         QStringList{"a", "d"}},
        {R"({"success":true,"notes":[{"id":"a","content":"x","createdAt":"t"},"b"]})", std::nullopt},
        {R"({"success":false,"notes":[]})", std::nullopt},
        {R"({"success":"true","notes":[]})", std::nullopt},
        {R"({"success":true,"notes":{}})", std::nullopt},
        {R"({"success":true})", std::nullopt},
        {R"([{"id":"a","content":"x","createdAt":"t"}])", std::nullopt},
        {"<html>", std::nullopt, false},
        // A key given twice counts with its last value.
        {R"({"success":false,"notes":[],"success":true,"notes":[{"id":"a","content":"x","createdAt":"t","id":"b"}]})",
         QStringList{"b"}},
        {R"({"success":true,"notes":[{"id":"a","content":"x","createdAt":"t","createdAt":null}]})", QStringList{}},
        // Bodies Qt's reader takes and simdjson does not.
        {"{\"success\":true,\"notes\":[{\"id\":\"a\",\"content\":\"tab\tin\",\"createdAt\":\"t\"}]}",
         QStringList{"a"}, false},
        {R"({"success":true,"notes":[{"id":"\ud800","content":"x","createdAt":"t"}]})", QStringList{QString(QChar(0xD800))}, false},
        {R"({"success":true,"big":123456789012345678901234567890,"notes":[{"id":"a","content":"x","createdAt":"t"}]})",
         QStringList{"a"}, false},
        {"\xEF\xBB\xBF{\"success\":true,\"notes\":[]}", QStringList{}, false},
        {R"({"success":true,"notes":[]} x)", std::nullopt, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.body);
        // parsed tells which reader handled the body, not whether the reply is usable:
        // {"success":true} is parsed and still gives no list.
        EXPECT_EQ(NotesListReader::read(c.body).parsed, c.quick);
        const auto list = NotesService::readListReply(c.body);
        // Has to stop the test on a mismatch, since the comparison below dereferences c.ids
        // whenever there is a list.
        ASSERT_EQ(list.has_value(), c.ids.has_value());
        if (list) {
            EXPECT_EQ(idsOf(*list), *c.ids);
        }
    }
    // Every string as Qt's reader gives it.
    const QByteArray body = QJsonDocument(QJsonObject{
        {"success", true},
        {"notes", QJsonArray{QJsonObject{{"id", QString::fromUtf8("é😀\x01\"\\/\u2028")},
                                         {"content", QString::fromUtf8("line\nnext\t\u00a0")},
                                         {"createdAt", "2026-01-02T10:00:00Z"},
                                         {"transcript", QString(QChar(0))},
                                         {"updatedAt", QString()}}}}}).toJson();
    // Guards the comparison below: had the quick reader refused this body, both sides would come
    // from Qt's reader and agree without proving anything.
    ASSERT_TRUE(NotesListReader::read(body).parsed);
    const auto read = NotesService::readListReply(body);
    ASSERT_TRUE(read && read->size() == 1);
    // Qt reads the same bytes for the expected object, so escapes, the NUL character and the empty
    // updatedAt are compared as decoded values, and a dropped key shows up as well.
    const QJsonObject expected = QJsonDocument::fromJson(body).object().value("notes").toArray().first().toObject();
    EXPECT_EQ(read->first().toJson(), expected);
}

// Both readers fill gaps in a successful reply from what was sent. In the second row the id is a
// number and the texts are absent, so the note gets a fresh UUID, "sent", "said" and the passed
// time. The save reader leaves updatedAt out even when the reply has it; the update reader keeps
// it and falls back to the given id.
TEST(NotesServiceReplies, SaveAndUpdateReplies)
{
    // A fixed time makes the fallback createdAt predictable. The 250 ms are left out of it:
    // 09:30:15.250 becomes 09:30:15Z.
    const QDateTime now(QDate(2026, 1, 5), QTime(9, 30, 15, 250), Qt::UTC);
    struct Case {
        const char *body;
        bool update;
        QString id;             // or "UUID" for a fresh upper-case one
        QString content;
        std::optional<QString> transcript;
        QString createdAt;
        std::optional<QString> updatedAt;
        // Empty for a case that expects a note. When it is set, the note fields of the case are
        // not looked at.
        QString errorDomain;
        // A negative code is not compared, and neither is an empty description; the JSON cases use
        // both and check the domain alone.
        int code;
        QString description;
    } cases[] = {
        {R"({"success":true,"note":{"id":"n1","content":"C","transcript":"T","createdAt":"c","updatedAt":"u"}})", false,
         "n1", "C", QString("T"), "c", {}, {}, 0, {}},
        {R"({"success":true,"note":{"id":5,"updatedAt":"u"}})", false, "UUID", "sent", QString("said"),
         "2026-01-05T09:30:15Z", {}, {}, 0, {}},
        {R"({"success":false})", false, {}, {}, {}, {}, {}, "NotesService", 6, "Failed to save note"},
        {R"({"success":false,"error":"quota"})", false, {}, {}, {}, {}, {}, "NotesService", 6, "quota"},
        {R"({"success":true,"note":"n1"})", false, {}, {}, {}, {}, {}, "NotesService", 6, "Failed to save note"},
        {R"([1])", false, {}, {}, {}, {}, {}, "NotesService", 6, "Failed to save note"},
        {"<!DOCTYPE html>", false, {}, {}, {}, {}, {}, "JSON", -1, {}},
        {R"({"success":true,"note":{"id":"n1","content":"C","transcript":"T","createdAt":"c","updatedAt":"u"}})", true,
         "n1", "C", QString("T"), "c", QString("u"), {}, 0, {}},
        {R"({"success":true,"note":{}})", true, "given", "sent", QString("said"), "2026-01-05T09:30:15Z", {}, {}, 0, {}},
        {R"({"success":false,"error":"gone"})", true, {}, {}, {}, {}, {}, "NotesService", 22, "gone"},
        {R"({"note":{}})", true, {}, {}, {}, {}, {}, "NotesService", 22, "Failed to update note"},
        {"not json", true, {}, {}, {}, {}, {}, "JSON", -1, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.body);
        // The save reader takes no id, as a new note has none until the backend answers or one is
        // made up.
        const NotesService::NoteOutcome o = c.update ? NotesService::readUpdateReply(c.body, "given", "sent", "said", now)
                                                     : NotesService::readSaveReply(c.body, "sent", "said", now);
        if (!c.errorDomain.isEmpty()) {
            ASSERT_TRUE(std::holds_alternative<ServiceError>(o));
            const ServiceError &e = std::get<ServiceError>(o);
            EXPECT_EQ(e.domain, c.errorDomain);
            if (c.code >= 0) {
                EXPECT_EQ(e.code, c.code);
            }
            if (!c.description.isEmpty()) {
                EXPECT_EQ(e.description, c.description);
            }
            // An error has no note fields, and the assertion for a VoiceNote below would end the
            // test before the remaining cases.
            continue;
        }
        ASSERT_TRUE(std::holds_alternative<VoiceNote>(o));
        const VoiceNote &n = std::get<VoiceNote>(o);
        // A made-up id differs from run to run, so its shape is checked: groups of 8, 4, 4, 4 and
        // 12 upper-case hex digits.
        if (c.id == "UUID")
            EXPECT_TRUE(QRegularExpression("^[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}$").match(n.id).hasMatch())
                << n.id.toStdString();
        else
            EXPECT_EQ(n.id, c.id);
        EXPECT_EQ(n.content, c.content);
        EXPECT_EQ(n.transcript, c.transcript);
        EXPECT_EQ(n.createdAt, c.createdAt);
        EXPECT_EQ(n.updatedAt, c.updatedAt);
    }
}

// The <unk> marker goes first, in any letter case, and pairs of spaces are then halved in one
// pass. "hello <unk> world" is left with two spaces, which become one. Three spaces are one pair
// and a single one, so two remain. No space is put where a marker stood between letters.
TEST(NotesServiceText, CleaningTheTranscript)
{
    struct Case {
        const char *in;
        const char *out;
    } cases[] = {
        {"hello <unk> world", "hello world"},
        {"<UNK><Unk>", ""},
        {"a    b", "a  b"},          // one pass: four spaces become two
        {"a   b", "a  b"},
        {"  \n spaced\t  ", "spaced"},
        {"no<unk>gap", "nogap"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(NotesService::cleanTranscript(QString::fromUtf8(c.in)), QString::fromUtf8(c.out)) << c.in;
}

// The title takes up to eight words, its first letter in upper case, with an ellipsis when words
// are left over: twelve words give eight and "…". Three sentences turn into bullets without their
// end marks, while two leave the text below the title as it was. Blank input gets a fixed
// placeholder note.
TEST(NotesServiceText, LocalStructuring)
{
    struct Case {
        const char *in;
        const char *out;
    } cases[] = {
        {"   \n ", "# Quick Note\n\n- (empty)"},
        {"Buy milk. Call Ann! Done?", "# Buy milk. Call Ann! Done?\n\n- Buy milk\n- Call Ann\n- Done"},
        {"one two three four five six seven eight nine ten eleven twelve",
         "# One two three four five six seven eight…\n\none two three four five six seven eight nine ten eleven twelve"},
        {"first thing. second thing.", "# First thing. second thing.\n\nfirst thing. second thing."},
        {"ßtraße\tand\nmore", "# SStraße and\nmore\n\nßtraße\tand\nmore"},
        {"a. b. c. ", "# A. b. c.\n\n- a\n- b\n- c"},
        {"😀 smile", "# 😀 smile\n\n😀 smile"},
    };
    // Both columns are UTF-8. The upper case of ß is SS, so the title can be longer than its
    // source, and the emoji is two UTF-16 units that must not be split when the first letter is
    // raised.
    for (const Case &c : cases)
        EXPECT_EQ(NotesService::structureRawTranscript(QString::fromUtf8(c.in)), QString::fromUtf8(c.out)) << c.in;
}

TEST(NotesServiceText, AgentBody)
{
    const QJsonObject body = NotesService::agentBody("t", "device_1", "Ann", std::nullopt);
    // keys() returns the names sorted, hence the alphabetical list. Equality also shows that no
    // voice_metadata_probs key is sent when there are no probabilities.
    EXPECT_EQ(body.keys(), (QStringList{"app_context", "mode", "transcript", "user_id", "user_name"}));
    EXPECT_EQ(body.value("mode"), "notes");
    ASSERT_TRUE(body.value("app_context").isString());
    // app_context is a string that itself holds JSON, not a nested object, so it is parsed a
    // second time. Comparing objects leaves the key order inside the string open.
    EXPECT_EQ(QJsonDocument::fromJson(body.value("app_context").toString().toUtf8()).object(),
              (QJsonObject{{"app_name", "Quovell"}, {"window_title", "Notes"}, {"has_active_text_input", true}}));
    const auto probs = VoiceMetadataProbs::fromJson(probsJson());
    // Goes from JSON to the struct and back, so a group lost in either direction would break the
    // equality.
    EXPECT_EQ(NotesService::agentBody("t", "d", "", probs).value("voice_metadata_probs").toObject(), probsJson());

    struct Case {
        const char *body;
        // nullopt expects an error. An empty processed_text is a result while a missing one is a
        // failure, and note creation depends on that difference: the first is taken as it is, the
        // second leads to local structuring.
        std::optional<QString> text;
        QString error;
    } cases[] = {
        {R"({"success":true,"processed_text":"# T"})", QString("# T"), {}},
        {R"({"success":true,"processed_text":""})", QString(""), {}},
        {R"({"success":true})", {}, "Agent processing failed"},
        {R"({"success":false,"error":"busy"})", {}, "busy"},
        {"oops", {}, "Agent processing failed"},
    };
    for (const Case &c : cases) {
        const auto o = NotesService::readAgentReply(c.body);
        if (c.text) {
            ASSERT_TRUE(std::holds_alternative<QString>(o)) << c.body;
            EXPECT_EQ(std::get<QString>(o), *c.text);
        } else {
            ASSERT_TRUE(std::holds_alternative<ServiceError>(o)) << c.body;
            // The code is 3 for an unreadable body, a refusal and a missing text alike; the
            // description differs when the agent names a reason.
            EXPECT_EQ(std::get<ServiceError>(o).code, 3);
            EXPECT_EQ(std::get<ServiceError>(o).description, c.error);
        }
    }
}

// The body decides and not the status, here 500. b has no createdAt and is skipped, so two of the
// three notes are delivered, logged and cached.
TEST(NotesServiceList, UsableRepliesAreCachedWhateverTheirStatus)
{
    FreshCacheFolder cache;
    FakeBackend backend;
    backend.notesReply(FakeReply::json(
        {{"success", true}, {"notes", QJsonArray{noteJson("a"), QJsonObject{{"id", "b"}, {"content", "x"}}, noteJson("c")}}},
        500));
    StdoutCapture out;
    const ListCall call = fetch();
    const QString log = out.text();
    EXPECT_EQ(call.calls, 1);
    EXPECT_TRUE(call.onMain);
    EXPECT_EQ(idsOf(call.notes), (QStringList{"a", "c"}));
    EXPECT_TRUE(log.contains("📝 Loaded 2 notes")) << log.toStdString();
    // The completion does not wait for the disk, so the write has to land before the cache is read
    // back.
    NotesCache::shared().waitIdle();
    EXPECT_EQ(idsOf(NotesService::readCachedNotes()), (QStringList{"a", "c"}));
    ASSERT_EQ(backend.notesRequests().size(), 1);
    EXPECT_TRUE(backend.notesRequests().first().path.startsWith("/notes/device_"));
    EXPECT_TRUE(backend.notesRequests().first().header("Authorization").isEmpty());

    // While an account is signed in every backend request carries its token.
    const auto signedOut = NotesService::shared().idToken;
    // The token source belongs to the shared service. It is swapped for one list and one update
    // and put back before the checks, so that later requests go out without this token.
    NotesService::shared().idToken = [] { return std::optional<QString>("tok-1"); };
    fetch();
    update("a", "x");
    NotesService::shared().idToken = signedOut;
    EXPECT_EQ(backend.notesRequests().last().header("Authorization"), "Bearer tok-1");
    EXPECT_EQ(backend.noteUpdates().last().header("Authorization"), "Bearer tok-1");

    // An empty list replaces the cache too.
    backend.notesList(QJsonArray{});
    EXPECT_TRUE(fetch().notes.isEmpty());
    EXPECT_EQ(readCache(), "[]");
}

namespace {
// Holds the notes cache queue until released (at the latest when it goes out of scope).
struct CacheQueueHold {
    // The queued job waits for this promise, and whatever is queued behind that job stays where it
    // is until the value is set.
    std::promise<void> promise;
    // A promise throws when it is given a second value. The flag lets an early release() be
    // followed by the one in the destructor.
    bool released = false;
    CacheQueueHold()
    {
        // A shared_future can be copied along with the closure, which a plain future would forbid,
        // and it keeps the shared state alive for the job even if this object is gone first.
        NotesCache::shared().async([held = promise.get_future().share()] { held.wait(); });
    }
    void release()
    {
        // exchange sets the flag and returns its old value, so just the first call gets through to
        // the promise.
        if (!std::exchange(released, true))
            promise.set_value();
    }
    ~CacheQueueHold() { release(); }
};
} // namespace

TEST(NotesServiceList, TheCacheIsWrittenAfterTheCompletionInTheOrderOfTheReplies)
{
    FreshCacheFolder cache;
    FakeBackend backend;
    {
        // While the cache queue is held, lists still reach their completion: nobody waits for the disk.
        CacheQueueHold hold;
        backend.notesList(QJsonArray{noteJson("a"), noteJson("b")});
        EXPECT_EQ(idsOf(fetch().notes), (QStringList{"a", "b"}));
        backend.notesList(QJsonArray{noteJson("c")});
        EXPECT_EQ(idsOf(fetch().notes), (QStringList{"c"}));
        // Both lists have been delivered but their writes still stand behind the held job, so no
        // file exists yet.
        EXPECT_FALSE(QFile::exists(cacheFile()));

        // A failed list request asked for meanwhile is served the last list written.
        backend.notesReply(FakeReply::json({{"success", false}}));
        // fetch() cannot be used here: it would wait for a completion that needs the held queue,
        // and this thread is the one that has to release it.
        auto served = std::make_shared<ListCall>();
        NotesService::shared().fetchNotes([served](const QList<VoiceNote> &n) {
            ++served->calls;
            served->onMain = Dispatch::isMainThread();
            served->notes = n;
        });
        // Two lists plus this call make three requests. Waiting for the third ensures that the
        // call is under way while the writes are still pending.
        waitUntil([&] { return backend.notesRequests().size() == 3; });
        hold.release();
        waitUntil([&] { return served->calls > 0; });
        drainMainQueue();
        EXPECT_EQ(served->calls, 1);
        EXPECT_TRUE(served->onMain);
        // c and not a, b: the read takes its turn behind both writes and so sees the later list.
        EXPECT_EQ(idsOf(served->notes), (QStringList{"c"}));
    }
    {
        // A change made after a list reply merges into that list, written or not yet.
        CacheQueueHold hold;
        // Replaces c from the block above, so the merge below can show which list it started from.
        backend.notesList(QJsonArray{noteJson("e")});
        EXPECT_EQ(idsOf(fetch().notes), (QStringList{"e"}));
        auto merged = std::make_shared<int>(0);
        NotesService::shared().updateNote("d", "new", std::nullopt, [merged](const NotesService::NoteOutcome &) { ++*merged; });
        // The update has to reach the backend while the write of e is still held; otherwise the
        // merge would be tried against a finished file.
        waitUntil([&] { return backend.noteUpdates().size() == 1; });
        hold.release();
        waitUntil([&] { return *merged > 0; });
        // d is not in the list and goes to the front, which gives d, e. A merge into the file as
        // it stood before the release would have given d, c.
        EXPECT_EQ(idsOf(NotesService::readCachedNotes()), (QStringList{"d", "e"}));
    }
}

// Whatever form the backend uses, the file has to match, byte for byte, what VoiceNote makes of
// the notes that were delivered.
TEST(NotesServiceList, TheCacheHoldsTheNotesInTheirOwnForm)
{
    FreshCacheFolder cache;
    FakeBackend backend;
    // Mixes characters JSON has to escape (tab, quote, backslash, a control character) with UTF-8
    // of two and four bytes and a slash, so a difference in escaping shows up in the byte
    // comparison.
    const QJsonObject plain = noteJson("a", QString::fromUtf8("Tab\t \"q\" \\ é 😀 \x01 </b>"));
    QJsonObject both = noteJson("b");
    both.insert("transcript", "said");
    both.insert("updatedAt", "2026-01-03T10:00:00Z");
    QJsonObject nullTranscript = noteJson("c");
    // This note and the next two are accepted although a field is null, a number or unknown to
    // VoiceNote. They make sure the file is built from the parsed notes where the reply has
    // another form.
    nullTranscript.insert("transcript", QJsonValue::Null);
    QJsonObject numberUpdated = noteJson("d");
    numberUpdated.insert("updatedAt", 5);
    QJsonObject extraKey = noteJson("e");
    extraKey.insert("userId", "u1");
    const QJsonObject noDate{{"id", "f"}, {"content", "c"}};
    struct Case {
        const char *name;
        QJsonArray notes;
        QStringList ids;
    } cases[] = {
        {"every note in the cache form", {plain, both}, {"a", "b"}},
        {"a null transcript", {plain, nullTranscript}, {"a", "c"}},
        {"a number for updatedAt", {numberUpdated, both}, {"d", "b"}},
        {"a key of the backend's own", {extraKey}, {"e"}},
        {"a skipped element", {plain, noDate, both}, {"a", "b"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Without a file to start from, a write that did not happen reads as "<missing>" and not
        // as the list of the case before.
        FreshCacheFolder::clear();
        backend.notesList(c.notes);
        const ListCall call = fetch();
        EXPECT_EQ(idsOf(call.notes), c.ids);
        // Built from the delivered notes and not from c.notes, which still hold the skipped
        // element and the foreign key.
        EXPECT_EQ(readCache(), QJsonDocument(VoiceNote::toJsonArray(call.notes)).toJson(QJsonDocument::Compact));
    }
}

// A refusal that still carries notes, a list with a number in it, an empty body with status 200
// and an HTML page all count as no list. None of their notes may reach the caller or the file.
TEST(NotesServiceList, UnusableRepliesServeTheCacheAndLeaveItAlone)
{
    FreshCacheFolder cache;
    FakeBackend backend;
    const QByteArray stored = cacheOf({"x", "y", "z"});
    const FakeReply replies[] = {
        FakeReply::json({{"success", false}, {"notes", QJsonArray{noteJson("a")}}}),
        FakeReply::json({{"success", true}, {"notes", QJsonArray{noteJson("a"), 5}}}),
        FakeReply::text("", 200),
        FakeBackend::htmlErrorPage(502),
    };
    for (const FakeReply &r : replies) {
        // Written anew for each reply, so that a change made by one case cannot carry over into
        // the next.
        writeCache(stored);
        backend.notesReply(r);
        const ListCall call = fetch();
        EXPECT_EQ(call.calls, 1);
        EXPECT_TRUE(call.onMain);
        EXPECT_EQ(idsOf(call.notes), (QStringList{"x", "y", "z"})) << r.body.toStdString();
        // Compares bytes and not ids: serving the cache must not even rewrite it in another form.
        EXPECT_EQ(readCache(), stored);
    }
}

TEST(NotesServiceList, UnreachableBackendServesTheCacheOrNothing)
{
    FreshCacheFolder cache;
    FakeBackend gone;
    gone.peer().stop(); // nothing listens there any more
    {
        writeCache(cacheOf({"x", "y", "z"}));
        StdoutCapture out;
        const ListCall call = fetch();
        EXPECT_EQ(idsOf(call.notes), (QStringList{"x", "y", "z"}));
        EXPECT_TRUE(out.text().contains("🗂️ Using cached notes (3)"));
    }
    {
        FreshCacheFolder::clear();
        StdoutCapture out;
        // With no file the result is an empty list, and the log must not claim that cached notes
        // were used.
        EXPECT_TRUE(fetch().notes.isEmpty());
        EXPECT_FALSE(out.text().contains("Using cached notes"));
    }
    {
        // One record without "id" rejects the whole file, which is set aside.
        QJsonArray a{noteJson("x"), QJsonObject{{"content", "c"}, {"createdAt", "t"}}};
        writeCache(QJsonDocument(a).toJson());
        // The record of x is sound, yet it is not served either: a file is taken whole or not at
        // all.
        EXPECT_TRUE(fetch().notes.isEmpty());
        // The file has left its name, which is free for the next write, and exactly one with the
        // damaged suffix remains beside it.
        EXPECT_FALSE(QFile::exists(cacheFile()));
        EXPECT_EQ(QDir(FreshCacheFolder::path()).entryList({"notes.json.damaged-*"}).size(), 1);
    }
    // No usable address: at once, on the calling thread.
    qputenv("QUOVELL_BACKEND_URL", "not a url");
    // A local counter captured by reference is enough, because the completion runs before
    // fetchNotes returns. For the same reason calls is checked without a wait.
    int calls = 0;
    NotesService::shared().fetchNotes([&](const QList<VoiceNote> &n) {
        ++calls;
        EXPECT_TRUE(n.isEmpty());
    });
    EXPECT_EQ(calls, 1);
    // The environment lasts as long as the process, so the unusable address is replaced before the
    // test ends.
    qputenv("QUOVELL_BACKEND_URL", gone.peer().baseUrl().toString().toUtf8());
}

// A known id is replaced where it stands, while an unknown one goes to the front: b merged into a,
// c gives b, a, c. With no file, or one that cannot be read, the changed note alone becomes the
// cache.
TEST(NotesServiceUpdate, MergesTheChangedNoteIntoTheCache)
{
    FreshCacheFolder cache;
    FakeBackend backend;
    struct Case {
        // nullopt starts the case without a file, which is a different path from a file with
        // broken content.
        std::optional<QByteArray> cache;
        QString id;
        QStringList after;
    } cases[] = {
        {cacheOf({"a", "b", "c"}), "b", {"a", "b", "c"}},
        {cacheOf({"a", "c"}), "b", {"b", "a", "c"}},
        {std::nullopt, "b", {"b"}},
        {QByteArray("{broken"), "b", {"b"}},
    };
    for (const Case &c : cases) {
        FreshCacheFolder::clear();
        if (c.cache)
            writeCache(*c.cache);
        const NoteCall call = update(c.id, "new text");
        EXPECT_TRUE(call.onMain);
        ASSERT_TRUE(noteOf(call));
        const QList<VoiceNote> cached = NotesService::readCachedNotes();
        EXPECT_EQ(idsOf(cached), c.after);
        // The order of the ids does not show whether an entry was replaced or left as it was, so
        // the text of the changed note is checked too.
        for (const VoiceNote &n : cached)
            if (n.id == c.id) {
                EXPECT_EQ(n.content, "new text");
            }
    }
}

TEST(NotesServiceUpdate, BodyTranscriptAndErrors)
{
    FreshCacheFolder cache;
    FakeBackend backend;
    UserDefaults defaults;
    // The defaults are reached through a pointer to this local object, so the reset at the end has
    // to come before the object is destroyed.
    UserDefaults::setStandard(&defaults);
    defaults.setString(UserPreferences::userNameKey, "Ann");
    // The reply names nothing but the id, so content and transcript of the returned note have to
    // come from what was sent.
    backend.noteUpdateReply(FakeReply::json({{"success", true}, {"note", QJsonObject{{"id", "a/b c"}}}}));
    StdoutCapture out;
    const NoteCall call = update("a/b c", "Buy milk");
    const QString log = out.text();
    ASSERT_TRUE(noteOf(call));
    // No transcript was given, so the content stands in for it, in the returned note as well as in
    // the request.
    EXPECT_EQ(noteOf(call)->transcript, QString("Buy milk"));
    ASSERT_EQ(backend.noteUpdates().size(), 1);
    const QJsonObject sent = backend.noteUpdates().first().json();
    EXPECT_EQ(sent.value("transcript"), "Buy milk");
    EXPECT_EQ(sent.value("user_name"), "Ann");
    EXPECT_TRUE(sent.value("user_id").toString().startsWith("device_"));
    // The slash and the space of the id are percent-encoded, which keeps it one path segment; left
    // as it is, "a/b c" would address another path.
    EXPECT_TRUE(log.contains("/notes/a%2Fb%20c")) << log.toStdString();
    EXPECT_FALSE(log.contains("Buy milk")) << "note text reached the log";

    // Taken once the successful update has settled on disk. Both failures below have to leave
    // these bytes as they are.
    const QByteArray before = readCache();
    backend.noteUpdateReply(FakeReply::text("", 200));
    // An empty body is code 21 even with status 200; a readable body that reports failure is code
    // 22.
    EXPECT_EQ(errorOf(update("n", "x"))->code, 21);
    backend.noteUpdateReply(FakeReply::json({{"success", false}}, 404));
    const NoteCall failed = update("n", "x");
    EXPECT_EQ(errorOf(failed)->code, 22);
    // The status is the reason when the body names none.
    EXPECT_EQ(errorOf(failed)->description, "HTTP 404");
    EXPECT_TRUE(failed.onMain);
    EXPECT_EQ(readCache(), before);
    UserDefaults::setStandard(nullptr);
}

TEST(NotesServiceSave, SaveRequestAndItsFailures)
{
    FreshCacheFolder cache;
    FakeBackend backend;
    // Blocking form of the save step that note creation also goes through, called here on its own
    // to see its thread and its error codes.
    auto save = [](const std::optional<VoiceMetadataProbs> &probs) {
        auto call = std::make_shared<NoteCall>();
        NotesService::shared().saveNoteToBackend("content", "said", "device_1", "Ann", probs,
                                                 [call](const NotesService::NoteOutcome &o) {
                                                     call->onMain = Dispatch::isMainThread();
                                                     call->outcome = o;
                                                     ++call->calls;
                                                 });
        waitUntil([&] { return call->calls > 0; });
        return *call;
    };
    const NoteCall ok = save(VoiceMetadataProbs::fromJson(probsJson()));
    ASSERT_TRUE(noteOf(ok));
    // This completion runs off the main thread, unlike those of fetchNotes and updateNote, so a
    // caller that needs the main thread has to switch to it.
    EXPECT_FALSE(ok.onMain);
    const QJsonObject sent = backend.noteSaves().first().json();
    EXPECT_EQ(sent.value("user_id"), "device_1");
    EXPECT_EQ(sent.value("voice_metadata_probs").toObject(), probsJson());
    EXPECT_EQ(readCache(), "<missing>"); // a save leaves the cache alone
    save(std::nullopt);
    // Without probabilities the key is left out altogether and not sent as null.
    EXPECT_FALSE(backend.noteSaves().last().json().contains("voice_metadata_probs"));

    backend.noteSaveReply(FakeReply::text("", 201));
    // An empty body gives code 5 even with status 201. The next two failures are told apart by
    // domain: text that is not JSON, then no connection at all.
    EXPECT_EQ(errorOf(save(std::nullopt))->code, 5);
    backend.noteSaveReply(FakeBackend::htmlErrorPage(500));
    EXPECT_EQ(errorOf(save(std::nullopt))->domain, "JSON");
    // Comes after the cases that need an answer, since the stopped peer gives no more replies.
    backend.peer().stop();
    EXPECT_EQ(errorOf(save(std::nullopt))->domain, NetworkError::transportDomain);

    qputenv("QUOVELL_BACKEND_URL", "::");
    // An unusable address fails with code 4 inside the call itself, so a local counter will do and
    // nothing has to be waited for.
    int calls = 0;
    NotesService::shared().saveNoteToBackend("c", "t", "u", "n", std::nullopt, [&](const NotesService::NoteOutcome &o) {
        ++calls;
        EXPECT_EQ(std::get<ServiceError>(o).code, 4);
    });
    EXPECT_EQ(calls, 1);
}

// The completion runs before createNoteFromPCM returns, which is why calls is 1 without a wait,
// and the backend sees no request.
TEST(NotesServiceCreation, EmptyAudioFailsAtOnce)
{
    FakeBackend backend;
    auto call = startCreation({});
    EXPECT_EQ(call->calls, 1);
    EXPECT_EQ(errorOf(*call)->code, 0);
    EXPECT_EQ(errorOf(*call)->description, "No audio data recorded");
    EXPECT_TRUE(backend.peer().requests().isEmpty());
}

// The audio goes to the speech service, the cleaned transcript to the agent, and the agent's text
// together with that transcript to the backend. Each peer's request is checked, with and without
// voice probabilities.
TEST(NotesServiceCreation, TheWholeChainAgainstThePeers)
{
    FreshCacheFolder cache;
    FakeBackend backend;
    FakeAgent agent;
    FakeSpeechService speech;
    const QByteArray pcm(3200, '\1');
    agent.processReply(FakeReply::json({{"success", true}, {"processed_text", "# Groceries\n\n- milk"}}));

    struct Case {
        bool metadata;
    } cases[] = {{true}, {false}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.metadata);
        // Without the marker two spaces are left in the middle and two at the end. Cleaning makes
        // "buy milk" of it, and that is the text the agent, the backend and the finished note have
        // to see.
        QJsonObject reply{{"transcript", "buy <unk> milk  "}};
        if (c.metadata)
            reply.insert("metadata_probs", probsJson());
        speech.replyWith(reply);
        // The checks below take the first request of each peer, so those of the earlier round have
        // to go.
        agent.peer().clearRequests();
        backend.peer().clearRequests();
        StdoutCapture out;
        auto call = startCreation(pcm);
        ASSERT_TRUE(waitUntil([&] { return call->calls > 0; }));
        const QString log = out.text();
        ASSERT_TRUE(noteOf(*call));
        EXPECT_EQ(noteOf(*call)->content, "# Groceries\n\n- milk");
        EXPECT_EQ(noteOf(*call)->transcript, QString("buy milk"));
        // -1 cannot equal a size, so a request without a file part fails the check and is not
        // dereferenced.
        EXPECT_EQ(speech.pcmRequests().last().part("file") ? speech.pcmRequests().last().part("file")->content.size() : -1,
                  pcm.size());
        const QJsonObject toAgent = agent.processRequests().first().json();
        EXPECT_EQ(toAgent.value("transcript"), "buy milk");
        EXPECT_EQ(toAgent.value("mode"), "notes");
        const QJsonObject saved = backend.noteSaves().first().json();
        EXPECT_EQ(saved.value("content"), "# Groceries\n\n- milk");
        EXPECT_EQ(saved.value("transcript"), "buy milk");
        // The probabilities reach both the agent and the backend, or neither.
        EXPECT_EQ(toAgent.contains("voice_metadata_probs"), c.metadata);
        EXPECT_EQ(saved.contains("voice_metadata_probs"), c.metadata);
        if (c.metadata) {
            EXPECT_EQ(saved.value("voice_metadata_probs").toObject(), probsJson());
        }
        // The service may log that a transcript came in but not quote it. Transcript and note both
        // contain "milk", so that word must not turn up in a line with the notes mark.
        for (const QString &line : log.split('\n'))
            if (line.startsWith("📝")) {
                EXPECT_FALSE(line.contains("milk")) << line.toStdString();
            }
        EXPECT_TRUE(log.contains("📝 ASR transcript: ")) << log.toStdString();
    }
}

TEST(NotesServiceCreation, AgentFailuresFallBackToLocalStructuring)
{
    FreshCacheFolder cache;
    FakeBackend backend;
    FakeSpeechService speech;
    speech.replyTranscript("pack the bags. book a cab! call home?");
    // The transcript has exactly eight words, so the title takes them all without an ellipsis, and
    // three sentences, so bullets follow.
    const QString structured = "# Pack the bags. book a cab! call home?\n\n- pack the bags\n- book a cab\n- call home";
    auto create = [] {
        auto call = startCreation(QByteArray(320, '\2'));
        EXPECT_TRUE(waitUntil([&] { return call->calls > 0; }));
        return call;
    };
    {
        FakeAgent agent;
        agent.processEmptyText();
        auto call = create();
        ASSERT_TRUE(noteOf(*call));
        EXPECT_EQ(noteOf(*call)->content, ""); // taken unchanged, no local rules
        // Success without processed_text counts as a failure, unlike the empty text above, so the
        // local rules step in.
        agent.processReply(FakeReply::json({{"success", true}}));
        call = create();
        EXPECT_EQ(noteOf(*call)->content, structured);
        // Now no usable answer comes at all, and the note still has to be completed and saved.
        agent.refuse();
        call = create();
        EXPECT_EQ(noteOf(*call)->content, structured);
    }
    {
        // A hanging agent holds the note back for 30 s of (virtual) time.
        FakeScheduler clock;
        FakeAgent agent;
        agent.processHangs();
        auto call = startCreation(QByteArray(320, '\2'));
        // The clock is moved once the request has reached the agent; before that the time limit
        // might not be running, and the 29.5 s would not count towards it.
        ASSERT_TRUE(agent.peer().waitForRequests(1, "/process"));
        clock.advance(29.5);
        // Gives a completion that came too early the chance to run before the count is checked.
        drainMainQueue();
        EXPECT_EQ(call->calls, 0);
        // 29.5 + 0.6 = 30.1 s, just past the limit, so the two checks pin it between 29.5 and 30.1
        // s.
        clock.advance(0.6);
        ASSERT_TRUE(waitUntil([&] { return call->calls > 0; }));
        ASSERT_TRUE(noteOf(*call));
        EXPECT_EQ(noteOf(*call)->content, structured);
    }
    // Only "<unk>": the check passes, the transcript is empty, the agent is away.
    speech.replyTranscript("<UNK>");
    auto call = create();
    ASSERT_TRUE(noteOf(*call));
    EXPECT_EQ(noteOf(*call)->content, "# Quick Note\n\n- (empty)");
    EXPECT_EQ(backend.noteSaves().last().json().value("transcript"), "");
}

TEST(NotesServiceCreation, RecognitionFailuresAndAFailedSaveKeepingTheNote)
{
    FreshCacheFolder cache;
    FakeBackend backend;
    FakeSpeechService speech;
    FakeAgent agent;
    agent.processReply(FakeReply::json({{"success", true}, {"processed_text", "# Call Bob"}}));
    auto create = [] {
        auto call = startCreation(QByteArray(320, '\2'));
        EXPECT_TRUE(waitUntil([&] { return call->calls > 0; }));
        return call;
    };
    // An empty transcript is an answer and not an outage: it gives code 1 and keeps nothing for a
    // retry.
    speech.replyTranscript("");
    auto call = create();
    EXPECT_EQ(errorOf(*call)->code, 1);
    EXPECT_EQ(errorOf(*call)->description, "No speech detected");
    EXPECT_FALSE(call->unsaved);

    speech.replyWith(FakeReply::json({{"error", "model down"}}, 503));
    call = create();
    ASSERT_TRUE(errorOf(*call));
    // The speech service's own error is passed on, domain and message, and not turned into one of
    // the notes codes.
    EXPECT_NE(errorOf(*call)->domain, NotesService::errorDomain);
    EXPECT_TRUE(errorOf(*call)->description.contains("model down")) << errorOf(*call)->description.toStdString();
    // The chain stops at recognition: up to this point neither the agent nor the backend has had a
    // request.
    EXPECT_TRUE(agent.processRequests().isEmpty());
    EXPECT_TRUE(backend.noteSaves().isEmpty());
    // The recording is kept to be transcribed later, its samples in a file of the store.
    ASSERT_TRUE(call->unsaved);
    ASSERT_TRUE(call->unsaved->awaitsTranscription());
    EXPECT_TRUE(call->unsaved->content.isEmpty());
    // Samples and sample rate are what a later recognition needs, so both have to come back from
    // the store as they were recorded.
    const std::optional<PendingNotesStore::Audio> kept = PendingNotesStore::readAudio(call->unsaved->audioFile);
    ASSERT_TRUE(kept);
    EXPECT_EQ(kept->samples, QByteArray(320, '\2'));
    EXPECT_EQ(kept->sampleRate, 16000);
    // Retried while the service still fails: still kept as that recording.
    auto again = std::make_shared<NoteCall>();
    // For a record that still awaits transcription the retry starts with recognition again and not
    // with the save.
    NotesService::shared().retrySave(*call->unsaved, [again](const NotesService::NoteOutcome &o,
                                                            const std::optional<PendingNote> &unsaved) {
        again->outcome = o;
        again->unsaved = unsaved;
        ++again->calls;
    });
    ASSERT_TRUE(waitUntil([&] { return again->calls > 0; }));
    ASSERT_TRUE(again->unsaved);
    // The same local id and the same audio file show that a failed retry hands back the record it
    // was given and does not make a second one.
    EXPECT_EQ(again->unsaved->localId, call->unsaved->localId);
    EXPECT_EQ(again->unsaved->audioFile, call->unsaved->audioFile);
    // One request for the empty transcript, one for the 503 and one for the retry.
    EXPECT_EQ(speech.pcmRequests().size(), 3);

    // From here recognition and agent succeed and the save alone fails, so what is kept is a
    // finished note with content and transcript.
    speech.replyTranscript("call bob");
    backend.noteSaveReply(FakeReply::json({{"success", false}, {"error", "disk full"}}));
    call = create();
    EXPECT_EQ(errorOf(*call)->code, 6);
    EXPECT_EQ(errorOf(*call)->description, "disk full");
    ASSERT_TRUE(call->unsaved);
    EXPECT_EQ(call->unsaved->content, "# Call Bob");
    EXPECT_EQ(call->unsaved->transcript, "call bob");

    // The retry sends the same save again.
    backend.noteSaveReply(FakeReply::json({{"success", true}, {"note", QJsonObject{{"id", "n9"}, {"createdAt", "t"}}}}));
    auto retried = std::make_shared<NoteCall>();
    NotesService::shared().retrySave(*call->unsaved, [retried](const NotesService::NoteOutcome &o,
                                                              const std::optional<PendingNote> &unsaved) {
        retried->outcome = o;
        retried->unsaved = unsaved;
        ++retried->calls;
    });
    ASSERT_TRUE(waitUntil([&] { return retried->calls > 0; }));
    EXPECT_EQ(noteOf(*retried)->id, "n9");
    const QList<CapturedRequest> saves = backend.noteSaves();
    // The failed save and its retry are the only two, as the earlier failures ended before saving.
    // Equal bodies show that the kept text and the user fields go out again unchanged.
    ASSERT_EQ(saves.size(), 2);
    EXPECT_EQ(saves.at(0).json(), saves.at(1).json());
}
