#pragma once
// A scripted dialogs seam for GUI tests: records every message box, answers from a queue, and
// installs itself for its lifetime.
#include "Dialogs.h"
#include <QList>
#include <QString>

struct ScriptedDialogs : TDialogs {
    struct Shown {
        QString text;
        TMsgDlgType type;
        int buttons;
    };
    QList<Shown> shown;
    QList<int> answers;        // taken in order; when empty, defaultAnswer
    int defaultAnswer = mrOk;
    QList<QString> passwords;  // taken in order; when empty, the dialog is cancelled
    QList<QList<int>> choices; // taken in order; when empty, nothing chosen
    QList<TChooseRequest> chooseRequests;

    ScriptedDialogs() { SetDialogs(this); }
    ~ScriptedDialogs() override { SetDialogs(nullptr); }

    int MessageDlg(const QString &text, TMsgDlgType type, TMsgDlgButtons buttons, int) override
    {
        shown.append({text, type, buttons});
        return answers.isEmpty() ? defaultAnswer : answers.takeFirst();
    }
    bool PasswordDlg(const QString &, const QString &, const QString &, QString &password) override
    {
        if (passwords.isEmpty())
            return false;
        password = passwords.takeFirst();
        return true;
    }
    QList<int> ChooseRows(const TChooseRequest &request) override
    {
        chooseRequests.append(request);
        return choices.isEmpty() ? QList<int>() : choices.takeFirst();
    }

    QStringList Texts() const
    {
        QStringList out;
        for (const Shown &s : shown)
            out << s.text;
        return out;
    }
};
