// Receipts: what adding a 10 MiB receipt costs against sending the same 10 MiB over the same
// connection (a call the server refuses once the frame is in), and how long the receipts page of a
// request with 20 receipts takes to show, on the application server of this process on loopback.
//
//   build/bench/comprovante_bench [--turns N]
//
// Goals: adding <= 1.5x sending, the page shown in <= 200 ms. Each figure is printed with its
// goal, met or not met. Turns (15 unless told) alternate between the two sides of a ratio; medians
// are compared. Both sides send the file in parts (it is longer than a part), and the floor row
// stores it in a database of the server's own page size.
#include "Cli_kmr02000.h"
#include "Cli_kmr02000_Comprovantes.h"
#include "Imagens.h"
#include "modulefixture.h"
#include "TestDialogs.h"
#include <QApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <sqlite3.h>

namespace {

double Median(QList<double> v)
{
    std::sort(v.begin(), v.end());
    return v.isEmpty() ? 0 : v.at(v.size() / 2);
}

/** The page size of the SQLite database at `path`. */
int PageSize(const QString &path)
{
    sqlite3 *db = nullptr;
    int size = 0;
    if (sqlite3_open_v2(path.toUtf8().constData(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        sqlite3_stmt *st = nullptr;
        if (sqlite3_prepare_v2(db, "PRAGMA page_size", -1, &st, nullptr) == SQLITE_OK && sqlite3_step(st) == SQLITE_ROW)
            size = sqlite3_column_int(st, 0);
        sqlite3_finalize(st);
    }
    sqlite3_close(db);
    return size;
}

// The floor under adding: the same bytes inserted as a blob and committed through the sqlite3 C API,
// on a file of its own in the server's settings (WAL, synchronous NORMAL, automatic checkpoints, the
// page size of the server's database).
class TBlobFloor {
public:
    TBlobFloor(const QString &path, int pageSize)
    {
        sqlite3_open(path.toUtf8().constData(), &m_db);
        const QByteArray setup = "PRAGMA page_size = " + QByteArray::number(pageSize)
                                 + "; PRAGMA journal_mode = WAL; PRAGMA synchronous = NORMAL;"
                                   "CREATE TABLE B (K INTEGER PRIMARY KEY, D BLOB NOT NULL)";
        sqlite3_exec(m_db, setup.constData(), nullptr, nullptr, nullptr);
    }
    ~TBlobFloor() { sqlite3_close(m_db); }
    double Insert(const QByteArray &bytes)
    {
        QElapsedTimer e;
        e.start();
        sqlite3_exec(m_db, "BEGIN", nullptr, nullptr, nullptr);
        sqlite3_stmt *st = nullptr;
        sqlite3_prepare_v2(m_db, "INSERT INTO B (K, D) VALUES (1, ?)", -1, &st, nullptr);
        sqlite3_bind_blob(st, 1, bytes.constData(), int(bytes.size()), SQLITE_STATIC);
        sqlite3_step(st);
        sqlite3_finalize(st);
        sqlite3_exec(m_db, "COMMIT", nullptr, nullptr, nullptr);
        const double ms = e.nsecsElapsed() / 1e6;
        sqlite3_exec(m_db, "DELETE FROM B", nullptr, nullptr, nullptr);
        return ms;
    }

private:
    sqlite3 *m_db = nullptr;
};

// A PDF's shape around random bytes: what the server checks of a PDF is its start and its end.
QByteArray BigPdf(int seed, qsizetype size)
{
    QByteArray b("%PDF-1.4\n");
    b.reserve(size);
    quint64 x = 0x9E3779B97F4A7C15ull * quint64(seed + 1);
    while (b.size() < size - 8) {
        x ^= x << 13; x ^= x >> 7; x ^= x << 17;
        b.append(reinterpret_cast<const char *>(&x), 8);
    }
    b.append("\n%%EOF\n");
    return b;
}

}  // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? QByteArray("offscreen") : qgetenv("QT_QPA_PLATFORM"));
    QApplication app(argc, argv);
    int turns = 15;
    const QStringList args = app.arguments();
    if (const int i = int(args.indexOf(QStringLiteral("--turns"))); i > 0 && i + 1 < args.size())
        turns = qMax(1, args.at(i + 1).toInt());

    ModuleTest::TAmbiente amb;
    if (!amb.Inicia() || !amb.Entra(QStringLiteral("ANA"))) {
        std::fprintf(stderr, "comprovante_bench: %s\n", qPrintable(amb.Erro));
        return 1;
    }
    TNetConnection net;
    net.SetServerName(QStringLiteral("KMR02000.Comprovantes"));
    net.SetHost(amb.Srv.Host());
    net.SetPort(amb.Srv.Port());
    net.Open();
    const QString fili = QStringLiteral("0001"), nr = QStringLiteral("0000000001");
    constexpr qsizetype kTen = 10 * 1024 * 1024 - 64 * 1024;   // the frame carries the rest of the call

    // ---- adding 10 MiB against sending 10 MiB ----
    QList<double> add, send, floor;
    QTemporaryDir scratch;
    const int pageSize = PageSize(amb.Srv.Config.DbPath);
    TBlobFloor blobs(scratch.filePath(QStringLiteral("blobs.db")), pageSize);
    for (int t = 0; t < turns; ++t) {
        const QByteArray pdf = BigPdf(t, kTen);
        floor << blobs.Insert(pdf);
        QElapsedTimer e;
        e.start();
        try {
            net.AppServer().Call(QStringLiteral("Lista"), {fili, nr, Variant(pdf)});
        } catch (const Exception &) {
            // refused once the whole frame was read: the transfer alone
        }
        send << e.nsecsElapsed() / 1e6;
        e.restart();
        const Variant a = net.AppServer().Call(QStringLiteral("Adiciona"), {fili, nr, QStringLiteral("grande.pdf"), Variant(pdf), QString(), Variant::Null()});
        add << e.nsecsElapsed() / 1e6;
        if (!a.IsArray() || a[0].ToString() != QLatin1String("OK")) {
            std::fprintf(stderr, "comprovante_bench: Adiciona: %s\n", qPrintable(a.DebugString()));
            return 1;
        }
        net.AppServer().Call(QStringLiteral("Remove"), {fili, nr, a[1].ToInt()});
    }
    const double ratio = Median(add) / Median(send);
    std::printf("  adding a 10 MiB receipt (median of %d): %7.1f ms; sending 10 MiB: %7.1f ms; ratio %.2fx (goal <= 1.5x) %s\n",
                turns, Median(add), Median(send), ratio, ratio <= 1.5 ? "met" : "NOT MET");
    std::printf("  the floor: SQLite alone storing the same bytes (pages of %d bytes) %7.1f ms; sending plus that floor / adding %.2fx (reported)\n",
                pageSize, Median(floor), (Median(send) + Median(floor)) / Median(add));

    // ---- the page of a request with 20 receipts ----
    for (int i = 0; i < 20; ++i) {
        const QImage foto = KmrTest::ComoFoto(KmrTest::QrCode(QStringLiteral("recibo %1").arg(i), 300), 900, 1200);
        const QByteArray jpeg = KmrTest::Bytes(foto, "JPEG");
        QByteArray png = KmrTest::Bytes(foto.scaled(120, 160), "PNG");
        const Variant a = net.AppServer().Call(QStringLiteral("Adiciona"), {fili, nr, QStringLiteral("foto %1.jpg").arg(i), Variant(jpeg), QString(), Variant(png)});
        if (!a.IsArray() || a[0].ToString() != QLatin1String("OK")) {
            std::fprintf(stderr, "comprovante_bench: Adiciona: %s\n", qPrintable(a.DebugString()));
            return 1;
        }
    }
    KmrTest::TTestDialogs dialogs;
    Cli_kmr02000::TfrmReembSupri *f = amb.AbreTela();
    ModuleTest::VaiPara(f, fili, QStringLiteral("0000000002"));
    Cli_kmr02000::TfraComprovantes *p = f->fraComprovantes;
    f->pgcPadrao->ChangePageByUser(f->pgcPadrao->indexOf(p->tshComprovantes));
    QList<double> page;
    for (int t = 0; t < turns; ++t) {
        ModuleTest::VaiPara(f, fili, QStringLiteral("0000000002"));
        QElapsedTimer e;
        e.start();
        ModuleTest::VaiPara(f, fili, nr);   // moving to the request loads its page
        p->tshComprovantes->repaint();
        page << e.nsecsElapsed() / 1e6;
        if (p->cdsComprovantes->RecordCount() != 20) {
            std::fprintf(stderr, "comprovante_bench: the page shows %d receipts\n", p->cdsComprovantes->RecordCount());
            return 1;
        }
    }
    std::printf("  receipts page of a request with 20 receipts (median of %d): %7.1f ms (goal <= 200 ms) %s\n", turns,
                Median(page), Median(page) <= 200 ? "met" : "NOT MET");
    ModuleTest::TAmbiente::FechaTelas();
    return 0;
}
