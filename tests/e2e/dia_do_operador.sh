#!/usr/bin/env bash
# An operator's day driven through the window system: the real kmr-appserver and kmr-host on a
# fresh demo database under Xvfb, keys and clicks sent to the X server with xdotool (no handler
# calls, no shortcuts inside the processes). After each step it checks what the screen or the
# database shows. With SHOTS=DIR it also saves a picture of each step there (the user guide's).
#
#   tests/e2e/dia_do_operador.sh BUILD_DIR
set -euo pipefail
BUILD=$(cd "${1:?build folder}" && pwd)
HERE=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=maquina.sh
source "$HERE/maquina.sh"

# ---- log-in -----------------------------------------------------------------------------------
passo "entrada do operador ANA"
inicia_host
entra ANA "$SENHA" 01-entrada
grep -q '^operador=ANA$' "$KMR_ESTACAO" || falha "a estação não lembrou o operador"
tela 02-janela-principal

# ---- the module from the menu, the filter ------------------------------------------------------
passo "módulo aberto pelo menu"
abre_modulo
tela 03-filtro
passo "filtro confirmado: a lista mostra as solicitações do período"
clica_em "$FILTRO" 597 47 1.5
sem_janela 'Filtro de Reembolso' 10 || falha "o filtro não fechou"
tela 04-lista
esperadas=$(sql "SELECT COUNT(*) FROM SOLISUPRI WHERE DTSOLISUPRI BETWEEN '2025-02-14' AND '2025-03-14'")
vistas=$(espera_linhas 44 30 164 19 "$esperadas")
[ "$vistas" = "$esperadas" ] || falha "a lista mostra $vistas solicitações, o banco tem $esperadas no período"

passo "itens da solicitação corrente"
clica 277 123 1
tela 05-itens
esperados=$(sql "SELECT COUNT(*) FROM ITSOLISUPRI WHERE CDFILISOLI = '0001' AND NRSOLISUPRI = '0000000001'")
vistos=$(espera_linhas 242 20 162 18 "$esperados")
[ "$vistos" = "$esperados" ] || falha "a grade mostra $vistos itens, o banco tem $esperados"
clica 58 123 1

# ---- saved filter options --------------------------------------------------------------------------
passo "opções do filtro gravadas e carregadas (uma data de ano com dois dígitos digitada sobre a proposta)"
clica 301 59 1
FILTRO=$(janela 'Filtro de Reembolso' 10) || falha "o filtro não abriu pelo botão"
# A click into the filled date selects it: what is typed replaces it, the short year included.
clica_em "$FILTRO" 330 43 0.3; digita 01/03/25; tecla Tab
clica_em "$FILTRO" 597 123 0.8
tela 06-opcoes
clica 971 384 1
[ "$(sql "SELECT DSOPCOES FROM OPCOESTELA WHERE CDOPERADOR = 'ANA' AND CDTELA = 'KMR02100'" | head -1)" = "depDeSol=01/03/2025" ] \
    || falha "as opções gravadas não têm a data digitada"
clica_em "$FILTRO" 330 43 0.3; digita 10032025; tecla Tab
clica_em "$FILTRO" 597 123 0.8
clica 979 406 1
clica_em "$FILTRO" 597 47 1.5
sem_janela 'Filtro de Reembolso' 10 || falha "o filtro não fechou"
tela 07-lista-opcoes
esperadas=$(sql "SELECT COUNT(*) FROM SOLISUPRI WHERE DTSOLISUPRI BETWEEN '2025-03-01' AND '2025-03-14'")
vistas=$(espera_linhas 44 30 164 19 "$esperadas")
[ "$vistas" = "$esperadas" ] || falha "após carregar as opções a lista mostra $vistas, o banco tem $esperadas"

# ---- closing the module and opening it again -----------------------------------------------------
passo "módulo fechado e aberto de novo"
clica 448 59 1   # the screen's own Fechar button
espera_sem_texto 44 155 200 20 || falha "a tela do módulo não fechou"
tela 08-fechado
abre_modulo
clica_em "$FILTRO" 597 47 1.5
sem_janela 'Filtro de Reembolso' 10 || falha "o filtro não fechou"
tela 09-reaberto
vistas=$(espera_linhas 44 30 164 19 "$esperadas")
[ "$vistas" = "$esperadas" ] || falha "reaberto, a lista mostra $vistas, o banco tem $esperadas"

