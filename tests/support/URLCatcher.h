#pragma once

#include <QList>
#include <QObject>
#include <QUrl>

namespace test {

// Receives the addresses the application hands to the desktop's browser or mail client, once
// installed as the handler of their schemes.
class URLCatcher : public QObject
{
    Q_OBJECT
public:
    QList<QUrl> opened;
public Q_SLOTS:
    void open(const QUrl &url) { opened.append(url); }
};

} // namespace test
