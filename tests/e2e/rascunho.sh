#!/usr/bin/env bash
# A draft left on the screen, driven through the window system: the real kmr-appserver and kmr-host
# on a fresh demo database under Xvfb, keys and clicks sent with xdotool. Leaving with a request
# being entered asks first, "Não" being the default: Sair (the menu and Ctrl+Q) and the screen's
# own Fechar and its window's close button keep the draft when answered "Não" and drop it, storing nothing, when answered "Sim".
#
#   tests/e2e/rascunho.sh BUILD_DIR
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
SENHA="rascunho-$RANDOM$RANDOM"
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

# ---- the host, ANA, the module with its list ---------------------------------------------------
passo "entrada de ANA e o módulo aberto"
"$BUILD/bin/kmr-host" >>"$HOSTLOG" 2>&1 &
HOSTPID=$!
pids+=($HOSTPID)
w=$(janela 'Entrada do operador' 15) || falha "sem diálogo de entrada"
foca "$w"
digita ANA; tecla Tab; digita "$SENHA"; tecla Return
sem_janela 'Entrada do operador' 15 || falha "o diálogo de entrada não fechou"
PRINCIPAL=$(janela '^Kalvora($| - \[)' 10) || falha "a janela principal não abriu"
clica 34 8 0.6
clica 100 30 1
FILTRO=$(janela 'Filtro de Reembolso' 15) || falha "o filtro não abriu"
clica_em "$FILTRO" 597 47 1.5
sem_janela 'Filtro de Reembolso' 10 || falha "o filtro não fechou"
antes=$(sql "SELECT COUNT(*) FROM SOLISUPRI")

# ---- a draft -----------------------------------------------------------------------------------
passo "rascunho: Incluir e a filial solicitante digitada"
clica 20 59 1.5    # Incluir
clica 333 180 0.3; tecla Home; digita 0003; tecla Tab
tela _rascunho
tem_texto 310 172 50 16 || falha "a filial digitada não aparece no rascunho"
tem_texto 390 172 200 16 0.8 || falha "o nome da filial digitada não aparece no rascunho"

# The question of leaving: read from the log after line $1, answered by the keys $2; the log must
# then say the answer $3 (7 = Não, 6 = Sim); $4 names a picture of the question.
pergunta() {
    local de=$1 teclas=$2 resposta=$3 q
    no_log "Confirmação: Há alterações não gravadas. Deseja descartá-las e sair?" "$de" 10 \
        || falha "sair com o rascunho não perguntou"
    q=$(janela '^Confirmação' 5) || falha "a pergunta não está na tela"
    [ -n "${4:-}" ] && { sleep 0.3; tela "$4"; }
    foca "$q"
    # shellcheck disable=SC2086
    tecla $teclas
    sem_janela '^Confirmação' 5 || falha "a pergunta não fechou"
    no_log "resposta: $resposta" "$de" 5 || falha "a resposta não foi $resposta"
}

passo "Sair pelo menu, respondido com Enter (o padrão, Não): tudo fica como estava"
de=$(linhas_log)
clica 153 8 1      # Sair
pergunta "$de" Return 7 22-sair-com-rascunho
sleep 0.5
kill -0 "$HOSTPID" 2>/dev/null || falha "o host terminou com Não"
tela 23-rascunho-mantido
tem_texto 310 172 50 16 || falha "o rascunho perdeu a filial digitada"

passo "Fechar da tela, respondido com Esc (Não): a tela continua com o rascunho"
de=$(linhas_log)
clica 448 59 1     # the screen's own Fechar
pergunta "$de" Escape 7
tela _fechar-nao
tem_texto 310 172 50 16 || falha "a tela fechou ou perdeu o rascunho"

passo "o botão de fechar da janela da tela, respondido com Esc (Não)"
de=$(linhas_log)
clica 1269 8 1     # the maximised screen's close button, at the right of the menu bar
pergunta "$de" Escape 7
tela _janela-nao
tem_texto 310 172 50 16 || falha "a janela da tela fechou ou perdeu o rascunho"
tem_texto 390 172 200 16 0.8 || falha "o rascunho perdeu o nome da filial"

passo "Ctrl+Q, respondido Sim: o rascunho é descartado e o host termina"
de=$(linhas_log)
foca "$PRINCIPAL"
tecla ctrl+q
pergunta "$de" "shift+Tab space" 6
for _ in $(seq 1 50); do kill -0 "$HOSTPID" 2>/dev/null || break; sleep 0.1; done
kill -0 "$HOSTPID" 2>/dev/null && falha "o host não terminou com Sim"
wait "$HOSTPID" || falha "o host terminou com erro"
[ "$(sql "SELECT COUNT(*) FROM SOLISUPRI")" = "$antes" ] || falha "o rascunho descartado foi gravado"

echo "[e2e] rascunho: todos os passos conferidos"
