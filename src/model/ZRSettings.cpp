/*
 * Holds the search mode and the lookup switch in memory and writes each through to user defaults
 * when it is set.
 */
#include "ZRSettings.h"

#include "SharedInstance.h"
#include "UserDefaults.h"
#include "UserDefaultsKeys.h"

ZRSettings &ZRSettings::sharedSettings()
{
    return SharedInstance<ZRSettings>::require("ZRSettings::sharedSettings");
}

ZRSettings::ZRSettings(UserDefaults &defaults)
    : m_defaults(defaults)
{
    setSearchMode(ZRSearchMode(m_defaults.integerForKey(UD_SEARCH_MODE)));
    // 0 is none of the named modes, so it is replaced by popularity, and the setter stores that
    // too. Any other unknown value is kept.
    if (m_searchMode == 0)
        setSearchMode(ZRSearchModePopularity);
    setIsNotToLoadInfo(m_defaults.boolForKey(UD_IS_NOT_TO_LOAD_INFO));
}

void ZRSettings::setSearchMode(ZRSearchMode searchMode)
{
    m_searchMode = searchMode;
    m_defaults.setInteger(UD_SEARCH_MODE, searchMode);
    m_defaults.synchronize();
}

void ZRSettings::setIsNotToLoadInfo(bool isNotToLoadInfo)
{
    m_isNotToLoadInfo = isNotToLoadInfo;
    m_defaults.setBool(UD_IS_NOT_TO_LOAD_INFO, isNotToLoadInfo);
    m_defaults.synchronize();
}
