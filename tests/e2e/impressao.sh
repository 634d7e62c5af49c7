#!/usr/bin/env bash
# Printing and export through the window system: the real kmr-appserver and kmr-host on a fresh demo
# database under Xvfb, driven with xdotool only. The clerk opens the module, confirms the filter,
# presses Imprimir and in the print preview saves the request as PDF (Ctrl+S, Qt's file dialog);
# then prints the listing from the Operação menu the same way, and exports the list to a
# spreadsheet. The PDFs' text is read back with pdftotext, the spreadsheet's sheet with unzip.
# With SHOTS=DIR a picture of each step is saved.
#
#   tests/e2e/impressao.sh BUILD_DIR
set -euo pipefail
BUILD=$(cd "${1:?build folder}" && pwd)
HERE=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=maquina.sh
source "$HERE/maquina.sh"
# The workstation's own settings (the remembered page setup among them) stay in the scratch folder.
# The clerk's own folders: files are proposed in his documents folder.
mkdir -p "$TMPD/casa/Documents"
export XDG_CONFIG_HOME="$TMPD/config" HOME="$TMPD/casa"
command -v pdftotext >/dev/null || falha "pdftotext (poppler-utils) não está instalado: scripts/setup"

passo "entrada do operador ANA"
inicia_host
entra ANA "$SENHA"

passo "módulo aberto pelo menu, filtro confirmado"
abre_modulo
confirma_filtro
esperadas=$(sql "SELECT COUNT(*) FROM SOLISUPRI WHERE DTSOLISUPRI BETWEEN '2025-02-14' AND '2025-03-14'")
vistas=$(espera_linhas 44 30 164 19 "$esperadas")
[ "$vistas" = "$esperadas" ] || falha "a lista mostra $vistas solicitações, o banco tem $esperadas no período"
# The current request: the list's first row (sorted by branch and number).
read -r FILI NR <<<"$(sql "SELECT CDFILISOLI || ' ' || NRSOLISUPRI FROM SOLISUPRI
                          WHERE DTSOLISUPRI BETWEEN '2025-02-14' AND '2025-03-14'
                          ORDER BY CDFILISOLI, NRSOLISUPRI LIMIT 1")"

passo "Imprimir: a pré-visualização da solicitação $FILI/$NR"
clica 414 59 2   # the frame's Imprimir button, between Ajuda and Fechar
PREVIA=$(janela "Imprimir - Solicitação $FILI/$NR" 20) || falha "a pré-visualização não abriu"
foca "$PREVIA"
sleep 1
tela imp-02-previa

passo "Salvar PDF na pré-visualização"
PDF="$HOME/Documents/solicitacao-$FILI-$NR.pdf"
tecla ctrl+s
SALVAR=$(janela '^Salvar PDF' 10) || falha "o diálogo de salvar não abriu"
foca "$SALVAR"
tela imp-03-salvar
# The file name box has the focus with the proposed name: replace it by the whole path.
tecla ctrl+a
digita "$PDF"
tecla Return
sem_janela "Imprimir - Solicitação" 20 || falha "a pré-visualização não fechou após salvar"
for _ in $(seq 1 50); do [ -s "$PDF" ] && break; sleep 0.2; done
[ -s "$PDF" ] || falha "o PDF não foi gravado em $PDF"

