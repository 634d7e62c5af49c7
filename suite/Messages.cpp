/*
 * Looks up texts in a list of "key|text" lines. Msg, HasMsg and ShowMsg all rely on Find, which
 * scans Messages from the top at each call, so an edited catalogue takes effect at once.
 */
#include "Messages.h"
#include <QDebug>

TMessages::TMessages(QObject *owner, const QString &name) : QObject(owner)
{
    setObjectName(name);
}

bool TMessages::Find(const QString &key, QString &text) const
{
    const QString k = key.trimmed();
    for (const QString &line : Messages) {
        const qsizetype bar = line.indexOf(QLatin1Char('|'));
        if (bar < 0)
            continue;
        if (QStringView(line).left(bar).trimmed() == k) {
            // Only the first bar separates: "A|x|y" gives "x|y" for key A.
            text = line.mid(bar + 1);
            if (text.endsWith(QLatin1Char('\r')))   // a catalogue pasted with Windows line ends
                text.chop(1);
            return true;
        }
    }
    return false;
}

QString TMessages::Msg(const QString &key) const
{
    QString text;
    if (!Find(key, text))
        qWarning().noquote() << QStringLiteral("TMessages %1: chave '%2' ausente do catálogo").arg(objectName(), key);
    return text;
}

bool TMessages::HasMsg(const QString &key) const
{
    QString text;
    return Find(key, text);
}

int TMessages::ShowMsg(const QString &key, TMsgDlgType type, TMsgDlgButtons buttons, int helpCtx) const
{
    // A missing key still opens the dialog, with an empty text.
    return Dialogs().MessageDlg(Msg(key), type, buttons, helpCtx);
}
