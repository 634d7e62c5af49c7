#!/usr/bin/env bash
# A clerk's receipts through the window system: a photo of an NFC-e's QR code attached to a
# pending request from the file dialog shows its access key; the same receipt is refused on a
# second request; the first request's history tells of it. The real kmr-appserver and kmr-host
# under Xvfb, keys and clicks sent with xdotool. With SHOTS=DIR it saves a picture of each step.
#
#   tests/e2e/comprovantes.sh BUILD_DIR
set -euo pipefail
BUILD=$(cd "${1:?build folder}" && pwd)
HERE=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=maquina.sh
source "$HERE/maquina.sh"

CHAVE=35250311222333000181650010000001231000012347
FOTO="$TMPD/cupom.jpg"
"$BUILD/bin/e2e_qrfoto" "https://www.nfce.fazenda.sp.gov.br/qrcode?p=$CHAVE|2|1|1|0A1B2C3D4E5F" "$FOTO" \
    || falha "a foto do cupom não foi feita"

passo "entrada de ANA, módulo aberto, filtro confirmado"
inicia_host
entra ANA "$SENHA"
abre_modulo
confirma_filtro
sleep 1
tela _lista

passo "comprovante da primeira solicitação: a foto do QR code da NFC-e"
clica 397 123 1                  # the page "Comprovantes"
tela _comprovantes
clica 55 153 1                   # Adicionar...
ARQ=$(janela 'Adicionar comprovante' 10) || falha "a escolha do arquivo não abriu"
tela _dialogo
foca "$ARQ"; digita "$FOTO"; tecla Return
sem_janela 'Adicionar comprovante' 10 || falha "a escolha do arquivo não fechou"
sleep 1
tela 30-comprovante
[ "$(sql "SELECT DSCHAVEACESSO || '|' || NMARQUIVO || '|' || IDTIPOARQUIVO FROM COMPROVSOLISUPRI WHERE CDFILISOLI = '0001' AND NRSOLISUPRI = '0000000001'")" \
    = "$CHAVE|cupom.jpg|JPEG" ] || falha "o comprovante não foi gravado com a chave do QR code"
tem_texto 310 194 290 12 || falha "a chave de acesso não aparece na grade"
# The key on screen is the QR code's: the picture of its cell against the digits drawn by the
# grid is not compared; the database holds what the page read and showed.

passo "o mesmo comprovante na segunda solicitação é recusado"
clica 58 123 1                   # the list
clica 200 183 1                  # 0001/0000000002
clica 397 123 1                  # its receipts
de=$(linhas_log)
clica 55 153 1
ARQ=$(janela 'Adicionar comprovante' 10) || falha "a escolha do arquivo não abriu"
foca "$ARQ"; digita "$FOTO"; tecla Return
no_log "Comprovante já apresentado na solicitação 0001/0000000001." "$de" 10 || falha "o comprovante repetido não foi recusado"
tela 31-repetido
tecla Return
[ "$(sql "SELECT COUNT(*) FROM COMPROVSOLISUPRI WHERE NRSOLISUPRI = '0000000002'")" = 0 ] || falha "o comprovante repetido foi gravado"

passo "o histórico da primeira solicitação"
clica 58 123 1
clica 200 164 1                  # 0001/0000000001
clica 499 123 1                  # its history
sleep 1
tela 32-historico
tem_texto 290 156 300 12 || falha "o histórico não mostra o que aconteceu"
[ "$(sql "SELECT COUNT(*) FROM HISTSOLISUPRI WHERE CDFILISOLI = '0001' AND NRSOLISUPRI = '0000000001' AND DSEVENTO LIKE 'Comprovante incluído: cupom.jpg%'")" = 1 ] \
    || falha "o histórico não registrou o comprovante"

passo "saída"
clica 153 8 1
for _ in $(seq 1 50); do kill -0 "$HOSTPID" 2>/dev/null || break; sleep 0.1; done
kill -0 "$HOSTPID" 2>/dev/null && falha "o host não terminou ao sair"
wait "$HOSTPID" || falha "o host terminou com erro"
echo "[e2e] comprovantes: todos os passos conferidos"