# ---- a new request: header, the supply type's standard items, one item typed by hand ------------
passo "nova solicitação: cabeçalho digitado"
clica 20 59 1.5    # Incluir
tela 10-nova
# A click anywhere in the box, then the code typed: it goes in from the first position.
codigo() { clica "$1" "$2" 0.3; digita "$3"; tecla Tab; }
codigo 333 180 0001            # Filial Solicitante
codigo 43 224 0001             # Centro de Custo
codigo 602 288 12345678909     # Fornecedor (CPF)
codigo 100 348 01032025        # Período: de
codigo 300 348 10032025        #          até
codigo 333 224 001             # Tipo: its standard items come in
sleep 0.5
tela 11-cabecalho
passo "itens: os do tipo e um digitado (a página alcançada por Ctrl+Tab)"
tecla ctrl+Tab
sleep 0.5
padrao=$(sql "SELECT COUNT(*) FROM PRODTIPOSUPRI WHERE CDTIPOSUPRI = '001'")
[ "$(espera_linhas 242 20 162 18 "$padrao")" = "$padrao" ] || falha "os itens do tipo não vieram"
# Down on the last row, in a column that takes typing (Código), starts a new item there.
clica 40 $((162 + 18 * (padrao - 1))) 0.5
tecla Down
digita 102002; tecla Tab        # Código: Correios
tecla Tab; tecla Tab; tecla Tab # Nome, Un. and Valor Limite take no typing
digita 2; tecla Tab              # Quantidade
digita 99,99; tecla Tab          # Valor Item, mistyped
# Back on the cell and a click on it: the value typed over the cell replaces it.
tecla shift+Tab
clica 490 $((162 + 18 * padrao)) 0.5
digita 12,50; tecla Tab
itens=$((padrao + 1))
[ "$(espera_linhas 242 20 162 18 "$itens")" = "$itens" ] || falha "o item digitado não entrou na grade"
tela 12-itens-nova
passo "aprovador de outro operador: BRUNO autentica e a solicitação é gravada"
tecla ctrl+Page_Up                # back to the form page
codigo 577 348 BRUNO             # Aprovação: BRUNO approves for this supplier
de=$(linhas_log)
clica 189 59 1.5                 # Confirmar
AU=$(janela '^Autenticação' 10) || falha "o aprovador não foi chamado a autenticar"
tela 13-autenticacao
foca "$AU"; digita "$SENHA"; tecla Return
sem_janela '^Autenticação' 10 || falha "a autenticação não fechou"
NR=""
for _ in $(seq 1 50); do
    NR=$(sql "SELECT NRSOLISUPRI FROM SOLISUPRI WHERE CDOPERSOLI = 'ANA' AND CDFILISOLI = '0001' AND DTSOLISUPRI = '2025-03-14'
              AND CDTIPOSUPRI = '001' ORDER BY NRSOLISUPRI DESC LIMIT 1")
    [ -n "$NR" ] && break
    sleep 0.2
done
[ -n "$NR" ] || { tail -5 "$HOSTLOG"; falha "a nova solicitação não foi gravada"; }
[ "$(sql "SELECT IDSITUSOLISUP || '|' || CDOPERAPROV || '|' || VRAPROVADOSUP FROM SOLISUPRI WHERE CDFILISOLI = '0001' AND NRSOLISUPRI = '$NR'")" = "A|BRUNO|1955.0" ] \
    || falha "0001/$NR não está aprovada por BRUNO com o total 1.955,00"
[ "$(sql "SELECT COUNT(*) FROM ITSOLISUPRI WHERE CDFILISOLI = '0001' AND NRSOLISUPRI = '$NR'")" = "$itens" ] || falha "os itens não foram gravados"
sleep 1
tela 14-gravada
tem_texto 645 172 90 16 0.8 || falha "o número da solicitação gravada não aparece na tela"

# ---- log-out --------------------------------------------------------------------------------------
sai() {
    clica 153 8 1
    for _ in $(seq 1 50); do kill -0 "$HOSTPID" 2>/dev/null || break; sleep 0.1; done
    kill -0 "$HOSTPID" 2>/dev/null && falha "o host não terminou ao sair"
    wait "$HOSTPID" || falha "o host terminou com erro"
}
passo "saída de ANA"
sai

# ---- the conclusion, by an operator who may conclude -------------------------------------------
# The row of request $1/$2 in the list of the proposed period (sorted by branch and number).
linha_de() {
    sql "SELECT COUNT(*) FROM SOLISUPRI WHERE DTSOLISUPRI BETWEEN '2025-02-14' AND '2025-03-14'
         AND (CDFILISOLI < '$1' OR (CDFILISOLI = '$1' AND NRSOLISUPRI < '$2'))"
}
passo "entrada de DIEGO (a estação propõe o último operador)"
inicia_host
entra DIEGO "$SENHA"
grep -q '^operador=DIEGO$' "$KMR_ESTACAO" || falha "a estação não lembrou DIEGO"
abre_modulo
clica_em "$FILTRO" 597 47 1.5
sem_janela 'Filtro de Reembolso' 10 || falha "o filtro não fechou"
# Stands on request $1/$2, concludes it and confirms the proposed due date; $3 names the picture.
conclui() {
    [ "$(sql "SELECT IDSITUSOLISUP FROM SOLISUPRI WHERE CDFILISOLI = '$1' AND NRSOLISUPRI = '$2'")" = A ] \
        || falha "$1/$2 não está aprovada"
    clica 200 $((164 + 19 * $(linha_de "$1" "$2"))) 1
    clica 335 59 1.5   # Concluir Reembolso
    DV=$(janela 'Data de Vencimento' 10) || falha "o diálogo da data de vencimento não abriu"
    [ -n "$3" ] && tela "$3"
    clica_em "$DV" 263 66 2
}
# The success message of a conclusion: checked, pictured as $1 and closed.
concluido() {
    no_log "Informação: Reembolso foi concluído com sucesso." "$de" 15 || falha "sem a mensagem de conclusão"
    INFO=$(janela '^Informação' 5) || falha "a mensagem de conclusão não está na tela"
    [ -n "$1" ] && tela "$1"
    foca "$INFO"; tecla Return
    sem_janela '^Informação' 5 || falha "a mensagem não fechou"
}
passo "conclusão da nova solicitação 0001/$NR pela data de vencimento"
de=$(linhas_log)
conclui 0001 "$NR" 15-data-vencimento
concluido 16-nova-concluida
[ "$(sql "SELECT IDSITUSOLISUP FROM SOLISUPRI WHERE CDFILISOLI = '0001' AND NRSOLISUPRI = '$NR'")" = C ] \
    || falha "0001/$NR não ficou concluída no banco"
[ "$(sql "SELECT COUNT(*) FROM CONTAPAGAR WHERE CDFORNECED = 'FOR001' AND VRDOCUMENTO = 1955 AND DTVENCIMENTO = '2025-03-21'")" = 1 ] \
    || falha "a conta a pagar de 1.955,00 com vencimento na sexta 21/03/2025 não foi criada"

FILI=0003 NR=0000000005
passo "conclusão de $FILI/$NR, com um lançamento em erro"
sleep 1
conclui "$FILI" "$NR" 17-data-vencimento
passo "lançamento em erro corrigido na manutenção da integração"
MI=$(janela 'Manutenção da Integração' 15) || falha "a manutenção da integração não abriu"
tela 18-integracao
de=$(linhas_log)
clica_em "$MI" 138 359 0.5
digita 3.1.03.003
tecla Tab
tela 19-integracao-corrigida
clica_em "$MI" 937 359 2
concluido 20-concluido
[ "$(sql "SELECT IDSITUSOLISUP FROM SOLISUPRI WHERE CDFILISOLI = '$FILI' AND NRSOLISUPRI = '$NR'")" = C ] \
    || falha "$FILI/$NR não ficou concluída no banco"
[ "$(sql "SELECT CDCONTA FROM LANCCONT L JOIN SOLISUPRI S ON S.CDEMPRESA = L.CDEMPRESA AND S.NRLANCCONTDESP = L.NRLANCCONT
          WHERE S.CDFILISOLI = '$FILI' AND S.NRSOLISUPRI = '$NR' AND L.NRSEQLANC = 2")" = 3.1.03.003 ] \
    || falha "a conta corrigida não foi gravada"

passo "lançamento contábil da despesa"
sleep 1
clica 267 59 1.5   # Contabilizar Despesas
LC=$(janela 'Lançamento Contábil' 10) || falha "o lançamento contábil não abriu"
esperadas=$(sql "SELECT COUNT(*) FROM LANCCONT L JOIN SOLISUPRI S ON S.CDEMPRESA = L.CDEMPRESA AND S.NRLANCCONTDESP = L.NRLANCCONT
                 WHERE S.CDFILISOLI = '$FILI' AND S.NRSOLISUPRI = '$NR'")
[ "$(espera_linhas 250 30 292 19 "$esperadas")" = "$esperadas" ] || falha "o lançamento não mostra as $esperadas linhas"
tela 21-lancamento
clica_em "$LC" 777 319 1
sem_janela 'Lançamento Contábil' 5 || falha "o lançamento não fechou"

passo "saída"
sai
echo "[e2e] dia do operador: todos os passos conferidos"
