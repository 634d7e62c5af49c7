# The machine of an end-to-end run: a scratch folder (kept with KEEP=1), a fresh demo database,
# the real kmr-appserver on a free loopback port, an X server of its own (Xvfb, 1280x800) and the
# workstation settings, and the helpers that start the host, log an operator in and open the
# module with its filter. Everything started is stopped when the run ends.
# Sourced by each run after it set BUILD (the build folder) and HERE (this folder).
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

SENHA="e2e-$RANDOM$RANDOM"
KMR_DEMO_PASSWORD="$SENHA" "$BUILD/bin/kmr-dbtool" --kind sqlite --db "$DB" --demo --credentials "$TMPD/cred.db" \
    >"$TMPD/dbtool.log" 2>&1 || { cat "$TMPD/dbtool.log"; falha "kmr-dbtool"; }
# A run that needs more than the demo's data defines prepara_banco before sourcing this file.
if declare -F prepara_banco >/dev/null; then prepara_banco; fi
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
entra() {   # $1 operator, $2 password, $3 the picture of the dialog (optional)
    local w
    w=$(janela 'Entrada do operador' 15) || falha "sem diálogo de entrada"
    foca "$w"
    [ -n "${3:-}" ] && tela "$3"
    # The dialog proposes the last operator with the focus on the password: Alt+O goes to the
    # operator's box.
    tecla alt+o; tecla ctrl+a; digita "$1"; tecla Tab; digita "$2"; tecla Return
    sem_janela 'Entrada do operador' 15 || falha "o diálogo de entrada não fechou"
    janela '^Kalvora($| - \[)' 10 >/dev/null || falha "a janela principal não abriu"
}
abre_modulo() {   # the package is loaded once per host run; every opening shows the filter
    clica 34 8 0.6
    clica 100 30 1
    no_log "pacote carregado" 0 10 || falha "o pacote não foi carregado"
    FILTRO=$(janela 'Filtro de Reembolso' 15) || falha "o filtro não abriu"
}
confirma_filtro() {
    clica_em "$FILTRO" 597 47 1.5
    sem_janela 'Filtro de Reembolso' 10 || falha "o filtro não fechou"
}
