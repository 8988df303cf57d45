#pragma once

#include <QObject>

// Counts requests in flight for the status bar's activity spinner: up before each request,
// down in each completion.
class NetworkActivity : public QObject
{
    Q_OBJECT
public:
    static NetworkActivity &shared();

    void incrementActivityCount();
    void decrementActivityCount(); // never goes below zero
    int activityCount() const { return m_count; }
    bool isNetworkActivityIndicatorVisible() const { return m_count > 0; }

    bool isEnabled() const { return m_enabled; }
    void setEnabled(bool enabled) { m_enabled = enabled; }

Q_SIGNALS:
    void activityCountChanged(int count);

private:
    int m_count = 0;
    bool m_enabled = false;
};
