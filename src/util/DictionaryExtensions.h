#pragma once

#include <QJsonObject>

// A VK reply is an error reply when it carries the key "error", whatever its value.
bool containsError(const QJsonObject &reply);
