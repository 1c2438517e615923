/*
 * Checks a server's DER chain against one PEM authority using OpenSSL's verifier. The authority is
 * the store's only trusted certificate, and the rest of the chain after the leaf are untrusted
 * intermediates. The TLS-server purpose and the host name are set on the context before
 * verification. Every OpenSSL object sits in an owning handle, so each early return frees whatever
 * was made.
 */
#include "tls/AuthorityChain.h"

#include "tls/OpenSsl.h"

#include <openssl/x509_vfy.h>
#include <openssl/x509v3.h>

namespace tw {
namespace {

using ssl::Deleter;
using StorePtr = std::unique_ptr<X509_STORE, Deleter<X509_STORE_free>>;
using StoreContextPtr = std::unique_ptr<X509_STORE_CTX, Deleter<X509_STORE_CTX_free>>;
// sk_X509_pop_free frees each certificate as well as the stack, so the chain handle owns every
// intermediate pushed below.
void freeChain(STACK_OF(X509) * chain) { sk_X509_pop_free(chain, X509_free); }
using ChainPtr = std::unique_ptr<STACK_OF(X509), Deleter<freeChain>>;

}  // namespace

bool IssuedByAuthority(const QList<QByteArray>& chain, const QByteArray& authorityPem, const std::string& host)
{
    if (chain.isEmpty() || host.empty())
        return false;
    ssl::X509Ptr authority = ssl::CertificateFromPem(authorityPem);
    ssl::X509Ptr leaf = ssl::CertificateFromDer(chain.first());
    ChainPtr intermediates(sk_X509_new_null());
    StorePtr store(X509_STORE_new());
    StoreContextPtr context(X509_STORE_CTX_new());
    if (!authority || !leaf || !intermediates || !store || !context ||
        !X509_STORE_add_cert(store.get(), authority.get()))
        return false;
    // Starts at 1 because entry 0 is the leaf, which goes to X509_STORE_CTX_init separately.
    for (qsizetype i = 1; i < chain.size(); ++i) {
        ssl::X509Ptr certificate = ssl::CertificateFromDer(chain[i]);
        if (!certificate || !sk_X509_push(intermediates.get(), certificate.get()))
            return false;
        // Released only after a successful push, so a failed push still frees the certificate
        // through its handle.
        certificate.release();
    }
    if (!X509_STORE_CTX_init(context.get(), store.get(), leaf.get(), intermediates.get()))
        return false;
    X509_VERIFY_PARAM* param = X509_STORE_CTX_get0_param(context.get());
    X509_VERIFY_PARAM_set_purpose(param, X509_PURPOSE_SSL_SERVER);
    // An IP literal is checked against the certificate's IP addresses, not its DNS names.
    bool named = ssl::IsIpLiteral(host) ? X509_VERIFY_PARAM_set1_ip_asc(param, host.c_str())
                                        : X509_VERIFY_PARAM_set1_host(param, host.c_str(), host.size());
    // X509_verify_cert gives 1 only on success, so 0 and negative results both count as failures.
    return named && X509_verify_cert(context.get()) == 1;
}

}  // namespace tw
