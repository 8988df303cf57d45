#pragma once

#include <QJsonValue>
#include <QString>

// The text form of a decoded reply value, so that replies of any shape read the same way:
//   string       unchanged
//   integer      decimal ("42", "-7")
//   other number shortest of up to 16 significant digits ("0.5", "1e+20"); 3.0 gives "3"
//   true, false  "1", "0"
//   null         "<null>"
//   missing      "(null)" (an undefined QJsonValue, as value() of an absent key gives)
//   array/object compact JSON text ("[1,\"a\"]", "{\"k\":1}")
QString textFormOfJSONValue(const QJsonValue &value);
