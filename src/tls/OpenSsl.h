#pragma once
// Owning handles for OpenSSL objects and the PEM conversions that the
// certificate code on both sides of the proxy shares.
#include <QByteArray>

#include <openssl/evp.h>
#include <openssl/x509.h>

#include <memory>
#include <string>

namespace tw::ssl {

template <auto Free>
struct Deleter {
    template <typename T>
    void operator()(T* p) const { Free(p); }
};
using X509Ptr = std::unique_ptr<X509, Deleter<X509_free>>;
using KeyPtr = std::unique_ptr<EVP_PKEY, Deleter<EVP_PKEY_free>>;
using BioPtr = std::unique_ptr<BIO, Deleter<BIO_free>>;

X509Ptr CertificateFromPem(const QByteArray& pem);
X509Ptr CertificateFromDer(const QByteArray& der);
KeyPtr PrivateKeyFromPem(const QByteArray& pem);
QByteArray PemOf(X509* certificate);
QByteArray PemOf(EVP_PKEY* privateKey);

// OpenSSL's last error as text (and the error queue emptied).
std::string LastError();

// True for an IPv4 or IPv6 literal (without brackets).
bool IsIpLiteral(const std::string& host);

}  // namespace tw::ssl
