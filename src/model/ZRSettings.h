#pragma once

#include <QtGlobal>

class UserDefaults;

// Values are kept as stored, without a range check.
using ZRSearchMode = quint32;
inline constexpr ZRSearchMode ZRSearchModePopularity = 1;
inline constexpr ZRSearchMode ZRSearchModeDuration = 2;
inline constexpr ZRSearchMode ZRSearchModeDate = 3;

// The user's choices: the sort order of VK searches and the switch that turns Last.fm lookups
// off. Every change is written through to user defaults at once.
class ZRSettings
{
public:
    static ZRSettings &sharedSettings();

    explicit ZRSettings(UserDefaults &defaults);
    ZRSettings(const ZRSettings &) = delete;
    ZRSettings &operator=(const ZRSettings &) = delete;

    ZRSearchMode searchMode() const { return m_searchMode; }
    void setSearchMode(ZRSearchMode searchMode);

    bool isNotToLoadInfo() const { return m_isNotToLoadInfo; }
    void setIsNotToLoadInfo(bool isNotToLoadInfo);

private:
    UserDefaults &m_defaults;
    ZRSearchMode m_searchMode = 0;
    bool m_isNotToLoadInfo = false;
};
