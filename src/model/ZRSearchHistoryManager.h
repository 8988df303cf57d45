#pragma once

#include <QString>
#include <QStringList>

class UserDefaults;

// The queries the user has searched, most recent first, without duplicates and without a limit.
class ZRSearchHistoryManager
{
public:
    static ZRSearchHistoryManager &sharedManager();

    explicit ZRSearchHistoryManager(UserDefaults &defaults);
    ZRSearchHistoryManager(const ZRSearchHistoryManager &) = delete;
    ZRSearchHistoryManager &operator=(const ZRSearchHistoryManager &) = delete;

    void addStringToHistory(const QString &query);
    // The entries that contain the text (case-sensitive, canonically equivalent forms match),
    // most recent first; everything for an empty text.
    QStringList getSortedHistoryArrayWithString(const QString &text) const;
    bool isHistoryEmpty() const { return m_historyArray.isEmpty(); }
    void clearHistory();

    QStringList historyArray() const { return m_historyArray; }

private:
    void setHistoryArray(const QStringList &historyArray); // the one place that writes the key

    UserDefaults &m_defaults;
    QStringList m_historyArray;
};
