/*
 * Turns a JSON description of a fault into a checked Fault value, writes such a value back as
 * JSON, and alters reply bodies to match one. parseFault is the strict way in: it refuses unknown
 * keys, out-of-range numbers and settings that don't fit the mode, and passes each edit through
 * parseEdit and parsePointer, so a path reaches the editing code already split into unescaped
 * tokens. applyEdits then walks those tokens through a JSON document, and malformedBody spoils a
 * body outright. Delays, modes and statuses are only validated and carried here. The functions
 * share no changing state, just the constant table of mode names.
 */
#include "Fault.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonParseError>

#include <cmath>

namespace standin {

namespace {

// Pairs a mode with its spelling in JSON. The name is UTF-16 so that it can be compared with a
// QString without conversion.
struct ModeName {
    Fault::Mode mode;
    const char16_t *name;
};

// The single source for mode names in both directions and for the list in the error message. Each
// mode needs an entry here: Fault::toJSON dereferences the result of modeName without checking it,
// so a non-normal mode left out would make that undefined behaviour.
constexpr ModeName kModes[] = {
    {Fault::Mode::Normal, u"normal"},       {Fault::Mode::Stall, u"stall"},
    {Fault::Mode::Close, u"close"},         {Fault::Mode::Truncate, u"truncate"},
    {Fault::Mode::StallMidBody, u"stallMidBody"}, {Fault::Mode::Malformed, u"malformed"},
    {Fault::Mode::Trickle, u"trickle"},
};

QString modeList()
{
    QStringList names;
    for (const ModeName &m : kModes)
        names.append(QString::fromUtf16(m.name));
    return names.join(QStringLiteral(", "));
}

// A whole number within [low, high], from a JSON number.
std::optional<qint64> wholeNumber(const QJsonValue &value, qint64 low, qint64 high)
{
    // Numbers written as text, such as "5", are refused rather than converted.
    if (!value.isDouble())
        return std::nullopt;
    const double d = value.toDouble();
    // The range is checked while the value is still a double, because converting one that doesn't
    // fit into qint64 is undefined. 3.0 passes as 3, while 2.5 fails because its floor is 2. The
    // bounds themselves must be exact as doubles, which holds for whole numbers up to 2^53.
    if (!std::isfinite(d) || d != std::floor(d) || d < double(low) || d > double(high))
        return std::nullopt;
    return qint64(d);
}

// Accepts the characters from space to "~" only. That keeps out carriage returns and line feeds,
// which would end a header line early, and makes the later toLatin1 conversion lossless.
bool isHeaderText(const QString &text)
{
    return !text.isEmpty() && std::all_of(text.cbegin(), text.cend(), [](QChar c) {
        return c.unicode() >= 0x20 && c.unicode() < 0x7f;
    });
}

// Reads one entry of "edits". On failure it fills error and returns nothing; index serves only to
// name the entry in the message, counted from 0. The checks for "set" and "remove" differ, so the
// operation is settled before the value is looked at.
std::optional<JSONEdit> parseEdit(const QJsonValue &value, int index, QString &error)
{
    const QString where = QStringLiteral("edits[%1]").arg(index);
    if (!value.isObject()) {
        error = where + QStringLiteral(" must be an object");
        return std::nullopt;
    }
    const QJsonObject object = value.toObject();
    for (auto it = object.begin(); it != object.end(); ++it) {
        if (it.key() != u"op" && it.key() != u"path" && it.key() != u"value") {
            error = where + QStringLiteral(": unknown key \"%1\"").arg(it.key());
            return std::nullopt;
        }
    }
    JSONEdit edit;
    // A missing or non-string "op" becomes an empty string here and so ends in the same error as
    // an unknown operation.
    const QString op = object.value(u"op").toString();
    if (op == u"remove") {
        edit.op = JSONEdit::Op::Remove;
    } else if (op == u"set") {
        edit.op = JSONEdit::Op::Set;
    } else {
        error = where + QStringLiteral(": \"op\" must be \"remove\" or \"set\"");
        return std::nullopt;
    }
    if (!object.value(u"path").isString()) {
        error = where + QStringLiteral(": \"path\" must be a JSON pointer text such as \"/response/1/url\"");
        return std::nullopt;
    }
    QString pointerError;
    const std::optional<QStringList> path = parsePointer(object.value(u"path").toString(), &pointerError);
    if (!path) {
        error = where + QStringLiteral(": ") + pointerError;
        return std::nullopt;
    }
    edit.path = *path;
    if (edit.op == JSONEdit::Op::Set) {
        // Presence is tested, not the value itself, so an explicit null is a valid value to set.
        if (!object.contains(u"value")) {
            error = where + QStringLiteral(": \"set\" needs a \"value\"");
            return std::nullopt;
        }
        edit.value = object.value(u"value");
    } else {
        if (object.contains(u"value")) {
            error = where + QStringLiteral(": \"remove\" takes no \"value\"");
            return std::nullopt;
        }
        // An empty path stands for the whole document. Setting it replaces the document, but
        // removing it would leave nothing to send.
        if (edit.path.isEmpty()) {
            error = where + QStringLiteral(": the whole document cannot be removed");
            return std::nullopt;
        }
    }
    return edit;
}

// An array index token: a canonical decimal number (RFC 6901: no leading zeros).
std::optional<qsizetype> arrayIndex(const QString &token)
{
    // Nine digits at most keep the result at 999999999 or below, so the sum below can't overflow
    // even a 32-bit qsizetype. "0" passes; "01" and the empty token don't.
    if (token.isEmpty() || token.size() > 9 || (token.size() > 1 && token.front() == u'0'))
        return std::nullopt;
    qsizetype index = 0;
    for (QChar c : token) {
        if (c < u'0' || c > u'9')
            return std::nullopt;
        index = index * 10 + (c.unicode() - u'0');
    }
    return index;
}

// Applies an edit to the part of the document that path names from depth onwards, one token per
// level of recursion. depth must be below path.size(), so callers handle the empty path
// themselves. Qt's JSON containers are values: each level changes its own copy and must store it
// back into its parent, or the change is lost. A path that leads nowhere leaves the node as it
// was; missing parents are not created, so setting "/a/b" in {} does nothing.
void applyAt(QJsonValue &node, const QStringList &path, qsizetype depth, const JSONEdit &edit)
{
    const QString &token = path.at(depth);
    const bool last = depth + 1 == path.size();
    if (node.isObject()) {
        QJsonObject object = node.toObject();
        // "*" stands for every member, so a member whose key is literally "*" can't be addressed
        // alone. As the last step it clears the object on remove and overwrites each value on set;
        // earlier in the path it carries the rest of the path into each child.
        if (token == u"*") {
            if (last && edit.op == JSONEdit::Op::Remove) {
                object = QJsonObject();
            } else {
                // Only values change in this loop, never the set of keys, so the iterator stays
                // valid.
                for (auto it = object.begin(); it != object.end(); ++it) {
                    if (last) {
                        it.value() = edit.value;
                    } else {
                        QJsonValue child = it.value();
                        applyAt(child, path, depth + 1, edit);
                        it.value() = child;
                    }
                }
            }
        } else if (last) {
            // Removing an absent key does nothing, while setting one adds it.
            if (edit.op == JSONEdit::Op::Remove)
                object.remove(token);
            else
                object.insert(token, edit.value);
        } else {
            const auto it = object.find(token);
            if (it == object.end())
                return;
            QJsonValue child = it.value();
            applyAt(child, path, depth + 1, edit);
            it.value() = child;
        }
        node = object;
        return;
    }
    if (node.isArray()) {
        QJsonArray array = node.toArray();
        if (token == u"*") {
            if (last && edit.op == JSONEdit::Op::Remove) {
                array = QJsonArray();
            } else {
                for (qsizetype i = 0; i < array.size(); ++i) {
                    if (last) {
                        array.replace(i, edit.value);
                    } else {
                        QJsonValue child = array.at(i);
                        applyAt(child, path, depth + 1, edit);
                        array.replace(i, child);
                    }
                }
            }
        } else if (token == u"-") {
            // "-" means the place after the last element, so it can only take a new value. There
            // is nothing there to remove or to step into.
            if (last && edit.op == JSONEdit::Op::Set)
                array.append(edit.value);
            else
                return;
        } else {
            const std::optional<qsizetype> index = arrayIndex(token);
            // An index equal to the size is let through because a set there appends. With three
            // elements, setting "/3" adds a fourth and setting "/4" does nothing; removing "/3" or
            // going deeper through it does nothing either.
            if (!index || *index > array.size())
                return;
            if (last) {
                if (edit.op == JSONEdit::Op::Remove) {
                    if (*index < array.size())
                        array.removeAt(*index);
                } else if (*index == array.size()) {
                    array.append(edit.value);
                } else {
                    array.replace(*index, edit.value);
                }
            } else {
                if (*index == array.size())
                    return;
                QJsonValue child = array.at(*index);
                applyAt(child, path, depth + 1, edit);
                array.replace(*index, child);
            }
        }
        node = array;
    }
    // Anything else has no members: the path leads nowhere.
}

} // namespace

// True only when no field asks for a change. The optional fields are tested for presence, not
// value, so a truncateAfter of 0 still counts as a fault, as does a status given with the normal
// mode.
bool Fault::isNormal() const
{
    return delayMs == 0 && mode == Mode::Normal && !truncateAfter && !trickleBytes && !trickleMs && !status && !body
           && !contentType && edits.isEmpty();
}

// Writes only the fields that differ from the default, so a normal fault becomes {}. The keys are
// those parseFault reads, and a fault that came from there can be read back; a new field needs
// adding in both places and in isNormal.
QJsonObject Fault::toJSON() const
{
    QJsonObject object;
    if (delayMs != 0)
        object.insert(u"delayMs", delayMs);
    if (mode != Mode::Normal)
        object.insert(u"mode", *modeName(mode));
    // Converted to double because JSON numbers are held that way. parseFault caps the value at
    // 2^40, well inside what a double holds exactly.
    if (truncateAfter)
        object.insert(u"truncateAfter", double(*truncateAfter));
    if (trickleBytes)
        object.insert(u"trickleBytes", double(*trickleBytes));
    if (trickleMs)
        object.insert(u"trickleMs", *trickleMs);
    if (status)
        object.insert(u"status", *status);
    if (body)
        object.insert(u"body", QString::fromUtf8(*body));
    if (contentType)
        object.insert(u"contentType", QString::fromLatin1(*contentType));
    if (!edits.isEmpty()) {
        QJsonArray list;
        for (const JSONEdit &edit : edits) {
            QJsonObject e{{QStringLiteral("op"), edit.op == JSONEdit::Op::Remove ? QStringLiteral("remove")
                                                                                  : QStringLiteral("set")},
                          {QStringLiteral("path"), pointerText(edit.path)}};
            if (edit.op == JSONEdit::Op::Set)
                e.insert(u"value", edit.value);
            list.append(e);
        }
        object.insert(u"edits", list);
    }
    return object;
}

// Looks the mode up in kModes and returns nothing for one that has no entry.
std::optional<QString> modeName(Fault::Mode mode)
{
    for (const ModeName &m : kModes) {
        if (m.mode == mode)
            return QString::fromUtf16(m.name);
    }
    return std::nullopt;
}

// The match is exact and case-sensitive: "stallMidBody" is found, "stallmidbody" isn't.
std::optional<Fault::Mode> modeFromName(const QString &name)
{
    for (const ModeName &m : kModes) {
        if (name == QStringView(m.name))
            return m.mode;
    }
    return std::nullopt;
}

// Stops at the first problem and returns with error set and fault unassigned, so a half-read fault
// never gets out. Fields that are absent keep the defaults of Fault.
FaultParse parseFault(const QByteArray &json)
{
    FaultParse result;
    // Checked before parsing, so an oversized body costs no parsing work.
    if (json.size() > kMaxControlBodyBytes) {
        result.error = QStringLiteral("the fault is longer than %1 bytes").arg(kMaxControlBodyBytes);
        return result;
    }
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(json, &parseError);
    if (parseError.error != QJsonParseError::NoError) {
        result.error = QStringLiteral("not JSON: %1 at offset %2").arg(parseError.errorString()).arg(parseError.offset);
        return result;
    }
    if (!document.isObject()) {
        result.error = QStringLiteral("the fault must be a JSON object");
        return result;
    }
    const QJsonObject object = document.object();
    Fault fault;
    for (auto it = object.begin(); it != object.end(); ++it) {
        const QString key = it.key();
        const QJsonValue value = it.value();
        if (key == u"delayMs") {
            const std::optional<qint64> delay = wholeNumber(value, 0, kMaxDelayMs);
            if (!delay) {
                result.error = QStringLiteral("\"delayMs\" must be a whole number from 0 to %1").arg(kMaxDelayMs);
                return result;
            }
            fault.delayMs = int(*delay);
        } else if (key == u"mode") {
            const std::optional<Fault::Mode> mode = modeFromName(value.toString());
            // A non-string value turns into an empty string, which matches no mode; the type test
            // states the rule outright.
            if (!value.isString() || !mode) {
                result.error = QStringLiteral("\"mode\" must be one of: ") + modeList();
                return result;
            }
            fault.mode = *mode;
        } else if (key == u"truncateAfter") {
            const std::optional<qint64> bytes = wholeNumber(value, 0, qint64(1) << 40);
            if (!bytes) {
                result.error = QStringLiteral("\"truncateAfter\" must be a whole number of bytes, 0 or more");
                return result;
            }
            fault.truncateAfter = *bytes;
        } else if (key == u"trickleBytes") {
            const std::optional<qint64> bytes = wholeNumber(value, 1, qint64(1) << 30);
            if (!bytes) {
                result.error = QStringLiteral("\"trickleBytes\" must be a whole number of bytes, 1 or more");
                return result;
            }
            fault.trickleBytes = *bytes;
        } else if (key == u"trickleMs") {
            const std::optional<qint64> interval = wholeNumber(value, 1, kMaxDelayMs);
            if (!interval) {
                result.error = QStringLiteral("\"trickleMs\" must be a whole number from 1 to %1").arg(kMaxDelayMs);
                return result;
            }
            fault.trickleMs = int(*interval);
        } else if (key == u"status") {
            const std::optional<qint64> status = wholeNumber(value, 200, 599);
            if (!status) {
                result.error = QStringLiteral("\"status\" must be an HTTP status from 200 to 599");
                return result;
            }
            fault.status = int(*status);
        } else if (key == u"body") {
            if (!value.isString()) {
                result.error = QStringLiteral("\"body\" must be a string");
                return result;
            }
            fault.body = value.toString().toUtf8();
        } else if (key == u"contentType") {
            if (!value.isString() || !isHeaderText(value.toString())) {
                result.error = QStringLiteral("\"contentType\" must be a non-empty string of printable ASCII");
                return result;
            }
            fault.contentType = value.toString().toLatin1();
        } else if (key == u"edits") {
            if (!value.isArray()) {
                result.error = QStringLiteral("\"edits\" must be a list");
                return result;
            }
            const QJsonArray list = value.toArray();
            if (list.size() > kMaxEdits) {
                result.error = QStringLiteral("at most %1 edits").arg(kMaxEdits);
                return result;
            }
            for (qsizetype i = 0; i < list.size(); ++i) {
                // parseEdit writes its message straight into result.error, so returning result is
                // enough on failure.
                std::optional<JSONEdit> edit = parseEdit(list.at(i), int(i), result.error);
                if (!edit)
                    return result;
                fault.edits.append(std::move(*edit));
            }
        } else {
            result.error = QStringLiteral("unknown key \"%1\"; known: delayMs, mode, truncateAfter, trickleBytes, "
                                          "trickleMs, status, body, contentType, edits").arg(key);
            return result;
        }
    }
    // These checks wait until the loop is done because they depend on the mode, which may not have
    // been read when the other key is met. With no "mode" given, the mode is normal and both
    // checks refuse their keys.
    if (fault.truncateAfter && fault.mode != Fault::Mode::Truncate && fault.mode != Fault::Mode::StallMidBody) {
        result.error = QStringLiteral("\"truncateAfter\" goes only with the modes truncate and stallMidBody");
        return result;
    }
    if ((fault.trickleBytes || fault.trickleMs) && fault.mode != Fault::Mode::Trickle) {
        result.error = QStringLiteral("\"trickleBytes\" and \"trickleMs\" go only with the mode trickle");
        return result;
    }
    // Reached only after all checks have passed.
    result.fault = std::move(fault);
    return result;
}

// Splits a JSON pointer into unescaped tokens: "/a~1b/0" gives "a/b" and "0". The empty string
// gives an empty list, the whole document, while "/" gives one empty token, the member with an
// empty key. error may be null if the caller doesn't want the message.
std::optional<QStringList> parsePointer(const QString &pointer, QString *error)
{
    const auto fail = [error](const QString &message) -> std::optional<QStringList> {
        if (error)
            *error = message;
        return std::nullopt;
    };
    if (pointer.isEmpty())
        return QStringList();
    if (!pointer.startsWith(u'/'))
        return fail(QStringLiteral("a path starts with \"/\" (or is empty for the whole document)"));
    // The leading slash is dropped first, or the split would yield an extra empty token at the
    // front. Splitting comes before unescaping, so a "~1" inside a step isn't taken for a
    // separator.
    const QStringList raw = pointer.mid(1).split(u'/');
    if (raw.size() > kMaxPathTokens)
        return fail(QStringLiteral("a path has at most %1 steps").arg(kMaxPathTokens));
    QStringList tokens;
    for (const QString &step : raw) {
        QString token;
        for (qsizetype i = 0; i < step.size(); ++i) {
            if (step.at(i) != u'~') {
                token.append(step.at(i));
                continue;
            }
            // A "~" at the end of a step gets a null character here and so fails like any other
            // bad escape.
            const QChar next = i + 1 < step.size() ? step.at(i + 1) : QChar();
            if (next == u'0')
                token.append(u'~');
            else if (next == u'1')
                token.append(u'/');
            else
                return fail(QStringLiteral("\"~\" in a path is written \"~0\", and \"/\" inside a step \"~1\""));
            // Skips the digit just decoded. Reading each escape once, from left to right, turns
            // "~01" into "~1" and not into "/".
            ++i;
        }
        tokens.append(token);
    }
    return tokens;
}

// The inverse of parsePointer; an empty list gives an empty string.
QString pointerText(const QStringList &tokens)
{
    QString text;
    for (QString token : tokens) {
        // "~" must be escaped before "/". The other way round, the "~" of a fresh "~1" would be
        // escaped again, and "a/b" would come out as "a~01b".
        token.replace(u'~', QStringLiteral("~0"));
        token.replace(u'/', QStringLiteral("~1"));
        text += u'/' + token;
    }
    return text;
}

// Edits run in list order, each on the result of the one before. Removing "/0" twice from [1,2,3]
// therefore leaves [3]. An empty path is handled here because applyAt needs at least one token.
QJsonValue applyEdits(QJsonValue document, const QList<JSONEdit> &edits)
{
    for (const JSONEdit &edit : edits) {
        if (edit.path.isEmpty()) {
            if (edit.op == JSONEdit::Op::Set)
                document = edit.value;
            continue;
        }
        applyAt(document, edit.path, 0, edit);
    }
    return document;
}

// Edits a serialised body. Without edits, or when the body doesn't parse as JSON, the bytes come
// back untouched. Otherwise the body is written anew in compact form, so its spacing can change
// even if no edit found its target.
QByteArray applyEdits(const QByteArray &body, const QList<JSONEdit> &edits)
{
    if (edits.isEmpty())
        return body;
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(body, &error);
    if (error.error != QJsonParseError::NoError)
        return body;
    const QJsonValue edited = applyEdits(document.isArray() ? QJsonValue(document.array()) : QJsonValue(document.object()),
                                         edits);
    // A document replaced by a plain value is written the way JSON writes one.
    if (edited.isObject())
        return QJsonDocument(edited.toObject()).toJson(QJsonDocument::Compact);
    if (edited.isArray())
        return QJsonDocument(edited.toArray()).toJson(QJsonDocument::Compact);
    // QJsonDocument holds only an object or an array, so a plain value is written inside a
    // one-element array and the brackets are cut off: 5 becomes [5], then 5 again.
    const QByteArray wrapped = QJsonDocument(QJsonArray{edited}).toJson(QJsonDocument::Compact);
    return wrapped.mid(1, wrapped.size() - 2);
}

// Builds a fixed unreadable prefix followed by the first half of the body, scrambled. The prefix
// is there even for an empty body, and a body of 10 bytes adds 5 scrambled ones, so the length
// differs from that of the original.
QByteArray malformedBody(const QByteArray &body)
{
    // A NUL byte and an unclosed comment first: no JSON or XML reader takes that, and no image
    // or audio header starts that way. The scrambled rest keeps a stream parser from finding
    // frames further on.
    QByteArray broken("\0<!-- malformed ", 17);
    const QByteArray half = body.left(body.size() / 2);
    // XOR with a non-zero constant changes every byte, so none of the copied half survives as it
    // was: "{" (0x7b) becomes "!" (0x21).
    for (char c : half)
        broken.append(char(c ^ 0x5a));
    return broken;
}

} // namespace standin
