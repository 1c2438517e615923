#pragma once
// TLS over another byte stream, with OpenSSL: towards a client as the site
// it asked the proxy for (with a certificate of the local authority), or
// towards an origin server, whose certificate is verified against the
// system's trusted authorities. Only HTTP/1.1 is offered inside.
#include "ByteStream.h"
#include "CertificateAuthority.h"

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

typedef struct ssl_st SSL;
typedef struct ssl_ctx_st SSL_CTX;
typedef struct bio_st BIO;

namespace tw::proxy {

// The proxy's TLS settings: a context per site towards clients, made at
// its first use, and one towards origins.
class TlsContexts {
public:
    // Origins are verified against the system's trust store and the PEM
    // files `extraAuthorityFiles`. Without an authority no client is given
    // TLS.
    static std::unique_ptr<TlsContexts> create(CertificateAuthority* authority,
                                               const std::vector<std::string>& extraAuthorityFiles,
                                               std::string& error);
    ~TlsContexts();

    // The context that names this proxy `host` towards a client; null with
    // `error` when no certificate can be had for it.
    SSL_CTX* siteContext(const std::string& host, std::string& error);
    SSL_CTX* originContext() const { return origin_; }

private:
    explicit TlsContexts(CertificateAuthority* authority) : authority_(authority) {}

    CertificateAuthority* authority_;
    SSL_CTX* origin_ = nullptr;
    std::mutex mutex_;
    std::map<std::string, SSL_CTX*> sites_;
};

class TlsStream : public ByteStream {
public:
    // TLS with a client over `plain`, as `host`. `early` holds the bytes
    // the client sent after its CONNECT head that were read already.
    static std::unique_ptr<TlsStream> acceptClient(ByteStream& plain, const std::string& early, TlsContexts& contexts,
                                                   const std::string& host, const Deadline& deadline,
                                                   std::string& error);
    // TLS with the origin `host` over `plain`, which the stream keeps. When
    // the origin's certificate fails verification, `refusedCertificate`
    // says why.
    static std::unique_ptr<TlsStream> connectOrigin(std::unique_ptr<ByteStream> plain, TlsContexts& contexts,
                                                    const std::string& host, const Deadline& deadline,
                                                    std::string& error, std::string& refusedCertificate);
    ~TlsStream() override;

    ssize_t readSome(char* data, size_t size, const Deadline& deadline) override;
    bool writeAll(const char* data, size_t size, const Deadline& deadline, bool moreFollows = false) override;
    bool hasPending() const override;
    void closeWrite() override;
    int socket() const override { return plain_.socket(); }

private:
    TlsStream(ByteStream& plain, SSL* ssl, std::unique_ptr<ByteStream> owned = nullptr);
    // Runs `step` (a handshake, read or write of OpenSSL) until it is done,
    // moving the records between OpenSSL and the plain stream. Its result,
    // 0 at the end of the stream, -1 on a failure.
    template <typename Step>
    int drive(Step step, const Deadline& deadline, bool moreFollows = false);
    bool sendRecords(const Deadline& deadline, bool moreFollows);
    bool receiveRecords(const Deadline& deadline);

    std::unique_ptr<ByteStream> owned_;
    ByteStream& plain_;
    SSL* ssl_;
    BIO* incoming_;
    BIO* outgoing_;
    bool plainEnded_ = false;
};

}  // namespace tw::proxy
