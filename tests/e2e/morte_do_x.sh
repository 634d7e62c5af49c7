#!/usr/bin/env bash
# The X server dies under a running host with the filter screen open: Qt's X11 platform ends the
# process from inside the filter's modal loop (exit()). The host must then end plainly: no signal
# (no abort, no segmentation fault), no report of a damaged heap from the C library, and no unit
# of the package finalised (nothing of it runs after exit()). Each round starts its own X server
# and host against one real application server on a demo database. A last round ends the host in
# order (the filter confirmed, then Sair): it ends with 0 and finalises each unit of the package
# exactly once, before the package is reported ended.
#
#   tests/e2e/morte_do_x.sh BUILD_DIR [ROUNDS]   (ROUNDS defaults to 5; KMR_RODADAS overrides)
set -euo pipefail
BUILD=$(cd "${1:?build folder}" && pwd)
RODADAS=${KMR_RODADAS:-${2:-5}}
TMPD=$(mktemp -d)
pids=()
cleanup() {
    for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
    wait 2>/dev/null || true
    if [ -n "${KEEP:-}" ]; then echo "[morte-do-x] arquivos em $TMPD"; else rm -rf "$TMPD"; fi
}
trap cleanup EXIT
falha() { echo "[morte-do-x] FALHOU: $*" >&2; exit 1; }

SENHA="x-$RANDOM$RANDOM"
DB="$TMPD/kmr.db"
KMR_DEMO_PASSWORD="$SENHA" "$BUILD/bin/kmr-dbtool" --kind sqlite --db "$DB" --demo --credentials "$TMPD/cred.db" \
    >"$TMPD/dbtool.log" 2>&1 || { cat "$TMPD/dbtool.log"; falha "kmr-dbtool"; }
"$BUILD/bin/kmr-appserver" --port 0 --db-path "$DB" --credentials "$TMPD/cred.db" --server-date 2025-03-14 \
    >"$TMPD/srv.log" 2>&1 &
SRV=$!
pids+=($SRV)
PORT=""
for _ in $(seq 1 100); do
    PORT=$(sed -n 's/.*ouvindo em 127\.0\.0\.1:\([0-9]*\).*/\1/p' "$TMPD/srv.log")
    [ -n "$PORT" ] && break
    kill -0 "$SRV" 2>/dev/null || break
    sleep 0.1
done
[ -n "$PORT" ] || { cat "$TMPD/srv.log"; falha "o servidor não iniciou"; }
printf '[server]\nhost = 127.0.0.1\nport = %s\n\n[database]\nkind = SQLite\nname = %s\n\n[session]\nbranch = 0001\n' \
    "$PORT" "$DB" >"$TMPD/kmr.ini"
unset QT_QPA_PLATFORM
export KMR_CONFIG="$TMPD/kmr.ini" KMR_ESTACAO="$TMPD/estacao.ini"

# Starts round $1: an X server of its own (DISPLAY), the host logged in unattended with the module
# opened at start (its first activation shows the filter, FILTRO), HOST and LOG.
inicia() {
    local n=$1 dfile="$TMPD/display.$1" i
    LOG="$TMPD/host.$n.log" FILTRO=""
    : >"$dfile"
    Xvfb -displayfd 5 -screen 0 1280x800x24 -nolisten tcp 5>"$dfile" >"$TMPD/xvfb.$n.log" 2>&1 &
    XVFB=$!
    pids+=($XVFB)
    for _ in $(seq 1 100); do [ -s "$dfile" ] && break; sleep 0.1; done
    [ -s "$dfile" ] || falha "rodada $n: o Xvfb não iniciou"
    export DISPLAY=":$(head -1 "$dfile")"
    KMR_OPERADOR=ANA KMR_SENHA="$SENHA" "$BUILD/bin/kmr-host" --abrir >"$LOG" 2>&1 &
    HOST=$!
    pids+=($HOST)
    for ((i = 0; i < 300; i++)); do
        FILTRO=$(xdotool search --onlyvisible --name 'Filtro de Reembolso' 2>/dev/null | tail -1 || true)
        [ -n "$FILTRO" ] && break
        kill -0 "$HOST" 2>/dev/null || break
        sleep 0.1
    done
    [ -n "$FILTRO" ] || { cat "$LOG"; falha "rodada $n: o filtro não abriu"; }
}

