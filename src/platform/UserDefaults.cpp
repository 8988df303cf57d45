/*
 * Stores the application's preferences in one JSON file through QSettings, using a custom format
 * made of readJSON and writeJSON. Reads and writes of values meet in objectForKey and setObject,
 * which hold the mutex while they touch QSettings. The typed getters convert a copy afterwards,
 * because a value may come back from JSON in another type than it was set with. Changes are pushed
 * to disk, and failures reported, by synchronize.
 */
#include "UserDefaults.h"

#include "AppConfig.h"
#include "PlatformLogging.h"
#include "SharedInstance.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSettings>
#include <QStandardPaths>

namespace {

bool readJSON(QIODevice &device, QSettings::SettingsMap &map)
{
    const QByteArray bytes = device.readAll();
    // An empty or blank file counts as having no settings rather than as an error.
    if (bytes.trimmed().isEmpty())
        return true;
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &error);
    if (!document.isObject()) {
        qCWarning(lcPlatform) << "user defaults file is not a JSON object:" << error.errorString();
        return false;
    }
    const QJsonObject object = document.object();
    for (auto it = object.begin(); it != object.end(); ++it)
        map.insert(it.key(), it.value().toVariant());
    return true;
}

bool writeJSON(QIODevice &device, const QSettings::SettingsMap &map)
{
    QJsonObject object;
    for (auto it = map.cbegin(); it != map.cend(); ++it)
        object.insert(it.key(), QJsonValue::fromVariant(it.value()));
    const QByteArray bytes = QJsonDocument(object).toJson(QJsonDocument::Indented);
    // A short write counts as failure, which QSettings then shows in its status.
    return device.write(bytes) == bytes.size();
}

QSettings::Format jsonFormat()
{
    // Registered once for the process, since each registration uses up one of Qt's limited custom
    // format slots.
    static const QSettings::Format format = QSettings::registerFormat(QStringLiteral("json"), readJSON, writeJSON);
    return format;
}

} // namespace

UserDefaults &UserDefaults::standard()
{
    return SharedInstance<UserDefaults>::require("UserDefaults::standard");
}

QString UserDefaults::standardFilePath()
{
    const QString dir = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + u'/'
                        + AppConfig::applicationName();
    // The directory must exist before QSettings can create the file in it.
    QDir().mkpath(dir);
    return dir + u'/' + AppConfig::applicationName() + QStringLiteral(".json");
}

UserDefaults::UserDefaults(const QString &filePath)
    : m_settings(std::make_unique<QSettings>(filePath, jsonFormat()))
{
    // Lookups are answered from this file alone, not from wider settings locations.
    m_settings->setFallbacksEnabled(false);
}

UserDefaults::~UserDefaults() = default;

QString UserDefaults::filePath() const
{
    return m_settings->fileName();
}

bool UserDefaults::hasKey(const QString &key) const
{
    QMutexLocker lock(&m_mutex);
    return m_settings->contains(key);
}

QVariant UserDefaults::objectForKey(const QString &key) const
{
    QMutexLocker lock(&m_mutex);
    return m_settings->value(key);
}

QString UserDefaults::stringForKey(const QString &key) const
{
    const QVariant value = objectForKey(key);
    if (value.typeId() == QMetaType::QString)
        return value.toString();
    // A number stored under the key reads as its decimal text.
    if (value.typeId() == QMetaType::LongLong || value.typeId() == QMetaType::Int || value.typeId() == QMetaType::Double)
        return value.toString();
    return {};
}

QStringList UserDefaults::stringArrayForKey(const QString &key) const
{
    const QVariant value = objectForKey(key);
    // A list set in this run is still a QStringList; one loaded from JSON is a QVariantList and is
    // checked item by item.
    if (value.typeId() == QMetaType::QStringList)
        return value.toStringList();
    if (value.typeId() != QMetaType::QVariantList)
        return {};
    QStringList strings;
    for (const QVariant &item : value.toList()) {
        // One item that is not a string voids the whole list: ["a", 1] reads as empty, not as
        // ["a"].
        if (item.typeId() != QMetaType::QString)
            return {};
        strings.append(item.toString());
    }
    return strings;
}

qint64 UserDefaults::integerForKey(const QString &key) const
{
    const QVariant value = objectForKey(key);
    // Text is trimmed first, so " 42 " reads as 42; text that is no whole number gives 0, as does
    // a missing key.
    if (value.typeId() == QMetaType::QString)
        return value.toString().trimmed().toLongLong();
    // The cast cuts toward zero, 2.7 becoming 2, where QVariant's own conversion would round to 3.
    if (value.typeId() == QMetaType::Double)
        return qint64(value.toDouble());
    return value.toLongLong();
}

bool UserDefaults::boolForKey(const QString &key) const
{
    const QVariant value = objectForKey(key);
    // QVariant would take any text but "", "0" and "false" as true, "no" included. Here only
    // "yes", "true" or a nonzero whole number counts, so "YES" and "2" are true and "no" is false.
    if (value.typeId() == QMetaType::QString) {
        const QString text = value.toString().trimmed();
        return text.compare(u"yes", Qt::CaseInsensitive) == 0 || text.compare(u"true", Qt::CaseInsensitive) == 0
               || text.toLongLong() != 0;
    }
    if (value.typeId() == QMetaType::Double)
        return value.toDouble() != 0.0;
    return value.toBool();
}

void UserDefaults::setObject(const QString &key, const QVariant &value)
{
    QMutexLocker lock(&m_mutex);
    // An invalid QVariant removes the key. An empty string is still a valid value, so setString
    // with one keeps the key present.
    if (value.isValid())
        m_settings->setValue(key, value);
    else
        m_settings->remove(key);
}

void UserDefaults::setString(const QString &key, const QString &value) { setObject(key, value); }
void UserDefaults::setStringArray(const QString &key, const QStringList &value) { setObject(key, value); }
void UserDefaults::setInteger(const QString &key, qint64 value) { setObject(key, value); }
void UserDefaults::setBool(const QString &key, bool value) { setObject(key, value); }

void UserDefaults::removeObjectForKey(const QString &key)
{
    QMutexLocker lock(&m_mutex);
    m_settings->remove(key);
}

bool UserDefaults::synchronize()
{
    QMutexLocker lock(&m_mutex);
    // Status is read after sync and under the same lock, so no other call on this object comes
    // between them.
    m_settings->sync();
    if (m_settings->status() != QSettings::NoError) {
        qCWarning(lcPlatform) << "user defaults could not be written to" << m_settings->fileName();
        return false;
    }
    return true;
}
