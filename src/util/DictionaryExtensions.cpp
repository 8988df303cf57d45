/*
 * Looks for the key at the reply's top level only; an empty reply gives false.
 */
#include "DictionaryExtensions.h"

bool containsError(const QJsonObject &reply)
{
    return reply.contains(QLatin1StringView("error"));
}
