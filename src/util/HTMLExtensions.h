#pragma once

#include <QString>

// Decodes HTML character references in passes: the Latin-1 named references (nbsp .. yuml), then
// &amp; &lt; &gt; &apos; &quot; (each only when the text as given contains it), then numeric
// references, where a decoded "&" may start another numeric reference. Text without "&" is
// returned as is, sharing its data.
QString zq_decodeHTMLCharacterEntities(const QString &text);

// Replaces "&", "<" and ">" by their references; nothing else.
QString zq_encodeHTMLCharacterEntities(const QString &text);

// Removes every "<...>" with at least one character between the brackets, as repeatedly removing
// the first match of "<[^>]+>" would.
QString stringByStrippingHTML(const QString &text);

// Drops leading white space and line breaks (QChar::isSpace), keeping trailing ones.
QString stringByTrimmingLeadingWhitespace(const QString &text);
