/*
 * Turns PEM and DER bytes into owning OpenSSL handles, and handles back into PEM, through memory
 * BIOs. Any failed step gives a null handle or an empty array rather than throwing. LastError then
 * reads the reason from OpenSSL's error queue.
 */
#include "tls/OpenSsl.h"

#include <openssl/err.h>
#include <openssl/pem.h>

#include <arpa/inet.h>

namespace tw::ssl {
namespace {

// BIO_new_mem_buf reads `bytes` in place without copying, so the array must outlive the returned
// BIO.
BioPtr readBio(const QByteArray& bytes) { return BioPtr(BIO_new_mem_buf(bytes.constData(), static_cast<int>(bytes.size()))); }

QByteArray contentsOf(BIO* bio)
{
    char* data = nullptr;
    // `data` points into the BIO's own buffer, and QByteArray copies it before the caller's handle
    // frees the BIO.
    long size = BIO_get_mem_data(bio, &data);
    return QByteArray(data, size);
}

}  // namespace

X509Ptr CertificateFromPem(const QByteArray& pem)
{
    BioPtr bio = readBio(pem);
    return X509Ptr(bio ? PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr) : nullptr);
}

X509Ptr CertificateFromDer(const QByteArray& der)
{
    auto* bytes = reinterpret_cast<const unsigned char*>(der.constData());
    // d2i_X509 advances the local pointer `bytes` only, and it reads just the first certificate in
    // `der`.
    return X509Ptr(d2i_X509(nullptr, &bytes, der.size()));
}

KeyPtr PrivateKeyFromPem(const QByteArray& pem)
{
    BioPtr bio = readBio(pem);
    return KeyPtr(bio ? PEM_read_bio_PrivateKey(bio.get(), nullptr, nullptr, nullptr) : nullptr);
}

QByteArray PemOf(X509* certificate)
{
    BioPtr bio(BIO_new(BIO_s_mem()));
    return bio && PEM_write_bio_X509(bio.get(), certificate) ? contentsOf(bio.get()) : QByteArray();
}

QByteArray PemOf(EVP_PKEY* privateKey)
{
    BioPtr bio(BIO_new(BIO_s_mem()));
    return bio && PEM_write_bio_PrivateKey(bio.get(), privateKey, nullptr, nullptr, 0, nullptr, nullptr)
               ? contentsOf(bio.get())
               : QByteArray();
}

std::string LastError()
{
    unsigned long code = ERR_get_error();
    // Clears the remaining queued errors so that a later call reports a new failure, not an older
    // one.
    ERR_clear_error();
    if (code == 0)
        return "unknown OpenSSL failure";
    char text[256];
    // ERR_error_string_n cuts the text to fit the buffer and always terminates it.
    ERR_error_string_n(code, text, sizeof text);
    return text;
}

bool IsIpLiteral(const std::string& host)
{
    // Sixteen bytes hold an IPv6 address, the larger of the two results. A bracketed form such as
    // "[::1]" fails both parses.
    unsigned char address[16];
    return inet_pton(AF_INET, host.c_str(), address) == 1 || inet_pton(AF_INET6, host.c_str(), address) == 1;
}

}  // namespace tw::ssl
