#pragma once
// TBtnPesquisa: the search button beside a code box. A click lists the rows of its data source in
// the search dialog; after a choice the dataset stands on the chosen row and OnAfterPesq runs, where
// the screen copies the row into its fields.
#include "ButtonFlat.h"
#include <QPointer>

class TDataSource;

class TBtnPesquisa : public TButtonFlat {
public:
    explicit TBtnPesquisa(QWidget *parent);

    /** The code control the button serves; the button places itself at its right. */
    TWinControl *Associate() const { return m_associate; }
    void SetAssociate(TWinControl *control);
    /** The dialog's title. */
    QString Title() const { return m_title; }
    void SetTitle(const QString &t) { m_title = t; }
    TDataSource *DataSource() const { return m_dataSource; }
    void SetDataSource(TDataSource *ds) { m_dataSource = ds; }
    /** Shown as an error (ending the operation) when there is no row to list. */
    QString EmptyError() const { return m_emptyError; }
    void SetEmptyError(const QString &t) { m_emptyError = t; }

    /** Runs first. Raising ends the search; setting `Continua` false ends it silently. */
    std::function<void(QObject *Sender, bool &Continua)> OnBeforePesq;
    /** Runs after a choice, with the dataset on the chosen row. */
    std::function<void(QObject *Sender)> OnAfterPesq;

    /**
     * The search: OnBeforePesq, then the dialog over the data source's rows (EmptyError, or
     * "Não há dados cadastrados." when it is empty, ends the operation when there is none), then
     * the move to the chosen row and OnAfterPesq. Returns true when a row was chosen, false when
     * the dialog was cancelled or OnBeforePesq declined.
     */
    bool Pesquisa();

    /** An enabled button's click: OnClick when the screen bound one (its own search), else Pesquisa(). */
    void Click() override;

protected:
    bool eventFilter(QObject *watched, QEvent *e) override;

private:
    void FollowAssociate();
    QPointer<QWidget> m_associateWidget;
    TWinControl *m_associate = nullptr;
    QString m_title;
    TDataSource *m_dataSource = nullptr;
    QString m_emptyError;
};
