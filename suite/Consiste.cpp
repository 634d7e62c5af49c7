/*
 * Normalises short texts such as codes and masks, and turns an error answer from the server into a
 * message box or an exception. The text routines trim first, and the two that pad share one digit
 * test to decide on zeros. When an error is to end the operation, control leaves through Abort and
 * not through a return value.
 */
#include "Consiste.h"
#include "Dialogs.h"
#include "SysUtils.h"

namespace Consiste {

namespace {

// An empty text is not numeric, and only ASCII 0 to 9 count.
bool allDigits(const QString &s)
{
    if (s.isEmpty())
        return false;
    for (QChar c : s) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return false;
    }
    return true;
}

} // namespace

void MensErro(const QString &text, bool abort)
{
    Dialogs().MessageDlg(text, TMsgDlgType::mtError, mbOK, 0);
    if (abort)
        Abort();
}

Variant CheckResultServ(const Variant &answer, bool showError, int helpCtx)
{
    if (!answer.IsArray())
        return answer;
    const QString text = answer.ArrayLength() > 0 ? answer[0].ToString() : QString();
    if (!showError)
        throw Exception(text);
    Dialogs().MessageDlg(text, TMsgDlgType::mtError, mbOK, helpCtx);
    Abort();
}

bool EmptyString(const QString &text)
{
    return text.trimmed().isEmpty();
}

QString Ajusta(const QString &code, int width)
{
    const QString c = code.trimmed();
    // With width 4, "12" becomes "0012", while "A1" and "12345" come back as they are.
    if (allDigits(c) && c.size() < width)
        return c.rightJustified(width, QLatin1Char('0'));
    return c;
}

QString Right(const QString &text, int width)
{
    const QString t = text.trimmed();
    if (t.isEmpty() || width <= 0)
        return QString();
    // With width 3, "12345" gives "345" and "7" gives "007".
    if (t.size() >= width)
        return t.right(width);
    return t.rightJustified(width, allDigits(t) ? QLatin1Char('0') : QLatin1Char(' '));
}

QString PictPess(const QString &personKind)
{
    const QString k = personKind.trimmed();
    if (k == QLatin1String("F"))
        return QStringLiteral("999.999.999-99;0;_");
    if (k == QLatin1String("J"))
        return QStringLiteral("99.999.999/9999-99;0;_");
    return QString();
}

QString NomeSemana(TDateTime date)
{
    static const char *const names[7] = {"Domingo",      "Segunda-feira", "Terça-feira", "Quarta-feira",
                                         "Quinta-feira", "Sexta-feira",   "Sábado"};
    // Days 1 to 7 become indexes 0 to 6.
    const int d = DayOfWeek(date);   // 1 = Sunday
    if (d < 1 || d > 7)
        return QString();
    return QString::fromUtf8(names[d - 1]);
}

} // namespace Consiste
