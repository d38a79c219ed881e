#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <openssl/evp.h>
#include <openssl/x509.h>

#include <memory>

namespace cloudsim {

// A certificate authority made at start-up and a server certificate it signed for 127.0.0.1,
// localhost and the given extra host names. Nothing is read from or written to disk here.
class TlsIdentity
{
public:
    explicit TlsIdentity(const QStringList &extraHostNames = {});

    bool isValid() const { return serverCertificate_ != nullptr; }
    QString errorString() const { return error_; }

    X509 *serverCertificate() const { return serverCertificate_.get(); }
    EVP_PKEY *serverKey() const { return serverKey_.get(); }
    QByteArray caCertificatePem() const;
    QByteArray serverCertificatePem() const;

private:
    struct X509Free
    {
        void operator()(X509 *certificate) const { X509_free(certificate); }
    };
    struct KeyFree
    {
        void operator()(EVP_PKEY *key) const { EVP_PKEY_free(key); }
    };
    using Certificate = std::unique_ptr<X509, X509Free>;
    using Key = std::unique_ptr<EVP_PKEY, KeyFree>;

    static Key makeKey();
    static Certificate makeCertificate(EVP_PKEY *subjectKey, const QByteArray &commonName,
                                       X509 *issuer, EVP_PKEY *issuerKey,
                                       const QList<QPair<int, QByteArray>> &extensions);
    static QByteArray toPem(X509 *certificate);

    Key caKey_;
    Certificate caCertificate_;
    Key serverKey_;
    Certificate serverCertificate_;
    QString error_;
};

}  // namespace cloudsim
