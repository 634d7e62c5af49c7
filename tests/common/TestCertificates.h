#pragma once
// Certificates for the TLS tests, made at run time in a temporary folder (no private key is kept
// in the repository): the company's authority and the server's certificate for 127.0.0.1 and
// localhost through scripts/mkcert, the command operators use, and the faulty ones beside them: one
// expired, one issued for another host, one from another authority.
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSslCertificate>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

class TTestCertificates {
public:
    struct TPair {
        QString Cert, Key;
    };

    TPair Server;      // from the company's authority, for 127.0.0.1 and localhost
    TPair Expired;     // the same, valid only in January 2020
    TPair OtherHost;   // from the company's authority, for outro.exemplo.com.br
    TPair OtherCa;     // for 127.0.0.1 and localhost, from another authority

    TTestCertificates()
    {
        const QString company = m_dir.filePath(QStringLiteral("empresa"));
        const QString other = m_dir.filePath(QStringLiteral("outra"));
        if (!MkCert(company, {QStringLiteral("127.0.0.1"), QStringLiteral("localhost")})
            || !MkCert(company, {QStringLiteral("outro.exemplo.com.br")})
            || !MkCert(other, {QStringLiteral("127.0.0.1"), QStringLiteral("localhost")}))
            return;
        Server = {company + QStringLiteral("/127.0.0.1.crt"), company + QStringLiteral("/127.0.0.1.key")};
        OtherHost = {company + QStringLiteral("/outro.exemplo.com.br.crt"), company + QStringLiteral("/outro.exemplo.com.br.key")};
        OtherCa = {other + QStringLiteral("/127.0.0.1.crt"), other + QStringLiteral("/127.0.0.1.key")};
        m_caFile = company + QStringLiteral("/ca.crt");
        MakeExpired(company);
    }

    bool IsValid() const { return m_error.isEmpty(); }
    const QString &ErrorString() const { return m_error; }
    /** The company's authority, as the workstations are given it. */
    const QString &CaFile() const { return m_caFile; }
    QString Dir() const { return m_dir.path(); }

    static QByteArray Fingerprint(const QString &certFile)
    {
        QFile f(certFile);
        if (!f.open(QIODevice::ReadOnly))
            return {};
        return QSslCertificate(f.readAll(), QSsl::Pem).digest(QCryptographicHash::Sha256);
    }

private:
    bool Run(const QString &program, const QStringList &args, const QString &workDir = QString())
    {
        QProcess p;
        p.setProcessChannelMode(QProcess::MergedChannels);
        if (!workDir.isEmpty())
            p.setWorkingDirectory(workDir);
        p.start(program, args);
        if (!p.waitForFinished(60000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
            m_error = QStringLiteral("%1 %2 failed: %3").arg(program, args.join(u' '), QString::fromLocal8Bit(p.readAll()));
            return false;
        }
        return true;
    }

    bool MkCert(const QString &dir, const QStringList &names)
    {
        return Run(QStringLiteral(KMR_SOURCE_DIR "/scripts/mkcert"), QStringList{QStringLiteral("--dir"), dir} + names);
    }

    bool Write(const QString &path, const QByteArray &text)
    {
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly) || f.write(text) != text.size()) {
            m_error = QStringLiteral("cannot write %1").arg(path);
            return false;
        }
        return true;
    }

    // openssl ca is the tool that sets past dates on a certificate.
    void MakeExpired(const QString &company)
    {
        const QString work = m_dir.filePath(QStringLiteral("vencido"));
        QDir().mkpath(work);
        if (!Write(work + QStringLiteral("/index.txt"), {}) || !Write(work + QStringLiteral("/serial"), "1000\n")
            || !Write(work + QStringLiteral("/ca.cnf"),
                      "[ca]\ndefault_ca = kmr\n[kmr]\ndatabase = index.txt\nnew_certs_dir = .\nserial = serial\n"
                      "default_md = sha256\npolicy = any\nunique_subject = no\n[any]\ncommonName = supplied\n")
            || !Write(work + QStringLiteral("/ext"),
                      "basicConstraints = critical,CA:FALSE\nextendedKeyUsage = serverAuth\n"
                      "subjectAltName = IP:127.0.0.1,DNS:localhost\n"))
            return;
        Expired = {work + QStringLiteral("/vencido.crt"), work + QStringLiteral("/vencido.key")};
        if (!Run(QStringLiteral("openssl"), {"req", "-new", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256", "-nodes",
                                             "-keyout", Expired.Key, "-out", "vencido.csr", "-subj", "/CN=127.0.0.1"}, work)
            || !Run(QStringLiteral("openssl"), {"ca", "-batch", "-config", "ca.cnf", "-cert", company + "/ca.crt", "-keyfile",
                                                company + "/ca.key", "-in", "vencido.csr", "-out", Expired.Cert, "-notext",
                                                "-startdate", "20200101000000Z", "-enddate", "20200201000000Z", "-extfile", "ext"},
                    work))
            return;
        QFile::setPermissions(Expired.Key, QFile::ReadOwner | QFile::WriteOwner);
    }

    QTemporaryDir m_dir;
    QString m_caFile;
    QString m_error;
};
