#pragma once
// The parts of HTTP/1.x the caching proxy needs: a message head (request or
// status line plus header fields) read off a stream and parsed, the length
// of the body that follows it, and the short pages it answers with itself.
#include "ByteStream.h"

#include <QByteArray>
#include <QList>
#include <QPair>

#include <optional>

namespace tw::proxy {

// Heads larger than this are refused.
inline constexpr qsizetype kMaxHeadBytes = 64 * 1024;

struct MessageHead {
    // Request: method, target, version. Response: version, status, reason.
    QByteArray first;
    QByteArray second;
    QByteArray third;
    QList<QPair<QByteArray, QByteArray>> fields;

    QByteArray field(const QByteArray& name) const;
    // Every value of a field that may occur more than once.
    QList<QByteArray> fieldValues(const QByteArray& name) const;
    bool hasField(const QByteArray& name) const;
    void add(const QByteArray& name, const QByteArray& value) { fields.append(qMakePair(name, value)); }
    void removeField(const QByteArray& name);
    // Whether a comma-separated field (Connection) lists `token`.
    bool fieldHasToken(const QByteArray& name, const QByteArray& token) const;
    // The head as it goes on the wire, ending in the empty line.
    QByteArray serialize() const;
};

// Nullopt when the head is malformed.
std::optional<MessageHead> ParseHead(const QByteArray& head);

// Reads heads off a stream one after the other. Bytes that arrive behind a
// head (the start of a body, or the next request of a client that does not
// wait) are kept for the next read.
class HeadReader {
public:
    enum class Outcome { Head, Closed, TooLarge, Malformed, Failed };

    // The next head into `head`. Closed: the stream ended before any byte
    // of it; Failed: it broke off, or the deadline passed.
    Outcome next(ByteStream& stream, const Deadline& deadline, MessageHead& head);
    // Bytes after the head: the kept ones first, then from the stream.
    ssize_t readSome(ByteStream& stream, char* data, size_t size, const Deadline& deadline);
    // Whether bytes of a further message are already here.
    bool hasBuffered() const { return !buffer_.isEmpty(); }
    // Hands over (and forgets) the kept bytes.
    QByteArray takeBuffered() { return std::exchange(buffer_, {}); }

private:
    QByteArray buffer_;
};

// The body length that Content-Length gives: Absent, a Length, or
// Invalid when it is malformed or its copies disagree (a message the
// proxy cannot frame safely).
struct BodyLength {
    enum Kind { Absent, Length, Invalid } kind = Absent;
    qint64 bytes = 0;
};
BodyLength ContentLengthOf(const MessageHead& head);

// A complete response with a short HTML page; with `keepAlive` the client
// may send its next request on the same connection.
QByteArray ShortPage(int status, const QByteArray& reason, const QByteArray& text, bool keepAlive = false);

// The Content-Type of a cached file from its name and first bytes (a
// compressed file is judged by its name alone).
QByteArray GuessContentType(const QString& fileName, const QByteArray& start, bool compressed);

}  // namespace tw::proxy
