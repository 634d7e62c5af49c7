#!/usr/bin/env bash
# The X server dies under a running host with a modal screen of the module open: Qt's X11 platform
# ends the process from inside that screen's modal loop (exit()). The host must then end plainly:
# no signal (no abort, no segmentation fault), no report of a damaged heap from the C library, and
# no unit of the package finalised (nothing of it runs after exit()). Each round starts its own X
# server and host against one real application server on a demo database, and leaves open, in
# turn, the filter screen, the payable due-date dialog of a conclusion, or the integration screen
# of a conclusion whose entries the server refused (the X server goes before anything is stored).
# Then two orderly ends (the filter confirmed and Sair; a quit while the filter is open) end with 0
# and finalise each unit of the package exactly once, before the package is reported ended.
#
#   tests/e2e/morte_do_x.sh BUILD_DIR [ROUNDS]   (ROUNDS defaults to 6; KMR_RODADAS overrides)
set -euo pipefail
BUILD=$(cd "${1:?build folder}" && pwd)
HERE=$(cd "$(dirname "$0")" && pwd)
RODADAS=${KMR_RODADAS:-${2:-6}}
TMPD=$(mktemp -d)
export TMPD
pids=()
cleanup() {
    for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
    wait 2>/dev/null || true
    if [ -n "${KEEP:-}" ]; then echo "[morte-do-x] arquivos em $TMPD"; else rm -rf "$TMPD"; fi
}
trap cleanup EXIT
# shellcheck source=x11.sh
source "$HERE/x11.sh"
falha() { echo "[morte-do-x] FALHOU: $*" >&2; [ -n "${LOG:-}" ] && [ -f "$LOG" ] && cat "$LOG" >&2; exit 1; }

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

# Starts round $1 as operator $2: an X server of its own (DISPLAY, XVFB), the host logged in
# unattended with the module opened at start (its first activation shows the filter, FILTRO),
# HOST and LOG.
inicia() {
    local n=$1 dfile="$TMPD/display.$1"
    LOG="$TMPD/host.$n.log" HOSTLOG="$TMPD/host.$n.log" FILTRO=""
    : >"$dfile"
    Xvfb -displayfd 5 -screen 0 1280x800x24 -nolisten tcp 5>"$dfile" >"$TMPD/xvfb.$n.log" 2>&1 &
    XVFB=$!
    pids+=($XVFB)
    for _ in $(seq 1 100); do [ -s "$dfile" ] && break; sleep 0.1; done
    [ -s "$dfile" ] || falha "rodada $n: o Xvfb não iniciou"
    export DISPLAY=":$(head -1 "$dfile")"
    KMR_OPERADOR=$2 KMR_SENHA="$SENHA" "$BUILD/bin/kmr-host" --abrir >"$LOG" 2>&1 &
    HOST=$!
    pids+=($HOST)
    FILTRO=$(janela 'Filtro de Reembolso' 30) || falha "rodada $n: o filtro não abriu"
}

# Confirms the filter as it comes (clicked again while the window was not ready) and waits for the
# list of the proposed period.
confirma_filtro() {
    local t i esperadas
    for ((t = 0; t < 5; t++)); do
        sleep 0.5
        xdotool mousemove --sync --window "$FILTRO" 597 47 click 1 2>/dev/null || true
        for ((i = 0; i < 30; i++)); do
            xdotool search --onlyvisible --name 'Filtro de Reembolso' >/dev/null 2>&1 || break 2
            sleep 0.1
        done
    done
    sem_janela 'Filtro de Reembolso' 1 || falha "o filtro não fechou"
    esperadas=$(sql "SELECT COUNT(*) FROM SOLISUPRI WHERE DTSOLISUPRI BETWEEN '2025-02-14' AND '2025-03-14'")
    [ "$(espera_linhas 44 30 164 19 "$esperadas" 15)" = "$esperadas" ] || falha "a lista não carregou"
}

