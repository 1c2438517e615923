/*
 * Runs TLS over another ByteStream through two memory BIOs, so OpenSSL never touches a socket.
 * `drive` repeats an OpenSSL call: after each attempt it sends whatever records OpenSSL produced,
 * and on WANT_READ it feeds more bytes from the plain stream. `TlsContexts` makes the origin
 * context once in `create`, and makes one server context per site host on first use. Site contexts
 * are guarded by a mutex and kept until the contexts object ends. Each TlsStream uses one of these
 * contexts for its SSL object.
 */
#include "TlsStream.h"

#include "tls/OpenSsl.h"

#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

namespace tw::proxy {
namespace {

// ALPN: HTTP/1.1 and nothing else.
constexpr unsigned char kHttp11[] = {8, 'h', 't', 't', 'p', '/', '1', '.', '1'};

// If the client offers no HTTP/1.1, NOACK leaves ALPN out of the reply, and the handshake goes on
// without a protocol chosen.
int selectHttp11(SSL*, const unsigned char** out, unsigned char* outLength, const unsigned char* offered,
                 unsigned int offeredLength, void*)
{
    unsigned char* chosen = nullptr;
    if (SSL_select_next_proto(&chosen, outLength, kHttp11, sizeof kHttp11, offered, offeredLength) !=
        OPENSSL_NPN_NEGOTIATED)
        return SSL_TLSEXT_ERR_NOACK;
    *out = chosen;
    return SSL_TLSEXT_ERR_OK;
}

SSL_CTX* newContext(const SSL_METHOD* method)
{
    SSL_CTX* context = SSL_CTX_new(method);
    if (!context)
        return nullptr;
    // Clients and origins are both held to TLS 1.2 at least.
    SSL_CTX_set_min_proto_version(context, TLS1_2_VERSION);
    // Many servers end without close_notify; the HTTP framing tells whether
    // an answer is whole.
    SSL_CTX_set_options(context, SSL_OP_IGNORE_UNEXPECTED_EOF);
    return context;
}

}  // namespace

std::unique_ptr<TlsContexts> TlsContexts::create(CertificateAuthority* authority,
                                                 const std::vector<std::string>& extraAuthorityFiles,
                                                 std::string& error)
{
    // A failed step below returns null, which destroys the partly built object; freeing a null
    // `origin_` there does nothing.
    std::unique_ptr<TlsContexts> contexts(new TlsContexts(authority));
    contexts->origin_ = newContext(TLS_client_method());
    if (!contexts->origin_ || !SSL_CTX_set_default_verify_paths(contexts->origin_)) {
        error = "no TLS towards origins: " + ssl::LastError();
        return nullptr;
    }
    // One unreadable extra authority file fails the whole setup rather than being skipped.
    for (const std::string& file : extraAuthorityFiles)
        if (!SSL_CTX_load_verify_locations(contexts->origin_, file.c_str(), nullptr)) {
            error = file + ": no authority certificate: " + ssl::LastError();
            return nullptr;
        }
    // SSL_VERIFY_PEER makes a handshake fail when the origin's chain does not verify. The host
    // name to check is set per connection in `connectOrigin`.
    SSL_CTX_set_verify(contexts->origin_, SSL_VERIFY_PEER, nullptr);
    SSL_CTX_set_alpn_protos(contexts->origin_, kHttp11, sizeof kHttp11);
    return contexts;
}

TlsContexts::~TlsContexts()
{
    SSL_CTX_free(origin_);
    for (auto& [host, context] : sites_)
        SSL_CTX_free(context);
}

SSL_CTX* TlsContexts::siteContext(const std::string& host, std::string& error)
{
    // The lock is held while the certificate is made, so two first connections to one host build a
    // single context. Connections to other hosts wait meanwhile.
    std::lock_guard lock(mutex_);
    if (auto known = sites_.find(host); known != sites_.end())
        return known->second;
    if (!authority_) {
        error = "no local certificate authority";
        return nullptr;
    }
    auto site = authority_->siteCertificate(host, error);
    if (!site)
        return nullptr;
    ssl::X509Ptr certificate = ssl::CertificateFromPem(site->certificatePem);
    ssl::X509Ptr root = ssl::CertificateFromPem(authority_->certificatePem());
    ssl::KeyPtr key = ssl::PrivateKeyFromPem(site->keyPem);
    SSL_CTX* context = newContext(TLS_server_method());
    // The authority's own certificate is added as the chain, so the client receives site and root
    // together.
    if (!context || !certificate || !root || !key || !SSL_CTX_use_certificate(context, certificate.get()) ||
        !SSL_CTX_use_PrivateKey(context, key.get()) || !SSL_CTX_add1_chain_cert(context, root.get())) {
        error = "no TLS for " + host + ": " + ssl::LastError();
        // A failed host is not cached, so its next connection tries again.
        SSL_CTX_free(context);
        return nullptr;
    }
    SSL_CTX_set_alpn_select_cb(context, selectHttp11, nullptr);
    sites_[host] = context;
    return context;
}

TlsStream::TlsStream(ByteStream& plain, SSL* ssl, std::unique_ptr<ByteStream> owned)
    : owned_(std::move(owned)), plain_(plain), ssl_(ssl), incoming_(BIO_new(BIO_s_mem())), outgoing_(BIO_new(BIO_s_mem()))
{
    // An empty buffer means "wait for more", until the plain stream ends.
    BIO_set_mem_eof_return(incoming_, -1);
    // The SSL object now owns both BIOs, and SSL_free in the destructor frees them.
    SSL_set_bio(ssl_, incoming_, outgoing_);
}

TlsStream::~TlsStream() { SSL_free(ssl_); }

std::unique_ptr<TlsStream> TlsStream::acceptClient(ByteStream& plain, const std::string& early, TlsContexts& contexts,
                                                   const std::string& host, const Deadline& deadline,
                                                   std::string& error)
{
    SSL_CTX* context = contexts.siteContext(host, error);
    SSL* ssl = context ? SSL_new(context) : nullptr;
    if (!ssl) {
        if (context)
            error = ssl::LastError();
        return nullptr;
    }
    std::unique_ptr<TlsStream> stream(new TlsStream(plain, ssl));
    // Bytes already read after the CONNECT head are the start of the client's hello, so they go in
    // before the handshake reads the socket.
    BIO_write(stream->incoming_, early.data(), static_cast<int>(early.size()));
    // On failure the returned null destroys the stream and with it the SSL object.
    if (stream->drive([&] { return SSL_accept(ssl); }, deadline) <= 0) {
        error = "TLS with the client failed: " + ssl::LastError();
        return nullptr;
    }
    return stream;
}

std::unique_ptr<TlsStream> TlsStream::connectOrigin(std::unique_ptr<ByteStream> plain, TlsContexts& contexts,
                                                    const std::string& host, const Deadline& deadline,
                                                    std::string& error, std::string& refusedCertificate)
{
    SSL* ssl = SSL_new(contexts.originContext());
    if (!ssl) {
        error = ssl::LastError();
        return nullptr;
    }
    ByteStream& underneath = *plain;
    std::unique_ptr<TlsStream> stream(new TlsStream(underneath, ssl, std::move(plain)));
    // The name to send and check; an IP literal is checked against the
    // certificate's addresses and sent as no name.
    if (!ssl::IsIpLiteral(host))
        SSL_set_tlsext_host_name(ssl, host.c_str());
    if (!SSL_set1_host(ssl, host.c_str())) {
        error = "not a host name: " + host;
        return nullptr;
    }
    if (stream->drive([&] { return SSL_connect(ssl); }, deadline) <= 0) {
        // A verify result other than X509_V_OK means the certificate itself was refused rather
        // than the connection failing. Clearing the error queue keeps stale errors out of later
        // messages on this thread.
        long verdict = SSL_get_verify_result(ssl);
        if (verdict != X509_V_OK)
            refusedCertificate = X509_verify_cert_error_string(verdict);
        error = "TLS with the origin failed: " + ssl::LastError();
        ERR_clear_error();
        return nullptr;
    }
    return stream;
}

template <typename Step>
int TlsStream::drive(Step step, const Deadline& deadline, bool moreFollows)
{
    for (;;) {
        int result = step();
        int reason = result > 0 ? SSL_ERROR_NONE : SSL_get_error(ssl_, result);
        // Records are sent before waiting to read, because a handshake step that wants to read has
        // first produced a message that the peer must see. Only a finished step may hold back its
        // records with `moreFollows`.
        if (!sendRecords(deadline, moreFollows && reason == SSL_ERROR_NONE))
            return -1;
        switch (reason) {
        case SSL_ERROR_NONE:
            return result;
        case SSL_ERROR_ZERO_RETURN:
            return 0;
        case SSL_ERROR_WANT_READ:
            if (!receiveRecords(deadline))
                return -1;
            break;
        case SSL_ERROR_WANT_WRITE:
            // A memory BIO never fills up, so once its records are sent the step is simply
            // retried.
            break;
        default:
            return -1;
        }
    }
}

bool TlsStream::sendRecords(const Deadline& deadline, bool moreFollows)
{
    char* data = nullptr;
    // BIO_get_mem_data points at all pending records without copying them. The reset drops them
    // after the write, whatever its outcome.
    long size = BIO_get_mem_data(outgoing_, &data);
    if (size <= 0)
        return true;
    bool sent = plain_.writeAll(data, static_cast<size_t>(size), deadline, moreFollows);
    (void)BIO_reset(outgoing_);
    return sent;
}

bool TlsStream::receiveRecords(const Deadline& deadline)
{
    // Once the plain stream has ended, another wait for input can never be met, so it fails
    // instead of looping.
    if (plainEnded_)
        return false;
    char block[16 * 1024];
    ssize_t n = plain_.readSome(block, sizeof block, deadline);
    if (n < 0)
        return false;
    if (n == 0) {
        // OpenSSL now reads the end of the stream.
        plainEnded_ = true;
        // With 0 as the empty buffer's return, OpenSSL sees the end of the input. Because of
        // SSL_OP_IGNORE_UNEXPECTED_EOF, a missing close_notify then reads as a normal end, and
        // `readSome` returns 0.
        BIO_set_mem_eof_return(incoming_, 0);
        return true;
    }
    // A BIO_write that takes fewer bytes than were read counts as a failure.
    return BIO_write(incoming_, block, static_cast<int>(n)) == n;
}

ssize_t TlsStream::readSome(char* data, size_t size, const Deadline& deadline)
{
    if (size == 0)
        return 0;
    // SSL_read takes an int, so a request is capped at 2^30 bytes. The result is `drive`'s: the
    // bytes read, 0 at the end, or -1.
    int chunk = static_cast<int>(std::min<size_t>(size, 1 << 30));
    return drive([&] { return SSL_read(ssl_, data, chunk); }, deadline);
}

bool TlsStream::writeAll(const char* data, size_t size, const Deadline& deadline, bool moreFollows)
{
    while (size > 0) {
        int chunk = static_cast<int>(std::min<size_t>(size, 1 << 20));
        // Every chunk but the last is marked as having more to follow. For 2.5 MiB, the chunks are
        // 1 MiB, 1 MiB and 0.5 MiB, and only the last passes the caller's `moreFollows` on.
        int written = drive([&] { return SSL_write(ssl_, data, chunk); }, deadline, moreFollows || size > static_cast<size_t>(chunk));
        if (written <= 0)
            return false;
        data += written;
        size -= static_cast<size_t>(written);
    }
    return true;
}

// Data counts as pending whether it is already decrypted inside OpenSSL or still raw records in
// the incoming buffer. Either can be read without waiting on the socket.
bool TlsStream::hasPending() const { return SSL_pending(ssl_) > 0 || BIO_ctrl_pending(incoming_) > 0; }

void TlsStream::closeWrite()
{
    // The close_notify gets its own one-second deadline, and the peer's answer is not awaited
    // before the write side of the plain stream is closed.
    if (SSL_shutdown(ssl_) >= 0)
        sendRecords(Deadline::in(std::chrono::seconds(1)), false);
    plain_.closeWrite();
}

}  // namespace tw::proxy
