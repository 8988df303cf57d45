/*
 * Builds signed form POSTs for the Last.fm sign-in and scrobble and turns the XML replies into a
 * result map or an error. A public call first checks its precondition: if that fails, the failure
 * handler goes to the main thread and the caller gets a null operation; otherwise post() adds the
 * method, key and signature and sends. The reply handler looks for a service refusal in failed and
 * successful responses alike. The API key and secret must be set before a call, since post() signs
 * with their current values, and the caller has to store the session itself.
 */
#include "LastFMClient.h"

#include "AppConfig.h"
#include "Callback.h"
#include "MainThread.h"
#include "NetLogging.h"
#include "SharedInstance.h"

#include <QCryptographicHash>
#include <QHostAddress>

#include <libxml/parser.h>
#include <libxml/parserInternals.h>
#include <libxml/xpath.h>

#include <algorithm>
#include <cmath>
#include <memory>

namespace {

// A document type declaration ends the parse: a Last.fm reply has none, and its entities are
// how a reply of a few kilobytes asks for gigabytes.
void refuseDocumentType(void *parserContext, const xmlChar *, const xmlChar *, const xmlChar *)
{
    // _private points at a local of the XMLReply constructor, which is valid because the parse
    // runs entirely inside that constructor.
    auto *context = static_cast<xmlParserCtxtPtr>(parserContext);
    *static_cast<bool *>(context->_private) = true;
    xmlStopParser(context);
}

// A parsed reply with XPath string queries. A reply with a document type declaration, or larger
// than any reply the HTTP client hands over, is not read at all; nothing is fetched.
class XMLReply
{
public:
    explicit XMLReply(const QByteArray &data)
    {
        // Both pointers stay null for input that is turned away, and every query then finds
        // nothing.
        if (data.isEmpty() || data.size() > HTTPClient::kReplySizeLimit)
            return;
        xmlParserCtxtPtr parser = xmlNewParserCtxt();
        if (!parser)
            return;
        bool sawDocumentType = false;
        parser->_private = &sawDocumentType;
        // This replaces the callback that would have recorded the declaration in the tree, so
        // intSubset can stay null and the flag has to carry the news.
        parser->sax->internalSubset = refuseDocumentType;
        m_document = xmlCtxtReadMemory(parser, data.constData(), int(data.size()), "reply.xml", nullptr,
                                       XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
        xmlFreeParserCtxt(parser);
        // A tree handed back despite the stop is freed here, before an XPath context could refer
        // to it.
        if (m_document && (sawDocumentType || m_document->intSubset || m_document->extSubset)) {
            xmlFreeDoc(m_document);
            m_document = nullptr;
        }
        if (m_document)
            m_context = xmlXPathNewContext(m_document);
    }
    ~XMLReply()
    {
        // The context refers to the document without owning it, so it goes first.
        if (m_context)
            xmlXPathFreeContext(m_context);
        if (m_document)
            xmlFreeDoc(m_document);
    }
    // A copy would free the same document and context twice.
    XMLReply(const XMLReply &) = delete;
    XMLReply &operator=(const XMLReply &) = delete;

    bool isLFM() const { return m_context && exists("/lfm"); }

    bool exists(const char *path) const
    {
        xmlXPathObjectPtr result = evaluate(path);
        const bool found = result && result->type == XPATH_NODESET && result->nodesetval
                           && result->nodesetval->nodeNr > 0;
        xmlXPathFreeObject(result);
        return found;
    }

    // The string value of what the path selects; null when it selects nothing.
    QString string(const char *path) const
    {
        // XPath's string() gives an empty string for an empty selection, so only this test tells
        // an absent node from an empty one.
        if (!exists(path))
            return {};
        const QByteArray expression = QByteArrayLiteral("string(") + path + ')';
        xmlXPathObjectPtr result = evaluate(expression.constData());
        QString text;
        if (result && result->type == XPATH_STRING && result->stringval)
            text = QString::fromUtf8(reinterpret_cast<const char *>(result->stringval));
        xmlXPathFreeObject(result);
        // A node that is present but empty must not come back null, because readReply() leaves
        // null fields out of its result.
        return text.isNull() ? QStringLiteral("") : text;
    }

private:
    xmlXPathObjectPtr evaluate(const char *expression) const
    {
        if (!m_context)
            return nullptr;
        return xmlXPathEvalExpression(reinterpret_cast<const xmlChar *>(expression), m_context);
    }

    xmlDocPtr m_document = nullptr;
    xmlXPathContextPtr m_context = nullptr;
};

// The service's refusal in a reply, if it holds one.
std::optional<LastFMError> serviceError(const XMLReply &reply)
{
    // No refusal does not mean success: a body that is not an lfm document also ends here, and
    // readReply() tests for that itself. An lfm root with no status attribute counts as refused.
    if (!reply.isLFM() || reply.string("/lfm/@status") == u"ok")
        return std::nullopt;
    LastFMError error;
    // A missing or non-numeric code becomes 0.
    error.code = reply.string("/lfm/error/@code").toInt();
    error.description = reply.string("/lfm/error").trimmed();
    if (error.description.isEmpty())
        error.description = QStringLiteral("Last.fm refused the request");
    return error;
}

void failLater(LastFMClient::Failure failure, int code, const QString &description)
{
    if (!failure)
        return;
    // The handler and the text are captured by value, so they outlast the caller's arguments.
    runOnMain([failure = std::move(failure), code, description] { failure(LastFMError{code, description}); });
}

bool isLoopback(const QUrl &url)
{
    const QString host = url.host();
    return host == u"localhost" || QHostAddress(host).isLoopback();
}

} // namespace

LastFMClient &LastFMClient::sharedClient()
{
    return SharedInstance<LastFMClient>::require("LastFMClient::sharedClient");
}

// Only a reference is kept, so the HTTP client must outlive this object.
LastFMClient::LastFMClient(HTTPClient &http)
    : m_http(http)
{
}

QString LastFMClient::apiSignature(const Parameters &parameters, const QString &secret)
{
    Parameters signedParameters;
    for (const auto &parameter : parameters) {
        if (parameter.first != u"format" && parameter.first != u"callback")
            signedParameters.append(parameter);
    }
    // Names are compared as UTF-8 bytes, which keeps the order independent of the locale; equal
    // names keep the order they were given in.
    std::stable_sort(signedParameters.begin(), signedParameters.end(),
                     [](const auto &a, const auto &b) { return a.first.toUtf8() < b.first.toUtf8(); });
    QByteArray text;
    // Names and values are joined bare, with no separators or URL escaping. With method=m,
    // api_key=k and secret s the hashed text is "api_keykmethodms".
    for (const auto &parameter : std::as_const(signedParameters))
        text += parameter.first.toUtf8() + parameter.second.toUtf8();
    text += secret.toUtf8();
    return QString::fromLatin1(QCryptographicHash::hash(text, QCryptographicHash::Md5).toHex());
}

HTTPOperationPtr LastFMClient::post(const QString &method, Parameters parameters, Success success, Failure failure)
{
    const QUrl url(AppConfig::lastFMEndpoint() + QStringLiteral("/2.0/"));
    // The method and key have to be in the list before the signature is computed, as it covers
    // them. The signature is computed before it is appended, so it does not cover itself.
    parameters.prepend({QStringLiteral("method"), method});
    parameters.append({QStringLiteral("api_key"), m_apiKey});
    parameters.append({QStringLiteral("api_sig"), apiSignature(parameters, m_apiSecret)});

    // The password or the session key travels in the body: redirects stay within the origin.
    const HTTPClient::Request request{url, "POST", parameters, HTTPClient::Body::Raw, true};
    // The handler captures copies and not this, so it does not depend on the client still existing
    // when the reply arrives.
    return m_http.send(request, [method, success, failure](const HTTPOperationPtr &, const HTTPResult &result) {
        // After a timeout, say, the body may be empty; that reads as no refusal and the HTTP error
        // is reported instead.
        if (!result.ok()) {
            // A refusal usually comes with a status of 400 or 403 and the reason in the body.
            const std::optional<LastFMError> refusal = readRefusal(result.body);
            qCWarning(lcLastFMClient) << method << "failed:" << (refusal ? refusal->code : result.error.code);
            callIfSet(failure, refusal ? *refusal : LastFMError{result.error.code, result.error.description});
            return;
        }
        // A 2xx response can still carry a refusal in its lfm status.
        const Reply reply = readReply(method, result.body);
        if (reply.error) {
            qCWarning(lcLastFMClient) << method << "refused, error" << reply.error->code;
            callIfSet(failure, *reply.error);
            return;
        }
        callIfSet(success, reply.result);
    });
}

LastFMClient::Reply LastFMClient::readReply(const QString &method, const QByteArray &body)
{
    const XMLReply reply(body);
    Reply read;
    read.error = serviceError(reply);
    if (!read.error && !reply.isLFM())
        read.error = LastFMError{HTTPError::CannotDecodeContent, QStringLiteral("Last.fm gave an unreadable reply.")};
    if (read.error)
        return read;
    if (method == u"auth.getMobileSession") {
        for (const char *field : {"key", "name", "subscriber"}) {
            const QByteArray path = QByteArrayLiteral("/lfm/session/") + field;
            const QString value = reply.string(path.constData());
            // Elements the reply lacks are left out of the map instead of being inserted empty.
            if (!value.isNull())
                read.result.insert(QString::fromLatin1(field), value);
        }
    } else {
        // Every method but the sign-in is read as a scrobble reply; an absent attribute counts as
        // 0.
        read.result.insert(QStringLiteral("accepted"), reply.string("/lfm/scrobbles/@accepted").toInt());
        read.result.insert(QStringLiteral("ignored"), reply.string("/lfm/scrobbles/@ignored").toInt());
    }
    return read;
}

std::optional<LastFMError> LastFMClient::readRefusal(const QByteArray &body)
{
    return serviceError(XMLReply(body));
}

HTTPOperationPtr LastFMClient::getSessionForUser(const QString &username, const QString &password, Success success,
                                                 Failure failure)
{
    const QUrl endpoint(AppConfig::lastFMEndpoint());
    // The test comes before post(), so the password is not even put into a request.
    if (endpoint.scheme() != u"https" && !isLoopback(endpoint)) {
        qCWarning(lcLastFMClient) << "refusing to send a password without TLS";
        failLater(std::move(failure), HTTPError::SecureConnectionFailed,
                  QStringLiteral("The Last.fm address does not use a secure connection."));
        return nullptr;
    }
    return post(QStringLiteral("auth.getMobileSession"),
                {{QStringLiteral("username"), username}, {QStringLiteral("password"), password}}, std::move(success),
                std::move(failure));
}

HTTPOperationPtr LastFMClient::sendScrobbledTrack(const QString &track, const QString &artist,
                                                  const std::optional<QString> &album, double duration,
                                                  double timestamp, Success success, Failure failure)
{
    // A null return means nothing was sent; the failure handler still reports why.
    if (!m_session) {
        failLater(std::move(failure), HTTPError::Unknown, QStringLiteral("Not signed in to Last.fm."));
        return nullptr;
    }
    Parameters parameters{{QStringLiteral("artist"), artist}, {QStringLiteral("track"), track}};
    // The service takes whole seconds.
    parameters.append({QStringLiteral("timestamp"), QString::number(qint64(std::floor(timestamp)))});
    if (album)
        parameters.append({QStringLiteral("album"), *album});
    // NaN, infinite, zero and negative durations are left out; 215.5 is sent as 216.
    if (std::isfinite(duration) && duration > 0)
        parameters.append({QStringLiteral("duration"), QString::number(qint64(std::llround(duration)))});
    // The session key must be added before post() so that the signature covers it.
    parameters.append({QStringLiteral("sk"), *m_session});
    return post(QStringLiteral("track.scrobble"), parameters, std::move(success), std::move(failure));
}

void LastFMClient::logout()
{
    // The API key and secret stay, so a new sign-in can follow.
    m_session.reset();
    m_username.reset();
}