passo "o PDF lido de volta"
texto=$(pdftotext -raw -enc UTF-8 "$PDF" - | tr -s ' \n' '  ')
nome=$(sql "SELECT O.NMOPERADOR FROM SOLISUPRI S JOIN OPERADOR O ON O.CDOPERADOR = S.CDOPERSOLI
            WHERE S.CDFILISOLI = '$FILI' AND S.NRSOLISUPRI = '$NR'")
for esperado in "Reembolso de Suprimento de Valores" "KMR02000" "Solicitação $FILI/$NR" "Situação" \
                "Filial Solicitante" "Beneficiário" "Aprovação" "Observações" "Itens" "Código" "Quantidade" \
                "$nome" "Impresso por ANA" "Página 1 de 1"; do
    grep -qF -- "$esperado" <<<"$texto" || falha "o PDF não tem \"$esperado\""
done
itens=$(sql "SELECT P.NMPRODUTO FROM ITSOLISUPRI I JOIN PRODUTO P ON P.CDPRODUTO = I.CDPRODSOLISUP
             WHERE I.CDFILISOLI = '$FILI' AND I.NRSOLISUPRI = '$NR'")
while IFS= read -r produto; do
    [ -z "$produto" ] || grep -qF -- "$produto" <<<"$texto" || falha "o PDF não tem o item \"$produto\""
done <<<"$itens"

passo "Operação › Listagem: a lista em PDF pela pré-visualização"
clica 38 27 0.8   # the screen's Operação menu
tecla l
PREVIA=$(janela "^Listagem - Reembolso de Suprimento de Valores" 20) || falha "a pré-visualização da listagem não abriu"
foca "$PREVIA"
sleep 1
tecla ctrl+s
SALVAR=$(janela '^Salvar PDF' 10) || falha "o diálogo de salvar não abriu"
foca "$SALVAR"
LISTA="$HOME/Documents/listagem.pdf"
tecla ctrl+a; digita "$LISTA"; tecla Return
sem_janela "^Listagem - " 20 || falha "a pré-visualização da listagem não fechou"
for _ in $(seq 1 50); do [ -s "$LISTA" ] && break; sleep 0.2; done
[ -s "$LISTA" ] || falha "a listagem não foi gravada"
texto=$(pdftotext -raw -enc UTF-8 "$LISTA" - | tr -s ' \n' '  ')
for esperado in "Listagem de solicitações" "Filtro" "Totais por situação" "$esperadas solicitações"; do
    grep -qF -- "$esperado" <<<"$texto" || falha "a listagem não tem \"$esperado\""
done
while IFS= read -r chave; do
    grep -qF -- "$chave" <<<"$texto" || falha "a listagem não tem a solicitação $chave"
done <<<"$(sql "SELECT CDFILISOLI || ' ' || NRSOLISUPRI FROM SOLISUPRI WHERE DTSOLISUPRI BETWEEN '2025-02-14' AND '2025-03-14'")"

passo "Operação › Exportar › Lista para planilha"
clica 38 27 0.8
tecla x
tecla l
SALVAR=$(janela '^Exportar lista' 10) || falha "o diálogo de exportar não abriu"
foca "$SALVAR"
tela imp-04-exportar
PLANILHA="$HOME/Documents/reembolsos.xlsx"
tecla ctrl+a; digita "$PLANILHA"; tecla Return
no_log "Lista exportada para reembolsos.xlsx" 0 20 || falha "a exportação não foi confirmada"
tecla Return
[ -s "$PLANILHA" ] || falha "a planilha não foi gravada"
folha=$(unzip -p "$PLANILHA" xl/worksheets/sheet1.xml)
grep -q '<pane ySplit="1"[^>]*state="frozen"' <<<"$folha" || falha "a planilha não tem o cabeçalho fixo"
grep -q "<autoFilter ref=\"A1:P$((esperadas + 1))\"/>" <<<"$folha" || falha "a planilha não tem o filtro sobre as $esperadas linhas"
grep -q '<c r="E2" s="[0-9]*"><v>45705</v></c>' <<<"$folha" || falha "a data de emissão da primeira linha não é uma data"

passo "saída"
clica 153 8 1
for _ in $(seq 1 50); do kill -0 "$HOSTPID" 2>/dev/null || break; sleep 0.1; done
kill -0 "$HOSTPID" 2>/dev/null && falha "o host não terminou ao sair"
wait "$HOSTPID" || falha "o host terminou com erro"
echo "[e2e] impressão: a solicitação $FILI/$NR e a listagem salvas em PDF, a lista exportada, tudo conferido"
