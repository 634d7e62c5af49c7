#pragma once
// TDBNavigator: first, prior, next and last buttons over a data source's dataset. The buttons
// are enabled where a move is possible (none while the dataset is closed, edits or inserts, or
// while the navigator itself is disabled).
#include "Controls.h"
#include "DataSource.h"

enum TNavigateBtn { nbFirst, nbPrior, nbNext, nbLast };

class TDBNavigator : public TPanel, public TDataLink {
public:
    explicit TDBNavigator(QWidget *parent);
    ~TDBNavigator() override;

    /** The button of `btn` (for its Enabled state and for tests). */
    TSpeedButton *Button(TNavigateBtn btn) const { return m_buttons[btn]; }
    /** Moves the dataset as the button does (nothing when the button is disabled). */
    void BtnClick(TNavigateBtn btn);
    /** Runs after a move, with the button pressed. */
    std::function<void(QObject *Sender, TNavigateBtn Button)> OnClick;

    void SetEnabled(bool enabled) override;

    // TDataLink
    void ActiveChanged() override { UpdateButtons(); }
    void DataSetChanged() override { UpdateButtons(); }
    void EditingChanged() override { UpdateButtons(); }
    void RecordChanged(TField *) override {}

private:
    void UpdateButtons();
    TSpeedButton *m_buttons[4];
};
