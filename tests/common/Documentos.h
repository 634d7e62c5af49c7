#pragma once
// Reading back what the screens write: a PDF's text and page count (poppler's pdftotext and
// pdfinfo) and a part of an XLSX file (unzip; Qt has no zip reader). Each returns a null value
// when the tool is missing or fails, so a test can say why.
#include <QByteArray>
#include <QMap>
#include <QProcess>
#include <QXmlStreamReader>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QString>
#include <QStringList>

namespace KmrTest {

/** The output of `program args`, or a null array when it cannot run or fails. */
inline QByteArray Saida(const QString &program, const QStringList &args)
{
    if (QStandardPaths::findExecutable(program).isEmpty())
        return {};
    QProcess p;
    p.start(program, args);
    if (!p.waitForFinished(120000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
        return {};
    QByteArray out = p.readAllStandardOutput();
    if (out.isNull())
        out = QByteArray("");
    return out;
}

/** The PDF's text in the order it was painted (pdftotext -raw), pages separated by form feeds. */
inline QString TextoPdf(const QString &pdf)
{
    const QByteArray out = Saida(QStringLiteral("pdftotext"), {QStringLiteral("-raw"), QStringLiteral("-enc"),
                                                               QStringLiteral("UTF-8"), pdf, QStringLiteral("-")});
    return out.isNull() ? QString() : QString::fromUtf8(out);
}

/** The same text with every run of blanks and line breaks made one blank. */
inline QString TextoPdfCorrido(const QString &pdf)
{
    return TextoPdf(pdf).simplified();
}

/** The number of pages (pdfinfo), -1 when it cannot be read. */
inline int PaginasPdf(const QString &pdf)
{
    const QByteArray out = Saida(QStringLiteral("pdfinfo"), {pdf});
    const QRegularExpressionMatch m =
        QRegularExpression(QStringLiteral("^Pages:\\s+(\\d+)"), QRegularExpression::MultilineOption)
            .match(QString::fromUtf8(out));
    return m.hasMatch() ? m.captured(1).toInt() : -1;
}

/** One member of a zip file (unzip -p), e.g. "xl/worksheets/sheet1.xml". */
inline QByteArray MembroZip(const QString &zip, const QString &member)
{
    return Saida(QStringLiteral("unzip"), {QStringLiteral("-p"), zip, member});
}

/** A cell of an XLSX sheet as stored: its type attribute ("" for a number, "inlineStr" or "s"
 *  for a text, ...), its value (the number as written, or the text) and its number format
 *  ("dd/mm/yyyy", "[$R$-416] #,##0.00", "" for General). */
struct TCelulaXlsx {
    QString Tipo;
    QString Valor;
    QString Formato;
};

/** What a test reads of an XLSX file: the cells of its first sheet by reference ("A1"), the
 *  frozen pane and the autofilter. Empty when the file cannot be read. */
struct TPlanilhaXlsx {
    QMap<QString, TCelulaXlsx> Celulas;
    QString Congelado;    // the pane's topLeftCell when it is frozen ("A2"), else ""
    QString Autofiltro;   // the autofilter's ref ("A1:P4"), else ""
    bool Lida = false;
};

inline TPlanilhaXlsx LePlanilha(const QString &xlsx)
{
    TPlanilhaXlsx out;
    const QByteArray sheet = MembroZip(xlsx, QStringLiteral("xl/worksheets/sheet1.xml"));
    const QByteArray styles = MembroZip(xlsx, QStringLiteral("xl/styles.xml"));
    const QByteArray shared = MembroZip(xlsx, QStringLiteral("xl/sharedStrings.xml"));
    if (sheet.isEmpty() || styles.isEmpty())
        return out;
    // Styles: numFmtId -> format code, then cellXfs index -> format code.
    QMap<int, QString> codigos{{14, QStringLiteral("mm-dd-yy")}};
    QList<QString> xfs;
    {
        QXmlStreamReader r(styles);
        bool emXfs = false;
        while (!r.atEnd()) {
            r.readNext();
            if (r.isStartElement() && r.name() == QLatin1String("numFmt"))
                codigos[r.attributes().value(QLatin1String("numFmtId")).toInt()] =
                    r.attributes().value(QLatin1String("formatCode")).toString();
            if (r.name() == QLatin1String("cellXfs"))
                emXfs = r.isStartElement();
            if (emXfs && r.isStartElement() && r.name() == QLatin1String("xf"))
                xfs << codigos.value(r.attributes().value(QLatin1String("numFmtId")).toInt());
        }
    }
    QStringList compartilhadas;
    {
        QXmlStreamReader r(shared);
        while (!r.atEnd()) {
            r.readNext();
            if (r.isStartElement() && r.name() == QLatin1String("si"))
                compartilhadas << QString();
            if (r.isStartElement() && r.name() == QLatin1String("t") && !compartilhadas.isEmpty())
                compartilhadas.last() += r.readElementText();
        }
    }
    QXmlStreamReader r(sheet);
    QString ref;
    TCelulaXlsx cel;
    while (!r.atEnd()) {
        r.readNext();
        if (!r.isStartElement()) {
            if (r.isEndElement() && r.name() == QLatin1String("c")) {
                if (cel.Tipo == QLatin1String("s"))
                    cel.Valor = compartilhadas.value(cel.Valor.toInt());
                out.Celulas.insert(ref, cel);
            }
            continue;
        }
        const auto a = r.attributes();
        if (r.name() == QLatin1String("pane") && a.value(QLatin1String("state")) == QLatin1String("frozen"))
            out.Congelado = a.value(QLatin1String("topLeftCell")).toString();
        else if (r.name() == QLatin1String("autoFilter"))
            out.Autofiltro = a.value(QLatin1String("ref")).toString();
        else if (r.name() == QLatin1String("c")) {
            ref = a.value(QLatin1String("r")).toString();
            cel = TCelulaXlsx{a.value(QLatin1String("t")).toString(), QString(),
                              xfs.value(a.value(QLatin1String("s")).toInt())};
        } else if (r.name() == QLatin1String("v") || r.name() == QLatin1String("t")) {
            cel.Valor += r.readElementText();
        }
    }
    out.Lida = true;
    return out;
}

} // namespace KmrTest
