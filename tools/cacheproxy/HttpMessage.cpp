/*
 * Reads, parses and writes HTTP message heads, checks Content-Length, builds short error pages and
 * guesses the media type of a cached page. HeadReader buffers the stream: next() reads until a
 * head is complete, parses it and keeps any bytes past it. readSome() hands out those kept bytes
 * before reading the stream again, so a body has to be read through the same reader that read its
 * head. Field names are matched without regard to case, and fields keep the order in which they
 * arrived.
 */
#include "HttpMessage.h"

#include <QMimeDatabase>

#include <cstring>

namespace tw::proxy {
namespace {

// The end of the head in `buffer` (the index just past "\r\n\r\n", or past
// "\n\n" from a sender that ends lines in LF alone), or -1 while it is
// incomplete.
qsizetype headEnd(const QByteArray& buffer)
{
    qsizetype crlf = buffer.indexOf("\r\n\r\n");
    qsizetype lf = buffer.indexOf("\n\n");
    // The CRLF ending is used unless an LF-only ending comes before it. For example, in "GET /
    // HTTP/1.0\n\n" crlf is -1 and lf is 14, so the head ends at 16.
    if (crlf >= 0 && (lf < 0 || crlf + 2 <= lf))
        return crlf + 4;
    return lf < 0 ? -1 : lf + 2;
}

}  // namespace

// Returns the first copy of the field. A missing field and an empty value both give an empty
// array; hasField tells the two apart.
QByteArray MessageHead::field(const QByteArray& name) const
{
    for (const auto& [key, value] : fields)
        if (key.compare(name, Qt::CaseInsensitive) == 0)
            return value;
    return {};
}

QList<QByteArray> MessageHead::fieldValues(const QByteArray& name) const
{
    QList<QByteArray> values;
    for (const auto& [key, value] : fields)
        if (key.compare(name, Qt::CaseInsensitive) == 0)
            values.append(value);
    return values;
}

bool MessageHead::hasField(const QByteArray& name) const { return !fieldValues(name).isEmpty(); }

void MessageHead::removeField(const QByteArray& name)
{
    // Every copy of the field is removed.
    fields.removeIf([&](const auto& f) { return f.first.compare(name, Qt::CaseInsensitive) == 0; });
}

// Each copy is split on commas, so "Connection: keep-alive, Upgrade" holds the token "upgrade".
bool MessageHead::fieldHasToken(const QByteArray& name, const QByteArray& token) const
{
    for (const QByteArray& value : fieldValues(name))
        for (const QByteArray& part : value.split(','))
            if (part.trimmed().compare(token, Qt::CaseInsensitive) == 0)
                return true;
    return false;
}

QByteArray MessageHead::serialize() const
{
    QByteArray out = first + ' ' + second + ' ' + third + "\r\n";
    for (const auto& [key, value] : fields)
        out += key + ": " + value + "\r\n";
    return out + "\r\n";
}

std::optional<MessageHead> ParseHead(const QByteArray& head)
{
    // Lines are split on LF and then trimmed, which drops any CR. A line without a colon, such as
    // a folded continuation, makes the whole head invalid.
    QList<QByteArray> lines = head.split('\n');
    if (lines.isEmpty())
        return std::nullopt;
    MessageHead message;
    QByteArray firstLine = lines.takeFirst().trimmed();
    qsizetype a = firstLine.indexOf(' ');
    qsizetype b = a < 0 ? -1 : firstLine.indexOf(' ', a + 1);
    // The first line needs a space after a non-empty first part. For "GET /" the third part stays
    // empty.
    if (a <= 0)
        return std::nullopt;
    message.first = firstLine.left(a);
    message.second = b < 0 ? firstLine.mid(a + 1) : firstLine.mid(a + 1, b - a - 1);
    message.third = b < 0 ? QByteArray() : firstLine.mid(b + 1);
    for (const QByteArray& raw : lines) {
        QByteArray line = raw.trimmed();
        if (line.isEmpty())
            continue;
        qsizetype colon = line.indexOf(':');
        if (colon <= 0)
            return std::nullopt;
        message.add(line.left(colon).trimmed(), line.mid(colon + 1).trimmed());
    }
    return message;
}

HeadReader::Outcome HeadReader::next(ByteStream& stream, const Deadline& deadline, MessageHead& head)
{
    char block[16 * 1024];
    for (;;) {
        qsizetype end = headEnd(buffer_);
        // The size limit is checked before any parse, both against a complete head and against a
        // buffer that still has no end.
        if (end > kMaxHeadBytes || (end < 0 && buffer_.size() > kMaxHeadBytes))
            return Outcome::TooLarge;
        if (end >= 0) {
            auto parsed = ParseHead(buffer_.left(end));
            buffer_.remove(0, end);
            if (!parsed)
                return Outcome::Malformed;
            head = std::move(*parsed);
            return Outcome::Head;
        }
        ssize_t got = stream.readSome(block, sizeof block, deadline);
        if (got <= 0)
            return got == 0 && buffer_.trimmed().isEmpty() ? Outcome::Closed : Outcome::Failed;
        buffer_.append(block, got);
    }
}

ssize_t HeadReader::readSome(ByteStream& stream, char* data, size_t size, const Deadline& deadline)
{
    if (buffer_.isEmpty())
        return stream.readSome(data, size, deadline);
    // Buffered bytes are served first and are never mixed with stream data in the same call.
    size_t count = std::min(size, static_cast<size_t>(buffer_.size()));
    std::memcpy(data, buffer_.constData(), count);
    buffer_.remove(0, static_cast<qsizetype>(count));
    return static_cast<ssize_t>(count);
}

BodyLength ContentLengthOf(const MessageHead& head)
{
    BodyLength length;
    // Each copy of the field, and each item of a comma list in one, must
    // name the same number.
    for (const QByteArray& value : head.fieldValues("Content-Length")) {
        for (const QByteArray& item : value.split(',')) {
            QByteArray digits = item.trimmed();
            // Up to 18 digits fit in a qint64 without overflow. An empty item, as in "5,", makes
            // the length Invalid.
            bool ok = !digits.isEmpty() && digits.size() <= 18 &&
                      std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; });
            qint64 bytes = ok ? digits.toLongLong() : -1;
            // "5, 5" gives 5, while "5, 6" or two fields disagreeing gives Invalid. With no field
            // at all, the default BodyLength is returned.
            if (!ok || (length.kind == BodyLength::Length && bytes != length.bytes))
                return {BodyLength::Invalid, 0};
            length = {BodyLength::Length, bytes};
        }
    }
    return length;
}

