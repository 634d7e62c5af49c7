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
TMPD=$(mktemp -d)
export TMPD
DB="$TMPD/kmr.db"
HOSTLOG="$TMPD/host.log"
pids=()
cleanup() {
    for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
    wait 2>/dev/null || true
    if [ -n "${KEEP:-}" ]; then echo "[e2e] arquivos em $TMPD"; else rm -rf "$TMPD"; fi
}
trap cleanup EXIT
# shellcheck source=x11.sh
source "$HERE/x11.sh"
[ -n "${SHOTS:-}" ] && mkdir -p "$SHOTS"

# ---- the machine: a database, the server, an X server ----------------------------------------
SENHA="dia-$RANDOM$RANDOM"
KMR_DEMO_PASSWORD="$SENHA" "$BUILD/bin/kmr-dbtool" --kind sqlite --db "$DB" --demo --credentials "$TMPD/cred.db" \
    >"$TMPD/dbtool.log" 2>&1 || { cat "$TMPD/dbtool.log"; falha "kmr-dbtool"; }
"$BUILD/bin/kmr-appserver" --port 0 --db-path "$DB" --credentials "$TMPD/cred.db" --server-date 2025-03-14 \
    >"$TMPD/srv.log" 2>&1 &
pids+=($!)
PORT=""
for _ in $(seq 1 100); do
    PORT=$(sed -n 's/.*ouvindo em 127\.0\.0\.1:\([0-9]*\).*/\1/p' "$TMPD/srv.log")
    [ -n "$PORT" ] && break
    sleep 0.1
done
[ -n "$PORT" ] || { cat "$TMPD/srv.log"; falha "o servidor não iniciou"; }

exec 5>"$TMPD/display"
Xvfb -displayfd 5 -screen 0 1280x800x24 -nolisten tcp >"$TMPD/xvfb.log" 2>&1 &
pids+=($!)
for _ in $(seq 1 100); do [ -s "$TMPD/display" ] && break; sleep 0.1; done
export DISPLAY=":$(head -1 "$TMPD/display")"
[ "$DISPLAY" != ":" ] || falha "o Xvfb não iniciou"

printf '[server]\nhost = 127.0.0.1\nport = %s\n\n[database]\nkind = SQLite\nname = %s\n\n[session]\nbranch = 0001\n' \
    "$PORT" "$DB" >"$TMPD/kmr.ini"
export KMR_CONFIG="$TMPD/kmr.ini" KMR_ESTACAO="$TMPD/estacao.ini" QT_LOGGING_RULES="kmr.mensagens=true"
unset KMR_OPERADOR KMR_SENHA QT_QPA_PLATFORM
inicia_host() {
    "$BUILD/bin/kmr-host" >>"$HOSTLOG" 2>&1 &
    HOSTPID=$!
    pids+=($HOSTPID)
}
entra() {   # $1 operator, $2 password: the log-in dialog as an operator fills it
    local w
    w=$(janela 'Entrada do operador' 15) || falha "sem diálogo de entrada"
    foca "$w"
    tela 01-entrada
    xdotool key ctrl+a; digita "$1"; tecla Tab; digita "$2"; tecla Return
    janela '^Kalvora' 10 >/dev/null || falha "a janela principal não abriu"
}

# ---- log-in -----------------------------------------------------------------------------------
passo "entrada do operador ANA"
inicia_host
entra ANA "$SENHA"
grep -q '^operador=ANA$' "$KMR_ESTACAO" || falha "a estação não lembrou o operador"
tela 02-janela-principal

# ---- the module from the menu, the filter ------------------------------------------------------
abre_modulo() {   # the package is loaded once per host run; every opening shows the filter
    clica 34 8 0.6
    clica 100 30 1
    no_log "pacote carregado" 0 10 || falha "o pacote não foi carregado"
    FILTRO=$(janela 'Filtro de Reembolso' 15) || falha "o filtro não abriu"
}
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
passo "opções do filtro gravadas e carregadas"
clica 301 59 1
FILTRO=$(janela 'Filtro de Reembolso' 10) || falha "o filtro não abriu pelo botão"
clica_em "$FILTRO" 330 43 0.3; tecla Home; digita 01032025; tecla Tab
clica_em "$FILTRO" 597 123 0.8
tela 06-opcoes
clica 971 384 1
[ "$(sql "SELECT DSOPCOES FROM OPCOESTELA WHERE CDOPERADOR = 'ANA' AND CDTELA = 'KMR02100'" | head -1)" = "depDeSol=01/03/2025" ] \
    || falha "as opções gravadas não têm a data digitada"
clica_em "$FILTRO" 330 43 0.3; tecla Home; digita 10032025; tecla Tab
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

# ---- log-out --------------------------------------------------------------------------------------
passo "saída"
clica 153 8 1
for _ in $(seq 1 50); do kill -0 "$HOSTPID" 2>/dev/null || break; sleep 0.1; done
kill -0 "$HOSTPID" 2>/dev/null && falha "o host não terminou ao sair"
wait "$HOSTPID" || falha "o host terminou com erro"
echo "[e2e] dia do operador: todos os passos conferidos"
