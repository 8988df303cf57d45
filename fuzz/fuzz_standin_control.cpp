// The stand-in's control input on any bytes: a fault as a test sends it, then, after a NUL byte,
// a reply for its edits to change. Whatever comes in is either refused with a reason or read into
// a fault that writes itself back the same, and whose edits always leave JSON behind.
#include "Fault.h"
#include "FuzzSupport.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace {

using namespace standin;

const QByteArray kSampleReply = R"({"response":[3,{"aid":1,"owner_id":-2,"artist":"A &amp; B","title":"T","duration":215,"url":"http://127.0.0.1/a.mp3"},{"aid":2,"owner_id":5,"artist":"C","title":"D","duration":"7","url":"http://127.0.0.1/b.mp3","album":9}],"results":{"trackmatches":{"track":{"name":"n","image":[{"#text":"","size":"extralarge"}]}}}})";

bool isJSONDocument(const QByteArray &bytes)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &error);
    return error.error == QJsonParseError::NoError && (document.isObject() || document.isArray());
}

void checkPointer(const QString &text)
{
    QString error;
    const std::optional<QStringList> tokens = parsePointer(text, &error);
    FUZZ_CHECK(tokens.has_value() == error.isEmpty());
    if (!tokens)
        return;
    FUZZ_CHECK(tokens->size() <= kMaxPathTokens);
    const std::optional<QStringList> again = parsePointer(pointerText(*tokens));
    FUZZ_CHECK(again && *again == *tokens);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    ensureFuzzApplication();
    const QByteArray input(reinterpret_cast<const char *>(data), qsizetype(size));
    const qsizetype split = input.indexOf('\0');
    const QByteArray faultText = split < 0 ? input : input.left(split);
    const QByteArray reply = split < 0 ? kSampleReply : input.mid(split + 1);

    checkPointer(QString::fromUtf8(faultText));

    const FaultParse parsed = parseFault(faultText);
    FUZZ_CHECK(parsed.fault.has_value() == parsed.error.isEmpty());
    if (!parsed.fault)
        return 0;
    const Fault &fault = *parsed.fault;
    FUZZ_CHECK(fault.delayMs >= 0 && fault.delayMs <= kMaxDelayMs);
    FUZZ_CHECK(!fault.status || (*fault.status >= 200 && *fault.status <= 599));
    FUZZ_CHECK(fault.edits.size() <= kMaxEdits);
    FUZZ_CHECK(!fault.contentType || (!fault.contentType->contains('\r') && !fault.contentType->contains('\n')));

    // What the control surface answers with reads back as the same fault.
    const QJsonObject written = fault.toJSON();
    const FaultParse reread = parseFault(QJsonDocument(written).toJson(QJsonDocument::Compact));
    FUZZ_CHECK(reread.fault.has_value());
    FUZZ_CHECK(reread.fault->toJSON() == written);
    FUZZ_CHECK(reread.fault->isNormal() == fault.isNormal());
    for (const JSONEdit &edit : fault.edits) {
        FUZZ_CHECK(edit.path.size() <= kMaxPathTokens);
        FUZZ_CHECK(edit.op == JSONEdit::Op::Set || !edit.path.isEmpty());
        const std::optional<QStringList> again = parsePointer(pointerText(edit.path));
        FUZZ_CHECK(again && *again == edit.path);
    }

    // Edits change JSON into JSON, the same way every time, and leave anything else alone.
    const QByteArray edited = applyEdits(reply, fault.edits);
    FUZZ_CHECK(edited == applyEdits(reply, fault.edits));
    if (!isJSONDocument(reply)) {
        FUZZ_CHECK(edited == reply);
    } else if (!fault.edits.isEmpty()) {
        const bool replacesTheWhole = std::any_of(fault.edits.begin(), fault.edits.end(),
                                                  [](const JSONEdit &e) { return e.path.isEmpty(); });
        if (!replacesTheWhole)
            FUZZ_CHECK(isJSONDocument(edited));
        const bool onlyRemoves = std::all_of(fault.edits.begin(), fault.edits.end(),
                                             [](const JSONEdit &e) { return e.op == JSONEdit::Op::Remove; });
        if (onlyRemoves) {
            const QJsonDocument before = QJsonDocument::fromJson(reply);
            FUZZ_CHECK(edited.size() <= (before.isArray() ? QJsonDocument(before.array()) : QJsonDocument(before.object()))
                                                .toJson(QJsonDocument::Compact).size());
        }
    }
    // A malformed body is never JSON, whatever it was made from.
    FUZZ_CHECK(!isJSONDocument(malformedBody(edited)));
    return 0;
}
