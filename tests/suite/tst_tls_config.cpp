// The workstation's TLS settings in the suite configuration: what the file and the environment
// say reaches every server connection of the process, a relative authority file lives beside the
// configuration, and a fingerprint that is not one stops the load naming the key.
#include "Kalvora.h"
#include "SysUtils.h"
#include "TlsClient.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

namespace {

const QByteArray kPrint = QByteArray::fromHex("6E99CD047B24B3AF17C1A4C19A77695354B131BDC0950BA38040DBBD37896C48");

} // namespace

// Configuration travels from an ini file or the environment through LoadConfig, and SetConfig then
// hands the TLS part to TlsClient. Those settings are shared by the whole process, so each test
// starts from what cleanup left behind.
class tst_TlsConfig : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;

    // Every call rewrites the same kmr.ini, truncating it so that no line of an earlier row
    // survives. The file is closed on return, before LoadConfig opens it; an empty path means it
    // could not be opened.
    QString writeIni(const QString &text)
    {
        const QString path = m_dir.filePath(QStringLiteral("kmr.ini"));
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return QString();
        f.write(text.toUtf8());
        return path;
    }

private slots:
    // Runs after every test and every data row, failed ones included. Without it the variable set
    // by environment() would override the ini file in later tests.
    void cleanup()
    {
        for (const char *v : {"KMR_SERVER_TLS", "KMR_SERVER_CA_FILE", "KMR_SERVER_FINGERPRINT"})
            qunsetenv(v);
        Kalvora::SetConfig(Kalvora::TConfig());
    }

    void settings_data()
    {
        QTest::addColumn<QString>("ini");
        QTest::addColumn<bool>("enabled");
        QTest::addColumn<QString>("caFile");   // relative to the test's folder
        QTest::addColumn<QByteArray>("print");
        QTest::newRow("nada: texto claro") << "[server]\nhost = 127.0.0.1\n" << false << QString() << QByteArray();
        QTest::newRow("tls, autoridades do sistema") << "[server]\ntls = sim\n" << true << QString() << QByteArray();
        // There is no tls key here: naming an authority file is enough to turn TLS on, and so is a
        // fingerprint in the rows below.
        QTest::newRow("autoridade relativa") << "[server]\nca_file = tls/ca.crt\n" << true << "tls/ca.crt" << QByteArray();
        // The label before the equals sign and the colons are dropped, leaving the same 32 bytes
        // as the bare lowercase form in the next row.
        QTest::newRow("impressão digital do openssl")
            << "[server]\nfingerprint = sha256 Fingerprint=6E:99:CD:04:7B:24:B3:AF:17:C1:A4:C1:9A:77:69:53:54:B1:31:BD:C0:95:0B:A3:80:40:DB:BD:37:89:6C:48\n"
            << true << QString() << kPrint;
        QTest::newRow("impressão digital sem separadores")
            << "[server]\nfingerprint = 6e99cd047b24b3af17c1a4c19a77695354b131bdc0950ba38040dbbd37896c48\n" << true << QString() << kPrint;
    }

    void settings()
    {
        QFETCH(QString, ini);
        QFETCH(bool, enabled);
        QFETCH(QString, caFile);
        QFETCH(QByteArray, print);
        // Starts from values no row expects, so SetConfig has to replace all three fields.
        // Otherwise the plain-text row, which expects false and two empty values, could pass on
        // untouched defaults.
        TlsClient::SetSettings(TTlsClientSettings{true, QStringLiteral("/antes"), QByteArray("x")});
        Kalvora::SetConfig(Kalvora::LoadConfig(writeIni(ini)));
        const TTlsClientSettings s = TlsClient::Settings();
        QCOMPARE(s.Enabled, enabled);
        // An empty name must stay empty; resolving it against the folder would give the folder's
        // own path.
        QCOMPARE(s.CaFile, caFile.isEmpty() ? QString() : QDir(m_dir.path()).absoluteFilePath(caFile));
        QCOMPARE(s.Fingerprint, print);
    }

    // The environment wins; its relative file is taken from the working directory.
    void environment()
    {
        // Both sources name a file, so the result shows which one wins and which folder it is
        // resolved against.
        qputenv("KMR_SERVER_CA_FILE", "empresa/ca.crt");
        Kalvora::SetConfig(Kalvora::LoadConfig(writeIni(QStringLiteral("[server]\nca_file = tls/ca.crt\n"))));
        QCOMPARE(TlsClient::Settings().CaFile, QDir::current().absoluteFilePath(QStringLiteral("empresa/ca.crt")));
        QVERIFY(TlsClient::Settings().Enabled);
    }

    // Each value breaks one rule: three bytes are too few, 64 letters "g" have the right length
    // but are not hex digits, and a SHA-1 print has 20 bytes where 32 are needed.
    void badFingerprint_data()
    {
        QTest::addColumn<QString>("value");
        QTest::newRow("curta") << "6E:99:CD";
        QTest::newRow("não hexadecimal") << QString(64, QLatin1Char('g'));
        QTest::newRow("SHA-1") << "A1:B2:C3:D4:E5:F6:A1:B2:C3:D4:E5:F6:A1:B2:C3:D4:E5:F6:A1:B2";
    }

    void badFingerprint()
    {
        QFETCH(QString, value);
        const QString path = writeIni(QStringLiteral("[server]\nfingerprint = %1\n").arg(value));
        try {
            // SetConfig is not called, so the refusal has to come from loading itself.
            Kalvora::LoadConfig(path);
            QFAIL("an invalid fingerprint was accepted");
        } catch (const Exception &e) {
            QVERIFY2(e.Message().contains(QStringLiteral("server/fingerprint")), qPrintable(e.Message()));
        }
    }
};

QTEST_GUILESS_MAIN(tst_TlsConfig)
#include "tst_tls_config.moc"
