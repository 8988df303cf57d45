#pragma once

#include <QMutex>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <memory>

class QSettings;

// The user's defaults database: typed values by key, kept in memory and written to disk by
// synchronize(). Stored as JSON in the XDG config dir, so that arrays keep their type (INI would
// turn a one-element array into a string and lose an empty one).
class UserDefaults
{
public:
    static UserDefaults &standard();
    static QString standardFilePath(); // <XDG config>/Zarnik/Zarnik.json, its folder made

    explicit UserDefaults(const QString &filePath);
    ~UserDefaults();
    UserDefaults(const UserDefaults &) = delete;
    UserDefaults &operator=(const UserDefaults &) = delete;

    QString filePath() const;

    bool hasKey(const QString &key) const;
    QVariant objectForKey(const QString &key) const;     // invalid when absent
    QString stringForKey(const QString &key) const;      // null when absent or not a string
    QStringList stringArrayForKey(const QString &key) const; // empty when absent or not an array of strings
    qint64 integerForKey(const QString &key) const;      // 0 when absent
    bool boolForKey(const QString &key) const;           // false when absent

    void setObject(const QString &key, const QVariant &value); // an invalid value removes the key
    void setString(const QString &key, const QString &value);
    void setStringArray(const QString &key, const QStringList &value);
    void setInteger(const QString &key, qint64 value);
    void setBool(const QString &key, bool value);
    void removeObjectForKey(const QString &key);

    // Writes pending changes to disk; false when the file could not be written.
    bool synchronize();

private:
    mutable QMutex m_mutex;
    std::unique_ptr<QSettings> m_settings;
};