# Waits for the host of round $1 to end (within 20 s); RC is its exit status. Fails on a signal or
# on a heap report of the C library in its output.
termina() {
    local n=$1 i
    RC=0
    for ((i = 0; i < 200; i++)); do kill -0 "$HOST" 2>/dev/null || break; sleep 0.1; done
    if kill -0 "$HOST" 2>/dev/null; then
        kill -KILL "$HOST" 2>/dev/null || true
        cat "$LOG"
        falha "rodada $n: o host não terminou"
    fi
    wait "$HOST" || RC=$?
    if [ "$RC" -gt 128 ]; then
        cat "$LOG"
        falha "rodada $n: o host terminou pelo sinal $((RC - 128))"
    fi
    if grep -Eq 'malloc|free\(\)|corrupted|double free|fastbin|unaligned|Aborted|Segmentation' "$LOG"; then
        cat "$LOG"
        falha "rodada $n: a biblioteca C acusou o heap danificado"
    fi
}

for ((r = 1; r <= RODADAS; r++)); do
    inicia "$r"
    # The filter is up and its modal loop runs; let it settle, then take the X server away.
    sleep 0.5
    kill -KILL "$XVFB"
    wait "$XVFB" 2>/dev/null || true
    termina "$r"
    if grep -q 'finalizada' "$LOG"; then
        cat "$LOG"
        falha "rodada $r: uma unidade do pacote foi finalizada depois de exit()"
    fi
    echo "[morte-do-x] rodada $r: sem o servidor X o host terminou com $RC"
done

# An orderly end ($1 names it): exit status 0, and each unit finalised once, in the reverse order
# of the units, all before the package is reported ended.
fim_ordenado() {
    local fim
    [ "$RC" = 0 ] || { cat "$LOG"; falha "$1: o host terminou com $RC"; }
    fim=$(grep -E 'unidade Cli_kmr02[0-9]00 finalizada|pacote encerrado' "$LOG" \
          | sed 's/.*\(Cli_kmr02[0-9]00\|pacote encerrado\).*/\1/' | tr '\n' ' ')
    [ "$fim" = "Cli_kmr02200 Cli_kmr02100 Cli_kmr02000 pacote encerrado " ] \
        || { cat "$LOG"; falha "$1: as unidades finalizadas foram '$fim'"; }
    echo "[morte-do-x] $1: o host terminou com 0 e finalizou cada unidade uma vez"
}

# Sair: the filter confirmed (the list loads), then Ctrl+Q on the main window. Clicks and keys are
# sent again while they find the window not ready yet.
r=$((RODADAS + 1))
inicia "$r"
for ((t = 0; t < 5; t++)); do
    sleep 0.5
    xdotool mousemove --sync --window "$FILTRO" 597 47 click 1 2>/dev/null || true
    for ((i = 0; i < 30; i++)); do
        xdotool search --onlyvisible --name 'Filtro de Reembolso' >/dev/null 2>&1 || break 2
        sleep 0.1
    done
done
xdotool search --onlyvisible --name 'Filtro de Reembolso' >/dev/null 2>&1 && { cat "$LOG"; falha "o filtro não fechou"; }
PRINCIPAL=$(xdotool search --onlyvisible --name '^Kalvora($| - \[)' 2>/dev/null | head -1 || true)
[ -n "$PRINCIPAL" ] || { cat "$LOG"; falha "a janela principal não está visível"; }
for ((t = 0; t < 5; t++)); do
    sleep 0.5
    xdotool windowfocus --sync "$PRINCIPAL" 2>/dev/null || xdotool windowfocus "$PRINCIPAL" 2>/dev/null || true
    xdotool key --delay 60 ctrl+q 2>/dev/null || true
    for ((i = 0; i < 30; i++)); do kill -0 "$HOST" 2>/dev/null || break 2; sleep 0.1; done
done
termina "$r"
fim_ordenado "Sair"

# The host told to quit while the filter's modal loop runs (a screen picture taken and every
# window closed, as the demos do): the loops unwind, then the package ends in order.
LOG="$TMPD/host.captura.log"
QT_QPA_PLATFORM=offscreen KMR_OPERADOR=ANA KMR_SENHA="$SENHA" "$BUILD/bin/kmr-host" --abrir \
    --captura "$TMPD/tela.png" --captura-espera 2500 >"$LOG" 2>&1 &
HOST=$!
pids+=($HOST)
termina captura
grep -q 'tela gravada' "$LOG" || { cat "$LOG"; falha "captura: a tela não foi gravada"; }
fim_ordenado "filtro aberto ao encerrar"
echo "[morte-do-x] $RODADAS rodadas sem o servidor X, sem aborto"