# Stands on the approved request $1/$2 and starts its conclusion: the due-date dialog (DV).
abre_vencimento() {
    local linha
    [ "$(sql "SELECT IDSITUSOLISUP FROM SOLISUPRI WHERE CDFILISOLI = '$1' AND NRSOLISUPRI = '$2'")" = A ] \
        || falha "$1/$2 não está aprovada"
    linha=$(sql "SELECT COUNT(*) FROM SOLISUPRI WHERE DTSOLISUPRI BETWEEN '2025-02-14' AND '2025-03-14'
                 AND (CDFILISOLI < '$1' OR (CDFILISOLI = '$1' AND NRSOLISUPRI < '$2'))")
    clica 200 $((164 + 19 * linha)) 1
    clica 335 59 1.5   # Concluir Reembolso
    DV=$(janela 'Data de Vencimento' 15) || falha "o diálogo da data de vencimento não abriu"
}

# Waits for the host to end (within 20 s); RC is its exit status. Fails on a signal or on a heap
# report of the C library in its output ($1 names the round).
termina() {
    local i
    RC=0
    for ((i = 0; i < 200; i++)); do kill -0 "$HOST" 2>/dev/null || break; sleep 0.1; done
    if kill -0 "$HOST" 2>/dev/null; then
        kill -KILL "$HOST" 2>/dev/null || true
        falha "$1: o host não terminou"
    fi
    wait "$HOST" || RC=$?
    [ "$RC" -le 128 ] || falha "$1: o host terminou pelo sinal $((RC - 128))"
    if grep -Eq 'malloc|free\(\)|corrupted|double free|fastbin|unaligned|Aborted|Segmentation' "$LOG"; then
        falha "$1: a biblioteca C acusou o heap danificado"
    fi
}

# What is open, in its modal loop, when the X server goes; the rounds take them in turn. Request
# 0003/0000000005 has an expense entry the server refuses (ERROCTB): its integration screen opens.
ABERTAS=(filtro vencimento integracao)
for ((r = 1; r <= RODADAS; r++)); do
    aberta=${ABERTAS[$(((r - 1) % ${#ABERTAS[@]}))]}
    case $aberta in
    filtro)
        inicia "$r" ANA
        ;;
    vencimento)
        inicia "$r" DIEGO
        confirma_filtro
        abre_vencimento 0001 0000000007
        ;;
    integracao)
        inicia "$r" DIEGO
        confirma_filtro
        abre_vencimento 0003 0000000005
        clica_em "$DV" 263 66 2
        janela 'Manutenção da Integração' 15 >/dev/null || falha "a manutenção da integração não abriu"
        ;;
    esac
    # The screen is up and its modal loop runs; let it settle, then take the X server away.
    sleep 0.5
    kill -KILL "$XVFB"
    wait "$XVFB" 2>/dev/null || true
    termina "rodada $r ($aberta)"
    grep -q 'finalizada' "$LOG" && falha "rodada $r ($aberta): uma unidade do pacote foi finalizada depois de exit()"
    echo "[morte-do-x] rodada $r ($aberta na tela): sem o servidor X o host terminou com $RC"
done
# Nothing was concluded by the rounds.
[ "$(sql "SELECT IDSITUSOLISUP FROM SOLISUPRI WHERE CDFILISOLI = '0003' AND NRSOLISUPRI = '0000000005'")" = A ] \
    || falha "0003/0000000005 mudou de situação"

# An orderly end ($1 names it): exit status 0, and each unit finalised once, in the reverse order
# of the units, all before the package is reported ended.
fim_ordenado() {
    local fim
    [ "$RC" = 0 ] || falha "$1: o host terminou com $RC"
    fim=$(grep -E 'unidade Cli_kmr02[0-9]00 finalizada|pacote encerrado' "$LOG" \
          | sed 's/.*\(Cli_kmr02[0-9]00\|pacote encerrado\).*/\1/' | tr '\n' ' ')
    [ "$fim" = "Cli_kmr02200 Cli_kmr02100 Cli_kmr02000 pacote encerrado " ] \
        || falha "$1: as unidades finalizadas foram '$fim'"
    echo "[morte-do-x] $1: o host terminou com 0 e finalizou cada unidade uma vez"
}

# Sair: the filter confirmed (the list loads), then Ctrl+Q on the main window (sent again while
# the window does not take it yet).
inicia sair ANA
confirma_filtro
PRINCIPAL=$(janela '^Kalvora($| - \[)' 10) || falha "a janela principal não está visível"
for ((t = 0; t < 5; t++)); do
    sleep 0.5
    xdotool windowfocus --sync "$PRINCIPAL" 2>/dev/null || xdotool windowfocus "$PRINCIPAL" 2>/dev/null || true
    xdotool key --delay 60 ctrl+q 2>/dev/null || true
    for ((i = 0; i < 30; i++)); do kill -0 "$HOST" 2>/dev/null || break 2; sleep 0.1; done
done
termina Sair
fim_ordenado Sair

# The host told to quit while the filter's modal loop runs (a screen picture taken and every
# window closed, as the demos do): the loops unwind, then the package ends in order.
LOG="$TMPD/host.captura.log"
QT_QPA_PLATFORM=offscreen KMR_OPERADOR=ANA KMR_SENHA="$SENHA" "$BUILD/bin/kmr-host" --abrir \
    --captura "$TMPD/tela.png" --captura-espera 2500 >"$LOG" 2>&1 &
HOST=$!
pids+=($HOST)
termina captura
grep -q 'tela gravada' "$LOG" || falha "captura: a tela não foi gravada"
fim_ordenado "filtro aberto ao encerrar"
echo "[morte-do-x] $RODADAS rodadas sem o servidor X, sem aborto"
