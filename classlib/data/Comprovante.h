#pragma once
// What a receipt file is and what it says, decided from its bytes alone: the kind by its magic
// bytes (never by its name), the pixel size of an image from its header (before anything decodes
// it), and the access key of a fiscal document (NF-e, model 55; NFC-e, model 65) from its XML,
// from the text of an NFC-e QR code or as typed. The workstation and the application server both
// check with these functions, so a modified client cannot store what the screen would refuse.
#include <QByteArray>
#include <QDate>
#include <QString>
#include <optional>

namespace Comprovante {

enum class TTipo { Desconhecido, Pdf, Jpeg, Png, Xml };

/** The kind of a file from its first bytes; Desconhecido for anything else. */
TTipo TipoPorConteudo(const QByteArray &bytes);
/** The stored name of a kind ("PDF", "JPEG", "PNG", "XML"); empty for Desconhecido. */
QString NomeTipo(TTipo tipo);
/** The kind of a stored name; Desconhecido for anything else. */
TTipo TipoPorNome(const QString &nome);

struct TDimensoes {
    int Largura = 0;
    int Altura = 0;
    qint64 Pixels() const { return qint64(Largura) * Altura; }
};

/**
 * The width and height of a PNG or JPEG from its header, without decoding the picture. Nullopt,
 * with the reason in `erro`, for a header that is truncated or malformed.
 */
std::optional<TDimensoes> DimensoesImagem(const QByteArray &bytes, TTipo tipo, QString *erro = nullptr);

/** The parts of a checked 44-digit access key. */
struct TChave {
    QString Digitos;   // the 44 digits
    int Uf = 0;        // IBGE code of the issuer's state
    int Ano = 0;       // four digits
    int Mes = 0;
    QString Cnpj;      // the issuer's 14 digits
    int Modelo = 0;    // 55 (NF-e) or 65 (NFC-e)
    QString Serie;
    QString Numero;
};

/**
 * Checks an access key as typed (blanks, dots and the like between digit groups are ignored):
 * 44 digits, its mod-11 check digit, model 55 or 65, the issuer's CNPJ check digits, and a month
 * that can hold a fiscal document (from 2006 to `hoje`'s month). Nullopt, with the reason in
 * `erro`, when any of them fails.
 */
std::optional<TChave> AnalisaChave(const QString &texto, const QDate &hoje, QString *erro = nullptr);

/** The mod-11 check digit of the first 43 digits of a key. */
int DigitoChave(const QString &digitos43);
/** True for 14 digits whose two check digits agree (and not all the same digit). */
bool CnpjValido(const QString &digitos);
/** "12.345.678/0001-95" for 14 digits; the text unchanged otherwise. */
QString FormataCnpj(const QString &digitos);

/** What an NF-e or NFC-e XML says of itself. */
struct TNotaXml {
    TChave Chave;
    QString CnpjEmitente;
    QString NomeEmitente;
    QDate Emissao;
    bool TemValor = false;
    double ValorTotal = 0;
};

/**
 * Reads the access key (infNFe's Id, or protNFe's chNFe), the issuer, the date of issue and the
 * total of an NF-e/NFC-e XML. A document type declaration or any entity declaration is refused
 * before anything is read from it, so no entity is ever expanded or fetched; so is XML that is not
 * well formed or has no key. The key is checked as AnalisaChave does.
 */
std::optional<TNotaXml> LeXmlNfe(const QByteArray &xml, const QDate &hoje, QString *erro = nullptr);

/**
 * The 44-digit key in the text of an NFC-e QR code: the "p=" parameter of its address (the key,
 * then "|"), or the older "chNFe=" parameter. Empty when the text carries no such key.
 */
QString ChaveDoQrCode(const QString &texto);

}  // namespace Comprovante
