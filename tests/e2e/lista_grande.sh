#!/usr/bin/env bash
# A million requests in the real host under Xvfb. The demo database gets that many more requests
# (kmr-dbtool --fill, dates over the year up to the processing date); the clerk confirms the filter
# on the whole year and, while the list comes, the window must stay alive: the filter is gone at
# once, pictures taken about 0.5 s apart differ where the busy animation turns, a window laid over
# the host and removed leaves no imprint 0.5 s later, and the line that tells how much has come
# changes. At the end the grid holds every request of the period, and a click on a row and Ctrl+End
# reach a request of the last branch; then Sair ends the host with 0. What the window shows beyond pictures (whether
# the animation is up, its line, the grid's row count and current row) comes from the host's probe
# (kmr.sonda). The run prints the load's duration, the bytes the host read and its peak memory.
#
#   tests/e2e/lista_grande.sh BUILD_DIR   (KMR_SOLICITACOES=N fills N instead of 1000000; KEEP=1
#   keeps the scratch folder, pictures included)
set -euo pipefail
BUILD=$(cd "${1:?build folder}" && pwd)
HERE=$(cd "$(dirname "$0")" && pwd)
N=${KMR_SOLICITACOES:-1000000}

prepara_banco() {
    local t0
    t0=$(date +%s%N)
    "$BUILD/bin/kmr-dbtool" --kind sqlite --db "$DB" --fill "$N" >>"$TMPD/dbtool.log" 2>&1 \
        || { cat "$TMPD/dbtool.log"; falha "kmr-dbtool --fill $N"; }
    passo "$N solicitações acrescentadas em $(ms_desde "$t0") ms"
}
ms_desde() { echo $((($(date +%s%N) - $1) / 1000000)); }
# shellcheck source=maquina.sh
source "$HERE/maquina.sh"
export QT_LOGGING_RULES="kmr.mensagens=true;kmr.sonda=true"

# The probe's lines after line $1 of the host's log: "<ms since the epoch> <what>".
sonda() { tail -n +"$(($1 + 1))" "$HOSTLOG" | sed -n 's/^kmr\.sonda: \([0-9]\{13\}\) \(.*\)$/\1 \2/p'; }
# The time of the first probe line after line $1 that matches $2 (empty when none).
quando() { sonda "$1" | grep -m1 -- "$2" | cut -d' ' -f1 || true; }
# How many pixels differ between the area "WxH+X+Y" ($3) of pictures $1 and $2.
difere() {
    compare -metric AE -crop "$3" +repage "$1" "$2" null: 2>&1 >/dev/null | cut -d' ' -f1 || true
}
# Pixels of the area $2 of picture $1 in the colour of the covering window.
magenta() {
    convert "$1" -crop "$2" +repage -fill black +opaque '#ff00ff' -fill white -opaque '#ff00ff' \
        -format '%[fx:int(mean*w*h+0.5)]' info:
}

passo "entrada de ANA e o filtro"
inicia_host
entra ANA "$SENHA"
abre_modulo
PRINCIPAL=$(janela '^Kalvora($| - \[)' 5) || falha "sem a janela principal"
eval "$(xdotool getwindowgeometry --shell "$PRINCIPAL")"
CX=$((X + WIDTH / 2)) CY=$((Y + HEIGHT / 2))
# The areas watched: the busy animation turns above the centre of the main window, the line of
# what has come is under it (or in the status bar); the covering window goes over the grid, away
# from both.
GIRO="60x60+$((CX - 30))+$((CY - 42))"
LINHA="640x26+$((CX - 320))+$((CY + 38))"
STATUS="$((WIDTH * 2 / 3))x20+$X+$((Y + HEIGHT - 20))"
CAPA_X=$((X + 40)) CAPA_Y=$((Y + 190)) CAPA="360x180+$((X + 40))+$((Y + 190))"

de=$(sql "SELECT strftime('%d/%m/%Y', MIN(DTSOLISUPRI)) FROM SOLISUPRI")
ate=$(sql "SELECT strftime('%d/%m/%Y', MAX(DTSOLISUPRI)) FROM SOLISUPRI")
esperadas=$(sql "SELECT COUNT(*) FROM SOLISUPRI")
ultima_filial=$(sql "SELECT MAX(CDFILISOLI) FROM SOLISUPRI")
passo "período inteiro: $de a $ate ($esperadas solicitações)"
# A click into the filled date selects it; Tab goes to the next one, selected whole.
clica_em "$FILTRO" 330 43 0.3; digita "$de"; tecla Tab; digita "$ate"; tecla Tab

