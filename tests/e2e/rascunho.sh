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
# shellcheck source=maquina.sh
source "$HERE/maquina.sh"

# ---- the host, ANA, the module with its list ---------------------------------------------------
passo "entrada de ANA e o módulo aberto"
inicia_host
entra ANA "$SENHA"
PRINCIPAL=$(janela '^Kalvora($| - \[)' 10) || falha "a janela principal não abriu"
abre_modulo
confirma_filtro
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
