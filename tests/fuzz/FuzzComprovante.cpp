#include "FuzzComprovante.h"

#include "Comprovante.h"
#include "LeitorComprovante.h"
#include <QByteArray>
#include <QtGlobal>
#include <QImage>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace {
const QDate Hoje(2025, 3, 14);

QByteArray Sem(const uint8_t *data, size_t size)
{
    return QByteArray::fromRawData(reinterpret_cast<const char *>(data), qsizetype(size));
}
}  // namespace

void KmrFuzzSilencia()
{
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext &, const QString &) {});
}

int KmrFuzzXmlNfe(const uint8_t *data, size_t size)
{
    const QByteArray xml = Sem(data, size);
    QString erro;
    const auto nota = Comprovante::LeXmlNfe(xml, Hoje, &erro);
    // A note that was read carries a key that passes its own checks; a refusal says why.
    if (nota ? !Comprovante::AnalisaChave(nota->Chave.Digitos, Hoje) : erro.isEmpty())
        std::abort();
    // A total read is one a fiscal document can carry (and the database can keep).
    if (nota && nota->TemValor && !(std::isfinite(nota->ValorTotal) && nota->ValorTotal >= 0 && nota->ValorTotal < 1e13))
        std::abort();
    return 0;
}

int KmrFuzzCabecalhoImagem(const uint8_t *data, size_t size)
{
    const QByteArray bytes = Sem(data, size);
    const Comprovante::TTipo tipo = Comprovante::TipoPorConteudo(bytes);
    if (tipo == Comprovante::TTipo::Png || tipo == Comprovante::TTipo::Jpeg) {
        QString erro;
        const auto d = Comprovante::DimensoesImagem(bytes, tipo, &erro);
        if (d ? (d->Largura <= 0 || d->Altura <= 0) : erro.isEmpty())
            std::abort();
        // Decoding only what a small header allows keeps each input fast. What decodes has the
        // size its header declared (turned, at most): otherwise the pixel ceiling, checked on the
        // header, would not hold for the picture.
        if (d && d->Pixels() <= 4'000'000) {
            const QImage img = LeitorComprovante::DecodificaImagem(bytes, &erro);
            if (!img.isNull() && img.size() != QSize(d->Largura, d->Altura) && img.size() != QSize(d->Altura, d->Largura)) {
                std::fprintf(stderr, "header %dx%d, decoded %dx%d\n", d->Largura, d->Altura, img.width(), img.height());
                std::abort();
            }
        }
    }
    return 0;
}

int KmrFuzzQrCode(const uint8_t *data, size_t size)
{
    const QByteArray bytes = Sem(data, size);
    const QString chave = Comprovante::ChaveDoQrCode(QString::fromUtf8(bytes));
    // A key found is 44 ASCII digits (the key checks read them as such).
    if (!chave.isEmpty() && (chave.size() != 44 || !std::all_of(chave.cbegin(), chave.cend(), [](QChar c) {
                                 return c >= QLatin1Char('0') && c <= QLatin1Char('9');
                             })))
        std::abort();
    const Comprovante::TTipo tipo = Comprovante::TipoPorConteudo(bytes);
    if (tipo == Comprovante::TTipo::Png || tipo == Comprovante::TTipo::Jpeg) {
        const auto d = Comprovante::DimensoesImagem(bytes, tipo);
        if (d && d->Pixels() <= 4'000'000)
            LeitorComprovante::LeQrCode(LeitorComprovante::DecodificaImagem(bytes));
    }
    return 0;
}
