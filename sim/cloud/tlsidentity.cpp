/*
 * Generates, in the constructor, a P-256 key for a self-signed certificate authority and one for
 * the server, then a CA certificate and a server certificate that the CA signs. A failing step
 * stores a message in error_ and returns, leaving later members null, so isValid() is false and
 * the PEM getters give empty arrays for missing certificates. The keys and certificates are owned
 * by unique_ptrs that free them through OpenSSL.
 */
#include "tlsidentity.h"

#include <openssl/bio.h>
#include <openssl/bn.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/x509v3.h>

namespace cloudsim {

namespace {

// Thirty days: 30 × 24 × 3600 = 2,592,000 seconds.
constexpr long validitySeconds = 30L * 24 * 3600;

}  // namespace

TlsIdentity::TlsIdentity(const QStringList &extraHostNames)
{
    caKey_ = makeKey();
    serverKey_ = makeKey();
    if (!caKey_ || !serverKey_) {
        error_ = QStringLiteral("cannot generate keys");
        return;
    }

    // A null issuer makes the CA sign itself with its own key; CA:TRUE and keyCertSign are what
    // let a client that trusts this PEM accept the server certificate.
    caCertificate_ = makeCertificate(caKey_.get(), "Local cloud test CA", nullptr, caKey_.get(),
                                     {{NID_basic_constraints, "critical,CA:TRUE"},
                                      {NID_key_usage, "critical,keyCertSign,cRLSign"},
                                      {NID_subject_key_identifier, "hash"}});
    if (!caCertificate_) {
        error_ = QStringLiteral("cannot make the CA certificate");
        return;
    }

    QByteArray altNames = "IP:127.0.0.1,DNS:localhost";
    for (const QString &name : extraHostNames) {
        altNames += ",DNS:" + name.toLatin1();
    }
    // "keyid:always" takes the issuer's subject key identifier, which the CA certificate was given
    // above.
    serverCertificate_ =
        makeCertificate(serverKey_.get(), "localhost", caCertificate_.get(), caKey_.get(),
                        {{NID_basic_constraints, "critical,CA:FALSE"},
                         {NID_key_usage, "critical,digitalSignature,keyEncipherment"},
                         {NID_ext_key_usage, "serverAuth"},
                         {NID_subject_alt_name, altNames},
                         {NID_authority_key_identifier, "keyid:always"}});
    if (!serverCertificate_) {
        error_ = QStringLiteral("cannot make the server certificate");
    }
}

QByteArray TlsIdentity::caCertificatePem() const
{
    return toPem(caCertificate_.get());
}

QByteArray TlsIdentity::serverCertificatePem() const
{
    return toPem(serverCertificate_.get());
}

TlsIdentity::Key TlsIdentity::makeKey()
{
    return Key(EVP_EC_gen("P-256"));
}

TlsIdentity::Certificate TlsIdentity::makeCertificate(
    EVP_PKEY *subjectKey, const QByteArray &commonName, X509 *issuer, EVP_PKEY *issuerKey,
    const QList<QPair<int, QByteArray>> &extensions)
{
    // Each failure below returns an empty pointer; the unique_ptr frees the half-built
    // certificate.
    Certificate certificate(X509_new());
    if (!certificate) {
        return {};
    }
    X509 *x = certificate.get();
    // Version value 2 means X.509 v3, which extensions require.
    X509_set_version(x, 2);

    unsigned char serial[16];
    RAND_bytes(serial, sizeof serial);
    // Clearing the top bit keeps the random 128-bit serial a positive ASN.1 integer; random
    // serials make each run's certificates distinct.
    serial[0] &= 0x7f;
    BIGNUM *number = BN_bin2bn(serial, sizeof serial, nullptr);
    BN_to_ASN1_INTEGER(number, X509_get_serialNumber(x));
    BN_free(number);

    // An hour of slack keeps clocks that differ a little from refusing a fresh certificate.
    X509_gmtime_adj(X509_getm_notBefore(x), -3600);
    X509_gmtime_adj(X509_getm_notAfter(x), validitySeconds);
    X509_set_pubkey(x, subjectKey);

    X509_NAME *name = X509_get_subject_name(x);
    X509_NAME_add_entry_by_txt(name, "O", MBSTRING_ASC,
                               reinterpret_cast<const unsigned char *>("Local cloud"), -1, -1, 0);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                               reinterpret_cast<const unsigned char *>(commonName.constData()), -1,
                               -1, 0);
    // Without an issuer the certificate names itself as issuer and the extension context uses it
    // as its own signer.
    X509 *signer = issuer ? issuer : x;
    X509_set_issuer_name(x, X509_get_subject_name(signer));

    X509V3_CTX context;
    X509V3_set_ctx_nodb(&context);
    X509V3_set_ctx(&context, signer, x, nullptr, nullptr, 0);
    // Any extension string that does not parse aborts the certificate; X509_add_ext stores its own
    // copy, so the made extension is freed.
    for (const auto &extension : extensions) {
        X509_EXTENSION *made =
            X509V3_EXT_nconf_nid(nullptr, &context, extension.first, extension.second.constData());
        if (!made) {
            return {};
        }
        X509_add_ext(x, made, -1);
        X509_EXTENSION_free(made);
    }

    // Signed with SHA-256 by the issuer's key, the CA key in both uses here.
    if (X509_sign(x, issuerKey, EVP_sha256()) <= 0) {
        return {};
    }
    return certificate;
}

// A null certificate gives an empty array; otherwise the PEM is written to a memory BIO and copied
// out before the BIO is freed.
QByteArray TlsIdentity::toPem(X509 *certificate)
{
    if (!certificate) {
        return {};
    }
    BIO *bio = BIO_new(BIO_s_mem());
    PEM_write_bio_X509(bio, certificate);
    char *data = nullptr;
    const long length = BIO_get_mem_data(bio, &data);
    QByteArray pem(data, static_cast<int>(length));
    BIO_free(bio);
    return pem;
}

}  // namespace cloudsim