# ---- the load -------------------------------------------------------------------------------------
convert -size 360x180 xc:'#ff00ff' "$TMPD/capa.png"
pico0=$(awk '/^VmHWM:/ { print $2 }' "/proc/$HOSTPID/status")
rchar0=$(awk '/^rchar:/ { print $2 }' "/proc/$HOSTPID/io")
inicio=$(linhas_log)
t0=$(date +%s%N)
clica_em "$FILTRO" 597 47 0
t0ms=$((t0 / 1000000))
quadros=() filtro_visto=() capa_pid="" capa_fim="" capa_vista="" descoberta="" fim=""
for ((i = 0; i < 240; i++)); do
    xwd -root -silent >"$TMPD/q$i.xwd"
    quadros+=("$(date +%s%3N)")
    # The next picture 0.5 s after this one, whatever the checks between them took.
    proximo=$((quadros[i] + 500))
    if xdotool search --onlyvisible --name 'Filtro de Reembolso' >/dev/null 2>&1; then filtro_visto+=(1); else filtro_visto+=(0); fi
    # The end: the animation gone, or the list in the grid (a probe that could not run during the
    # load sees no change of the animation's state).
    fim=$(quando "$inicio" "^[0-9]* \(ocupado=0\|grade dbgPadrao registros=$esperadas \)")
    [ -n "$fim" ] && break
    if tail -n +"$((inicio + 1))" "$HOSTLOG" | grep -q '^kmr\.mensagens:'; then
        falha "uma mensagem durante a carga: $(tail -n +"$((inicio + 1))" "$HOSTLOG" | grep -m1 '^kmr\.mensagens:')"
    fi
    # A window laid over the grid as the load starts, taken away once a picture shows it; the
    # first picture 0.45 s or more after that must show the host's own pixels there again.
    if [ "$i" = 0 ]; then
        display -geometry "+$CAPA_X+$CAPA_Y" -title capa "$TMPD/capa.png" &
        capa_pid=$!
        pids+=("$capa_pid")
    elif [ -z "$capa_fim" ] && [ "$(magenta "$TMPD/q$i.xwd" "$CAPA")" -gt 1000 ]; then
        capa_vista=$i
        kill "$capa_pid"; wait "$capa_pid" 2>/dev/null || true
        sem_janela '^capa$' 2 || falha "a janela de cima não saiu"
        capa_fim=$(date +%s%3N)
    elif [ -n "$capa_fim" ] && [ -z "$descoberta" ] && (( quadros[i] >= capa_fim + 450 )); then
        descoberta=$i
    fi
    falta=$((proximo - $(date +%s%3N)))
    if (( falta > 0 )); then sleep "$(printf '0.%03d' "$falta")"; fi
done
[ -n "$fim" ] || falha "a lista não terminou de carregar em 2 minutos"
duracao=$((fim - t0ms))
rchar1=$(awk '/^rchar:/ { print $2 }' "/proc/$HOSTPID/io")
pico=$(awk '/^VmHWM:/ { print $2 }' "/proc/$HOSTPID/status")
lidos=$((rchar1 - rchar0))
passo "carga: $duracao ms; $((lidos / 1048576)) MB lidos pelo host; pico de memória do host (VmHWM) $((pico / 1024)) MB" \
    "($((pico0 / 1024)) MB antes da carga): $(awk -v p="$pico" -v l="$lidos" 'BEGIN { printf "%.2f", p * 1024 / l }')x o que leu," \
    "$(awk -v p="$((pico - pico0))" -v l="$lidos" 'BEGIN { printf "%.2f", p * 1024 / l }')x no que cresceu"
sonda "$inicio" | grep -- 'progresso="[^"]' | sed -n '1p;$p' | sed 's/^[0-9]* /[e2e]   /' || true

