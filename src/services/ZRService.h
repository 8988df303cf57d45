#pragma once

#include <QString>

// The service facade: what the screens call for VK and Last.fm, with the results broadcast as
// notifications. One per process; creating it configures the Last.fm client and the rating
// prompt and evaluates the remote configuration flag.
class ZRService
{
public:
    static ZRService &sharedService();

    // shortVersion keys the remote configuration flag (the application's version by default).
    explicit ZRService(const QString &shortVersion = {});
    ZRService(const ZRService &) = delete;
    ZRService &operator=(const ZRService &) = delete;

    QString lastSearchString() const { return m_lastSearchString; }

    // The per-version switch that turns on real downloads and playback of downloaded files. It is
    // read at each use, so a flag set while the application runs takes effect at the next use.
    static QString configuredKey(const QString &shortVersion);
    static bool isRemoteConfigured();

private:
    void configApp();

    QString m_shortVersion;
    QString m_lastSearchString;
};
