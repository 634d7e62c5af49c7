#pragma once
// TMessages: a screen's message catalogue, lines of a key, a vertical bar and the text.
#include "Dialogs.h"
#include <QObject>
#include <QString>
#include <QStringList>

class TMessages : public QObject {
    Q_OBJECT
public:
    explicit TMessages(QObject *owner = nullptr, const QString &name = QString());

    /** The catalogue: "key|text" lines. The key is what comes before the first bar (blanks around
     *  it ignored); the text is everything after it, exactly as written (it may hold more bars).
     *  Lines without a bar are no entries. */
    QStringList Messages;

    /** The text of `key` (exact, case-sensitive; the first line of that key wins). A key missing
     *  from the catalogue gives an empty text, and a warning naming the key and the catalogue is
     *  logged so that the slip shows in development. */
    QString Msg(const QString &key) const;
    /** True when the catalogue has `key`. */
    bool HasMsg(const QString &key) const;
    /** Asks modally with the text of `key` through the dialogs seam; returns the modal result of
     *  the button pressed (mrYes = 6). */
    int ShowMsg(const QString &key, TMsgDlgType type, TMsgDlgButtons buttons, int helpCtx = 0) const;

private:
    bool Find(const QString &key, QString &text) const;
};
