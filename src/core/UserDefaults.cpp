/*
 * Keeps typed settings in memory and mirrors them in one JSON file. The constructor loads the
 * file, and each set() changes m_values and writes the whole file again under m_mutex. Values
 * carry a type tag in the file so that they come back as the kind they were. The typed getters go
 * through object(), which falls back to the registered defaults, and then convert the value or
 * return an empty one.
 */
#include "core/UserDefaults.h"

#include "core/StoredFile.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStandardPaths>

#include <atomic>

namespace {
std::atomic<UserDefaults *> g_override{nullptr};

QJsonValue encode(const QVariant &v);

QJsonObject tagged(const char *type, const QJsonValue &value)
{
    return QJsonObject{{"t", QString::fromLatin1(type)}, {"v", value}};
}

// Wraps a value with its tag: 42 becomes {"t":"int","v":"42"}. Lists and maps are encoded element
// by element, so nested values keep their types too. decode() must know each tag used here.
QJsonValue encode(const QVariant &v)
{
    switch (v.typeId()) {
    case QMetaType::Bool:
        return tagged("bool", v.toBool());
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Long:
        // Written as text to keep every digit: a number held as a double is exact only up to
        // 9007199254740992.
        return tagged("int", QString::number(v.toLongLong()));
    case QMetaType::Double:
    case QMetaType::Float:
        return tagged("double", v.toDouble());
    case QMetaType::QByteArray:
        return tagged("data", QString::fromLatin1(v.toByteArray().toBase64()));
    case QMetaType::QDateTime:
        // Stored in UTC to the millisecond; decode() turns it into local time, so the instant
        // survives but not the original time zone.
        return tagged("date", v.toDateTime().toUTC().toString(Qt::ISODateWithMs));
    case QMetaType::QVariantList:
    case QMetaType::QStringList: {
        QJsonArray a;
        // A QStringList takes this path too and is read back as a QVariantList of strings.
        for (const QVariant &e : v.toList())
            a.append(encode(e));
        return tagged("array", a);
    }
    case QMetaType::QVariantMap: {
        QJsonObject o;
        const QVariantMap m = v.toMap();
        for (auto it = m.begin(); it != m.end(); ++it)
            o.insert(it.key(), encode(it.value()));
        return tagged("dict", o);
    }
    default:
        return tagged("string", v.toString());
    }
}

QVariant decode(const QJsonValue &j)
{
    const QJsonObject o = j.toObject();
    const QString t = o.value("t").toString();
    const QJsonValue v = o.value("v");
    if (t == "bool")
        return v.toBool();
    if (t == "int")
        return v.toString().toLongLong();
    if (t == "double")
        return v.toDouble();
    if (t == "data")
        return QByteArray::fromBase64(v.toString().toLatin1());
    if (t == "date")
        return QDateTime::fromString(v.toString(), Qt::ISODateWithMs).toLocalTime();
    if (t == "array") {
        QVariantList l;
        for (const QJsonValue &e : v.toArray())
            l.append(decode(e));
        return l;
    }
    if (t == "dict") {
        QVariantMap m;
        const QJsonObject d = v.toObject();
        for (auto it = d.begin(); it != d.end(); ++it)
            m.insert(it.key(), decode(it.value()));
        return m;
    }
    if (t == "string")
        return v.toString();
    // A missing or unknown tag gives an invalid variant, which load() leaves out.
    return {};
}
} // namespace

UserDefaults::UserDefaults(QString filePath)
    : m_path(std::move(filePath))
{
    // No lock is taken, as no other thread can know the object yet.
    load();
}

UserDefaults &UserDefaults::standard()
{
    if (UserDefaults *d = g_override.load())
        return *d;
    // Built on the first call that finds no override, so an override set early enough keeps the
    // real file from being read at all.
    static UserDefaults file(defaultFilePath());
    return file;
}

void UserDefaults::setStandard(UserDefaults *defaults)
{
    // Only the pointer is kept: the object must outlive its use as the standard one, and nullptr
    // brings the file-backed one back.
    g_override.store(defaults);
}

QString UserDefaults::defaultFilePath()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + "/quovell/defaults.json";
}

void UserDefaults::registerDefaults(const QVariantMap &defaults)
{
    std::lock_guard lock(m_mutex);
    // These values are never saved, so they must be registered again in each run. A repeated key
    // takes the newer value.
    for (auto it = defaults.begin(); it != defaults.end(); ++it)
        m_registered.insert(it.key(), it.value());
}

bool UserDefaults::contains(const QString &key) const
{
    std::lock_guard lock(m_mutex);
    // Looks at stored values only: a key that has just a registered default is not contained.
    return m_values.contains(key);
}

UserDefaults::Type UserDefaults::typeOfVariant(const QVariant &v)
{
    // The number and list groups match those in encode(); a type added to one switch needs its
    // place in the other.
    switch (v.typeId()) {
    case QMetaType::UnknownType:
        return Type::None;
    case QMetaType::Bool:
        return Type::Bool;
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Long:
        return Type::Int;
    case QMetaType::Double:
    case QMetaType::Float:
        return Type::Double;
    case QMetaType::QByteArray:
        return Type::Data;
    case QMetaType::QDateTime:
        return Type::Date;
    case QMetaType::QVariantList:
    case QMetaType::QStringList:
        return Type::Array;
    case QMetaType::QVariantMap:
        return Type::Dictionary;
    default:
        return Type::String;
    }
}

UserDefaults::Type UserDefaults::typeOf(const QString &key) const
{
    std::lock_guard lock(m_mutex);
    // An absent key yields an invalid variant and so Type::None, even if a default is registered
    // for it.
    return typeOfVariant(m_values.value(key));
}

