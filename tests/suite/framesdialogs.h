#pragma once
// The dialogs seam as the frame and component tests script it: every message box is recorded and
// answered with the next scripted result (mrYes when none is left); every row choice is recorded
// (with the dataset's current row at that moment) and answered with the next scripted list of
// rows (cancelled when none is left). Installed for the object's lifetime.
#include "DataSet.h"
#include "Dialogs.h"
#include <QList>
#include <QString>

class TFramesDialogs : public TDialogs {
public:
    struct TShown {
        QString Text;
        TMsgDlgType Type;
        TMsgDlgButtons Buttons;
    };
    struct TChoice {
        QString Title;
        TDataSet *DataSet;
        bool MultiSelect;
        int RecNoWhenShown;
    };

    TFramesDialogs() { SetDialogs(this); }
    ~TFramesDialogs() override { SetDialogs(nullptr); }

    QList<TShown> Shown;
    QList<int> Answers;
    QList<TChoice> Choices;
    QList<QList<int>> ChosenRows;

    int MessageDlg(const QString &text, TMsgDlgType type, TMsgDlgButtons buttons, int) override
    {
        Shown.append({text, type, buttons});
        return Answers.isEmpty() ? mrYes : Answers.takeFirst();
    }
    bool PasswordDlg(const QString &, const QString &, const QString &, QString &) override { return false; }
    QList<int> ChooseRows(const TChooseRequest &r) override
    {
        Choices.append({r.Title, r.DataSet, r.MultiSelect, r.DataSet ? r.DataSet->RecNo() : -1});
        return ChosenRows.isEmpty() ? QList<int>() : ChosenRows.takeFirst();
    }
    QStringList ShownTexts() const
    {
        QStringList t;
        for (const TShown &s : Shown)
            t << s.Text;
        return t;
    }
};
