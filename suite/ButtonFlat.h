#pragma once
// TButtonFlat: the suite's flat tool button (a speed button that never takes the focus), with a
// set of drawn command icons so that every screen's tool bar looks alike.
#include "Controls.h"
#include <QIcon>

/** The command pictures the suite's tool bars use. */
enum class TButtonFlatIcon {
    None, Incluir, Alterar, Excluir, Procurar, Verificar, Confirmar, Cancelar, Ajuda, Imprimir,
    Fechar, Filtrar, Pesquisa, Contabilizar, Concluir, Salvar, Carregar, Opcoes,
};

/** The drawn picture of `kind` at `size` pixels (a null icon for None). */
QIcon ButtonFlatIcon(TButtonFlatIcon kind, int size = 24);

class TButtonFlat : public TSpeedButton {
public:
    explicit TButtonFlat(QWidget *parent, TButtonFlatIcon icon = TButtonFlatIcon::None,
                         const QString &hint = QString());

    TButtonFlatIcon IconKind() const { return m_icon; }
    /** Shows the drawn picture of `kind` (None: no picture, the caption alone). */
    void SetIconKind(TButtonFlatIcon kind);

    QSize sizeHint() const override;

private:
    TButtonFlatIcon m_icon = TButtonFlatIcon::None;
};