QByteArray ShortPage(int status, const QByteArray& reason, const QByteArray& text, bool keepAlive)
{
    QByteArray body = "<html><head><title>" + QByteArray::number(status) + ' ' + reason + "</title></head><body><p>" +
                      QString::fromLatin1(text).toHtmlEscaped().toLatin1() + "</p></body></html>\n";
    return "HTTP/1.1 " + QByteArray::number(status) + ' ' + reason +
           "\r\nContent-Type: text/html\r\nContent-Length: " + QByteArray::number(body.size()) +
           (keepAlive ? "\r\nConnection: keep-alive\r\n\r\n" : "\r\nConnection: close\r\n\r\n") + body;
}

QByteArray GuessContentType(const QString& fileName, const QByteArray& start, bool compressed)
{
    static const QMimeDatabase database;
    // A compressed page is matched by file extension only, because its first bytes are not
    // available for sniffing.
    QMimeType type = compressed ? database.mimeTypeForFile(fileName, QMimeDatabase::MatchExtension)
                                : database.mimeTypeForFileNameAndData(fileName, start);
    // A type that is the default or text/plain falls back to text/html whenever the first bytes
    // start with '<'.
    if (type.isDefault() || type.name() == QLatin1String("text/plain")) {
        // Cached pages often lack an extension: a page that starts like
        // markup (or cannot be looked into) is shown as a page.
        QByteArray head = start.left(512).trimmed().toLower();
        if (compressed || head.startsWith('<'))
            return "text/html";
    }
    return type.name().toLatin1();
}

}  // namespace tw::proxy
