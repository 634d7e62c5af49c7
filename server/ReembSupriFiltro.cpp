/*
 * Turns the quoted code lists and the status list of a filter into plain QStringLists, or throws
 * an Exception at the first character that breaks the form. Both parsers are single left-to-right
 * scans that keep no state between calls. Empty text yields an empty list from either one.
 */
#include "ReembSupriFiltro.h"
#include "SysUtils.h"

namespace ReembSupriFiltro {

QStringList ParseCodeList(const QString &text, const QString &criterion, int maxLength)
{
    QStringList out;
    if (text.isEmpty())
        return out;
    auto refuse = [&](const QString &why) -> QStringList {
        throw Exception(QStringLiteral("Filtro inválido em \"%1\": %2").arg(criterion, why));
    };
    // Each pass of the outer loop reads one quoted code and then its separator. For 'A','B''C' the
    // first pass gives A, and the second gives B'C because the doubled quote is kept as one
    // character.
    const int n = text.size();
    int i = 0;
    int count = 0;
    while (true) {
        if (i >= n || text.at(i) != u'\'')
            return refuse(QStringLiteral("cada código deve estar entre aspas simples, separados por vírgula e sem espaços."));
        ++i;
        QString code;
        bool closed = false;
        while (i < n) {
            const QChar c = text.at(i++);
            if (c == u'\'') {
                if (i < n && text.at(i) == u'\'') {
                    code += u'\'';
                    ++i;
                    continue;
                }
                closed = true;
                break;
            }
            code += c;
        }
        if (!closed)
            return refuse(QStringLiteral("aspas não fechadas."));
        if (code.isEmpty())
            return refuse(QStringLiteral("código vazio."));
        if (code.size() > maxLength)
            return refuse(QStringLiteral("código com mais de %1 caracteres.").arg(maxLength));
        // Counted before repeats are dropped, so a list of repeated codes also reaches the limit.
        if (++count > MaxCodes)
            return refuse(QStringLiteral("mais de %1 códigos.").arg(MaxCodes));
        if (!out.contains(code))
            out << code;
        if (i == n)
            break;
        // The second test refuses a trailing comma, which would otherwise promise a code that
        // never comes.
        if (text.at(i) != u',' || i + 1 == n)
            return refuse(QStringLiteral("cada código deve estar entre aspas simples, separados por vírgula e sem espaços."));
        ++i;
    }
    return out;
}

QStringList ParseStatusList(const QString &text)
{
    static const QString order = QStringLiteral("PALC");
    QStringList out;
    int last = -1;
    // An even length guarantees that text.at(i + 1) exists in the loop below.
    if (text.size() % 2 != 0)
        throw Exception(QStringLiteral("Filtro inválido em \"Situação\": lista de situações mal formada."));
    for (int i = 0; i < text.size(); i += 2) {
        const int pos = order.indexOf(text.at(i));
        // Positions in `order` must strictly rise, which refuses both repeats and wrong order:
        // P_L_ gives 0 then 2 and passes, while L_P_ gives 2 then 0 and throws.
        if (pos < 0 || text.at(i + 1) != u'_' || pos <= last)
            throw Exception(QStringLiteral("Filtro inválido em \"Situação\": lista de situações mal formada."));
        last = pos;
        out << QString(text.at(i));
    }
    return out;
}

} // namespace ReembSupriFiltro
