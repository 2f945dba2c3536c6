#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QVariant>
#include <QVariantList>
#include <QVariantMap>

#include <mutex>

// A typed key-value store: bools, integers, doubles, strings, data, dates, arrays and dictionaries
// keep their type across restarts (callers check "stored as a Bool"). Saved atomically as JSON in
// the XDG config folder; an instance made with an empty path lives in memory only. A file that
// cannot be read is set aside (StoredFile) and the store starts from the registered defaults.
class UserDefaults {
public:
    enum class Type { None, Bool, Int, Double, String, Data, Date, Array, Dictionary };

    explicit UserDefaults(QString filePath = {});

    static UserDefaults &standard();
    // Replaces the shared instance (tests); nullptr restores the file-backed one.
    static void setStandard(UserDefaults *defaults);
    static QString defaultFilePath();

    // Values returned when a key was never set.
    void registerDefaults(const QVariantMap &defaults);

    bool contains(const QString &key) const;          // set, not registered
    Type typeOf(const QString &key) const;            // of the set value
    QVariant object(const QString &key) const;        // set value, else registered, else invalid

    bool boolForKey(const QString &key) const;
    qint64 integerForKey(const QString &key) const;
    double doubleForKey(const QString &key) const;
    QString stringForKey(const QString &key) const;   // empty when absent or not text
    QByteArray dataForKey(const QString &key) const;
    QDateTime dateForKey(const QString &key) const;
    QVariantList arrayForKey(const QString &key) const;
    QVariantMap dictionaryForKey(const QString &key) const;

    void set(const QString &key, const QVariant &value);  // an invalid value removes the key
    void setBool(const QString &key, bool v) { set(key, QVariant(v)); }
    void setInteger(const QString &key, qint64 v) { set(key, QVariant(v)); }
    void setDouble(const QString &key, double v) { set(key, QVariant(v)); }
    void setString(const QString &key, const QString &v) { set(key, QVariant(v)); }
    void removeObject(const QString &key);
    QStringList keys() const;

    // Last write error, empty when the last save worked.
    QString lastError() const;

private:
    static Type typeOfVariant(const QVariant &v);
    void load();
    void save();

    QString m_path;
    mutable std::mutex m_mutex;
    QVariantMap m_values;
    QVariantMap m_registered;
    QString m_lastError;
    bool m_savesBlocked = false;
};