# ---- what the window did while it came ------------------------------------------------------------
comeco=$(quando "$inicio" '^[0-9]* ocupado=1')
# Without it the probe did not run during the load: the pictures tell what the window did.
sem_animacao=""
[ -n "$comeco" ] || { sem_animacao=1; comeco=$((t0ms + 300)); }
(( duracao >= 1500 )) || falha "a carga durou só $duracao ms: pouco para ver a janela durante ela (mais solicitações: KMR_SOLICITACOES)"
ocupados=()
for ((k = 0; k < ${#quadros[@]}; k++)); do
    # A picture taken while the animation was up (the probe looks every 0.1 s).
    if (( quadros[k] > comeco + 100 && quadros[k] < fim - 100 )); then ocupados+=("$k"); fi
done
(( ${#ocupados[@]} >= 3 )) || falha "só ${#ocupados[@]} imagens durante a carga"
for k in "${ocupados[@]}"; do
    [ "${filtro_visto[$k]}" = 0 ] || falha "o filtro continua na tela $((quadros[k] - t0ms)) ms depois de confirmado, com a lista ainda vindo"
done
linha_mudou="" parados=()
for ((j = 1; j < ${#ocupados[@]}; j++)); do
    a="$TMPD/q${ocupados[j - 1]}.xwd" b="$TMPD/q${ocupados[j]}.xwd"
    [ "$(difere "$a" "$b" "$GIRO")" != 0 ] || parados+=("$((quadros[ocupados[j - 1]] - t0ms))-$((quadros[ocupados[j]] - t0ms)) ms")
    if [ "$(difere "$a" "$b" "$LINHA")" != 0 ] || [ "$(difere "$a" "$b" "$STATUS")" != 0 ]; then linha_mudou=1; fi
done
[ ${#parados[@]} = 0 ] || falha "a animação parou entre as imagens de ${parados[*]}"
[ -n "$linha_mudou" ] || falha "a linha do que já veio não mudou durante a carga"
[ -z "$sem_animacao" ] || falha "o host não registrou a animação de espera durante a carga"
[ "$(sonda "$inicio" | grep -c -- 'progresso="[^"]')" -ge 2 ] || falha "o progresso da carga não mudou"

[ -n "$capa_vista" ] || falha "a janela de cima não apareceu durante a carga"
[ -n "$descoberta" ] && (( quadros[descoberta] < fim - 100 )) || falha "a carga acabou antes de a área descoberta ser conferida"
marcas=$(magenta "$TMPD/q$descoberta.xwd" "$CAPA")
[ "$marcas" = 0 ] || falha "$((quadros[descoberta] - capa_fim)) ms depois de descoberta a área ainda mostra a janela que a cobria ($marcas pontos)"
passo "janela de cima tirada $((capa_fim - t0ms)) ms após a confirmação; área redesenhada na imagem de $((quadros[descoberta] - capa_fim)) ms depois"

# ---- the list ----------------------------------------------------------------------------------------
passo "a grade mostra a lista inteira"
grade() { sonda "$inicio" | grep -- ' grade dbgPadrao ' | tail -1; }
for _ in $(seq 1 100); do grade | grep -q " registros=$esperadas " && break; sleep 0.1; done
grade | grep -q " registros=$esperadas atual=1 " || falha "a grade não tem as $esperadas solicitações: $(grade)"
tela _lista
vistas=$(linhas_grade 44 30 164 19)
(( vistas >= 25 )) || falha "a grade mostra só $vistas linhas"
# A click on a row gives the grid the keyboard; Ctrl+End goes to the last request.
de_log=$(linhas_log)
clica 200 202 1
tecla ctrl+End
for _ in $(seq 1 50); do sonda "$de_log" | grep -q " grade dbgPadrao registros=$esperadas atual=$esperadas " && break; sleep 0.1; done
ultima=$(sonda "$de_log" | grep -- " grade dbgPadrao registros=$esperadas atual=$esperadas " | tail -1 || true)
[ -n "$ultima" ] || falha "Ctrl+End não chegou à última solicitação: $(grade)"
[[ "$ultima" == *" | $ultima_filial | "* ]] || falha "a última solicitação não é da filial $ultima_filial: $ultima"
passo "última: ${ultima#* grade dbgPadrao }"
tela _ultima
tem_texto 44 $((164 + 19 * 20)) 30 8 || falha "a grade não mostra as linhas do fim da lista"

passo "saída"
clica 153 8 1
for _ in $(seq 1 100); do kill -0 "$HOSTPID" 2>/dev/null || break; sleep 0.1; done
kill -0 "$HOSTPID" 2>/dev/null && falha "o host não terminou ao sair"
wait "$HOSTPID" || falha "o host terminou com erro"
echo "[e2e] lista grande: $esperadas solicitações em $duracao ms, janela viva durante a carga"