QVariant UserDefaults::object(const QString &key) const
{
    std::lock_guard lock(m_mutex);
    // A stored value hides the registered one; with neither, the result is an invalid variant,
    // which the typed getters turn into their empty value.
    auto it = m_values.find(key);
    if (it != m_values.end())
        return it.value();
    return m_registered.value(key);
}

bool UserDefaults::boolForKey(const QString &key) const
{
    const QVariant v = object(key);
    switch (typeOfVariant(v)) {
    case Type::Bool:
    case Type::Int:
    case Type::Double:
        return v.toBool();
    case Type::String: {
        const QString s = v.toString().toLower();
        return s == "true" || s == "yes" || s.toDouble() != 0;
    }
    default:
        return false;
    }
}

qint64 UserDefaults::integerForKey(const QString &key) const
{
    const QVariant v = object(key);
    switch (typeOfVariant(v)) {
    case Type::Bool:
    case Type::Int:
        return v.toLongLong();
    case Type::Double:
        // The cast cuts toward zero: 2.9 gives 2 and -2.9 gives -2.
        return qint64(v.toDouble());
    case Type::String:
        // Read as a double first so that "3.7" gives 3; toLongLong() would reject the text and
        // give 0. Text that is no number gives 0.
        return qint64(v.toString().toDouble());
    default:
        return 0;
    }
}

double UserDefaults::doubleForKey(const QString &key) const
{
    const QVariant v = object(key);
    switch (typeOfVariant(v)) {
    case Type::Bool:
    case Type::Int:
    case Type::Double:
        return v.toDouble();
    case Type::String:
        return v.toString().toDouble();
    default:
        return 0.0;
    }
}

QString UserDefaults::stringForKey(const QString &key) const
{
    const QVariant v = object(key);
    // Numbers are turned into text, but a bool gives a null string, as do data, dates and
    // containers.
    switch (typeOfVariant(v)) {
    case Type::String:
        return v.toString();
    case Type::Int:
    case Type::Double:
        return v.toString();
    default:
        return {};
    }
}

QByteArray UserDefaults::dataForKey(const QString &key) const
{
    const QVariant v = object(key);
    // No conversion here: a string stored under the key gives empty data, not its bytes. The date,
    // array and dictionary getters are just as strict.
    return typeOfVariant(v) == Type::Data ? v.toByteArray() : QByteArray();
}

QDateTime UserDefaults::dateForKey(const QString &key) const
{
    const QVariant v = object(key);
    return typeOfVariant(v) == Type::Date ? v.toDateTime() : QDateTime();
}

QVariantList UserDefaults::arrayForKey(const QString &key) const
{
    const QVariant v = object(key);
    return typeOfVariant(v) == Type::Array ? v.toList() : QVariantList();
}

QVariantMap UserDefaults::dictionaryForKey(const QString &key) const
{
    const QVariant v = object(key);
    return typeOfVariant(v) == Type::Dictionary ? v.toMap() : QVariantMap();
}

void UserDefaults::set(const QString &key, const QVariant &value)
{
    std::lock_guard lock(m_mutex);
    // An invalid variant means removal, which is how removeObject() works; a registered default
    // then shows through again.
    if (!value.isValid())
        m_values.remove(key);
    else
        m_values.insert(key, value);
    // Saving under the lock keeps the file in step with the order of the changes. The write runs
    // on the calling thread, even when the value is unchanged.
    save();
}

void UserDefaults::removeObject(const QString &key)
{
    set(key, QVariant());
}

QStringList UserDefaults::keys() const
{
    std::lock_guard lock(m_mutex);
    return m_values.keys();
}

QString UserDefaults::lastError() const
{
    std::lock_guard lock(m_mutex);
    // Tells how the latest save went; it is empty again after one that succeeds.
    return m_lastError;
}

void UserDefaults::load()
{
    if (m_path.isEmpty())
        return;
    QJsonObject root;
    // The callback decides whether the bytes are usable: they must parse and have an object at the
    // top. root is filled only then.
    const StoredFile::ReadResult stored = StoredFile::read(m_path, StoredFile::settingsLimit, [&root](const QByteArray &bytes) {
        QJsonParseError error;
        const QJsonDocument doc = QJsonDocument::fromJson(bytes, &error);
        if (error.error != QJsonParseError::NoError || !doc.isObject())
            return false;
        root = doc.object();
        return true;
    });
    // A damaged file that could not be moved aside must not be replaced by a save.
    m_savesBlocked = stored.outcome == StoredFile::Outcome::setAside && stored.setAsidePath.isEmpty();
    // Without a readable file m_values stays empty and the registered defaults answer.
    if (stored.outcome != StoredFile::Outcome::read)
        return;
    for (auto it = root.begin(); it != root.end(); ++it) {
        QVariant v = decode(it.value());
        // An entry that cannot be decoded is skipped, and since save() writes only m_values, the
        // next save drops it from the file.
        if (v.isValid())
            m_values.insert(it.key(), v);
    }
}

// Called with m_mutex held.
void UserDefaults::save()
{
    // An empty path makes a store that lives in memory only.
    if (m_path.isEmpty())
        return;
    QJsonObject root;
    for (auto it = m_values.begin(); it != m_values.end(); ++it)
        root.insert(it.key(), encode(it.value()));
    // The change stays in memory for this run, but the file is left alone.
    if (m_savesBlocked) {
        m_lastError = QStringLiteral("the damaged settings file could not be moved aside");
        StoredFile::reportSaveFailure(m_path, m_lastError);
        return;
    }
    QString error;
    if (StoredFile::write(m_path, QJsonDocument(root).toJson(QJsonDocument::Compact), &error))
        m_lastError.clear();
    else
        m_lastError = error;
}
