/*
 * One switch on the JSON type picks the text. Arrays and objects go through a compact
 * QJsonDocument, and an undefined value leaves the switch for the return at the end.
 */
#include "JSONText.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QVariant>

QString textFormOfJSONValue(const QJsonValue &value)
{
    switch (value.type()) {
    case QJsonValue::String:
        return value.toString();
    case QJsonValue::Double: {
        // The parser keeps integers apart from other numbers; the variant tells which one it is.
        const QVariant number = value.toVariant();
        // An integer such as 9007199254740993 keeps its last digit here, which a double cannot
        // hold.
        if (number.typeId() == QMetaType::LongLong)
            return QString::number(number.toLongLong());
        return QString::asprintf("%.16g", value.toDouble());
    }
    case QJsonValue::Bool:
        return value.toBool() ? QStringLiteral("1") : QStringLiteral("0");
    case QJsonValue::Null:
        return QStringLiteral("<null>");
    case QJsonValue::Array:
        return QString::fromUtf8(QJsonDocument(value.toArray()).toJson(QJsonDocument::Compact));
    case QJsonValue::Object:
        return QString::fromUtf8(QJsonDocument(value.toObject()).toJson(QJsonDocument::Compact));
    case QJsonValue::Undefined:
        break;
    }
    return QStringLiteral("(null)");
}
