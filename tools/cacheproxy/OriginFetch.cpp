/*
 * Fetches one page from its origin under a single deadline built from originTimeoutMs. It connects
 * through the given connector, writes the serialized request, reads the answer head with a
 * HeadReader, checks its framing, then copies the body into a spool file from the cache. The same
 * HeadReader must feed copyBody, because bytes it read past the head are the start of the body.
 * Every exit returns either a head with a whole body or a FetchFailure carrying the status, the
 * page text and the log word.
 */
#include "OriginFetch.h"

#include "CacheStore.h"

#include <vector>

namespace tw::proxy {
namespace {

// The one buffer copyBody reuses for every read. A counted body asks for at most what is still
// missing, so it never reads past the stated length.
constexpr size_t kCopyBlock = 64 * 1024;

// Leaves the head default-constructed and the body empty, so callers can return the result as it
// is.
FetchResult failed(int status, const QByteArray& reason, const QByteArray& text, const char* source)
{
    FetchResult result;
    result.failure = FetchFailure{status, reason, text, source};
    return result;
}

// Shared by every stage, so a passed deadline always gives the client 504 rather than 502.
FetchResult timedOut()
{
    return failed(504, "Gateway Timeout", "The origin server did not send the whole page in time.", "timeout");
}

// Statuses whose answers never carry a body.
bool hasNoBody(const QByteArray& status)
{
    // The status is compared as text: "101", "204" and "304" all skip the body copy, even when the
    // answer has a Content-Length.
    return status.startsWith('1') || status == "204" || status == "304";
}

// Copies the body into `spool`: exactly `length.bytes` when the head gives
// a length, else up to the end of the stream. Refuses bodies beyond the
// limit as soon as they pass it.
std::optional<FetchFailure> copyBody(HeadReader& reader, ByteStream& origin, const BodyLength& length,
                                     SpoolFile& spool, const ProxyOptions& options, const Deadline& deadline)
{
    // The limit is checked twice. Up front against a stated length: a Content-Length of 70 MiB
    // against the default 64 MiB fails before any byte is read. Then per block, for bodies that
    // run to the end of the stream.
    const FetchFailure tooLarge{502, "Bad Gateway", "The page is too large for the cache.", "too-large"};
    if (length.kind == BodyLength::Length && length.bytes > options.maxBodyBytes)
        return tooLarge;
    std::vector<char> block(kCopyBlock);
    std::string error;
    for (;;) {
        // For a counted body, wanted is the part still missing. With 100000 bytes stated and 65536
        // spooled, it is 34464; once it reaches zero, the body is whole.
        bool counted = length.kind == BodyLength::Length;
        qint64 wanted = counted ? length.bytes - spool.size() : static_cast<qint64>(block.size());
        if (wanted <= 0)
            return std::nullopt;
        ssize_t got = reader.readSome(origin, block.data(), static_cast<size_t>(std::min<qint64>(wanted, block.size())),
                                      deadline);
        // A failed read counts as a timeout only if the deadline has passed; otherwise it falls
        // through to the short-answer failure below.
        if (got < 0 && deadline.passed())
            return timedOut().failure;
        // A body without Content-Length ends when the origin closes. For a counted body, a close
        // before the length is reached is a truncated answer.
        if (got == 0 && !counted)
            return std::nullopt;  // the end of the stream ends such a body
        if (got <= 0)
            return FetchFailure{502, "Bad Gateway", "The origin server's answer ended before the whole page came.",
                                "short"};
        // Checked before appending, so the spool never grows past maxBodyBytes.
        if (spool.size() + got > options.maxBodyBytes)
            return tooLarge;
        if (!spool.append(block.data(), static_cast<size_t>(got), error))
            return FetchFailure{502, "Bad Gateway", QByteArray("The page cannot be kept: ") + error.c_str(), "spool"};
    }
}

}  // namespace

FetchResult FetchFromOrigin(const OriginConnector& connect, const OriginTarget& target, const MessageHead& request,
                            bool headOnly, const CacheStore& cache, const ProxyOptions& options)
{
    Deadline deadline = Deadline::in(std::chrono::milliseconds(options.originTimeoutMs));
    std::string error;
    bool refusedAddress = false;
    std::unique_ptr<ByteStream> origin = connect(target, deadline, error, refusedAddress);
    // Checked before the null stream, so a refused address gives 403, not 502.
    if (refusedAddress)
        return failed(403, "Forbidden", "The proxy does not connect to itself.", "refused");
    if (!origin)
        return deadline.passed() ? timedOut()
                                 : failed(502, "Bad Gateway", "The origin server cannot be reached.", "unreachable");
    QByteArray wire = request.serialize();
    if (!origin->writeAll(wire.constData(), static_cast<size_t>(wire.size()), deadline))
        return deadline.passed() ? timedOut()
                                 : failed(502, "Bad Gateway", "The origin server did not take the request.", "bad-origin");

    HeadReader reader;
    FetchResult result;
    // Only Head goes on. Failed after the deadline is 504; Closed, TooLarge, Malformed or an early
    // Failed all become 502.
    switch (reader.next(*origin, deadline, result.head)) {
    case HeadReader::Outcome::Head:
        break;
    case HeadReader::Outcome::Failed:
        if (deadline.passed())
            return timedOut();
        [[fallthrough]];
    default:
        return failed(502, "Bad Gateway", "The origin server sent no valid answer.", "bad-origin");
    }
    BodyLength length = ContentLengthOf(result.head);
    if (length.kind == BodyLength::Invalid)
        return failed(502, "Bad Gateway", "The origin server's answer has a wrong or conflicting length.",
                      "bad-length");
    // The request went out as HTTP/1.0, which allows no chunked answer; one
    // that comes anyway cannot be framed safely.
    if (result.head.hasField("Transfer-Encoding"))
        return failed(502, "Bad Gateway", "The origin server's answer has a transfer coding the proxy does not read.",
                      "bad-coding");
    // The spool is made even for bodiless answers, so a HEAD, 1xx, 204 or 304 result still carries
    // an empty file.
    result.body = cache.newSpool(error);
    if (!result.body)
        return failed(502, "Bad Gateway", QByteArray("The page cannot be kept: ") + error.c_str(), "spool");
    if (headOnly || hasNoBody(result.head.second))
        return result;
    // On failure the partial spool is dropped, so a result never holds both a body and a failure.
    if (auto failure = copyBody(reader, *origin, length, *result.body, options, deadline)) {
        result.body.reset();
        result.failure = failure;
    }
    return result;
}

}  // namespace tw::proxy
