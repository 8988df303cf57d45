/*
 * Keeps the search history in memory and mirrors it to user defaults. Each change prepares a whole
 * list and passes it to setHistoryArray, which replaces the copy in memory, writes the key and
 * synchronizes. Searches in the history are answered from memory alone.
 */
#include "ZRSearchHistoryManager.h"

#include "SharedInstance.h"
#include "UserDefaults.h"
#include "UserDefaultsKeys.h"

ZRSearchHistoryManager &ZRSearchHistoryManager::sharedManager()
{
    return SharedInstance<ZRSearchHistoryManager>::require("ZRSearchHistoryManager::sharedManager");
}

ZRSearchHistoryManager::ZRSearchHistoryManager(UserDefaults &defaults)
    : m_defaults(defaults)
{
    // Goes through the setter, so the list just read is also written back.
    setHistoryArray(m_defaults.stringArrayForKey(UD_HISTORY_ARRAY));
}

void ZRSearchHistoryManager::setHistoryArray(const QStringList &historyArray)
{
    m_historyArray = historyArray;
    m_defaults.setStringArray(UD_HISTORY_ARRAY, m_historyArray);
    m_defaults.synchronize();
}

void ZRSearchHistoryManager::addStringToHistory(const QString &query)
{
    if (query.isEmpty())
        return;
    QStringList history = m_historyArray;
    const qsizetype existing = history.indexOf(query);
    // A repeated query moves to the front instead of appearing twice: with [a, b, c], adding c
    // gives [c, a, b].
    if (existing >= 0)
        history.move(existing, 0);
    else
        history.prepend(query);
    setHistoryArray(history);
}

QStringList ZRSearchHistoryManager::getSortedHistoryArrayWithString(const QString &text) const
{
    if (text.isEmpty())
        return m_historyArray;
    // Both sides are composed before comparing, so "é" as one character finds an entry holding e
    // plus a combining accent. The entry itself is returned as stored.
    const QString needle = text.normalized(QString::NormalizationForm_C);
    QStringList matches;
    for (const QString &entry : m_historyArray)
        if (entry.normalized(QString::NormalizationForm_C).contains(needle, Qt::CaseSensitive))
            matches.append(entry);
    return matches;
}

void ZRSearchHistoryManager::clearHistory()
{
    setHistoryArray({});
}
