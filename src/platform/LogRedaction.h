#pragma once

#include <QString>
#include <QStringView>

// What a log line may carry of outside text: the values of access_token, sk, api_sig and
// password become "<redacted>" wherever they stand, in a query or a form ("access_token=…"), as a
// JSON member ("sk": "…") or as a JSON pair of key and value ({"key": "access_token", "value": "…"},
// as VK repeats its request parameters in an error). Every logged text from a server or an
// address passes through here.
QString redactedForLog(QStringView text);
