#pragma once
// A scripted dialogs seam for the suite's tests: records every message box and answers with the
// next scripted result (mrYes when the script is empty). Installed for its lifetime.
#include "Dialogs.h"
#include <QList>
#include <QString>

class TScriptedDialogs : public TDialogs {
public:
    struct TShown {
        QString Text;
        TMsgDlgType Type;
        TMsgDlgButtons Buttons;
        int HelpCtx;
    };

    TScriptedDialogs() { SetDialogs(this); }
    ~TScriptedDialogs() override { SetDialogs(nullptr); }

    QList<TShown> Shown;
    QList<int> Answers;   // consumed in order

    int MessageDlg(const QString &text, TMsgDlgType type, TMsgDlgButtons buttons, int helpCtx) override
    {
        Shown.append({text, type, buttons, helpCtx});
        return Answers.isEmpty() ? mrYes : Answers.takeFirst();
    }
    bool PasswordDlg(const QString &, const QString &, const QString &, QString &) override { return false; }
    QList<int> ChooseRows(const TChooseRequest &) override { return {}; }
};
