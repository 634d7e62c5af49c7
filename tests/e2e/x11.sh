# Small helpers to drive the host through the X server as an operator does: keys and clicks sent
# with xdotool, pictures of the screen with xwd, checks on what the screen and the database show.
# Sourced by the end-to-end runs; expects $TMPD (a scratch folder) and DISPLAY to be set.

# The id of a visible window whose title matches the regular expression $1, waiting up to $2 s.
janela() {
    local name=$1 limit=${2:-10} id="" i
    for ((i = 0; i < limit * 10; i++)); do
        id=$(xdotool search --onlyvisible --name "$name" 2>/dev/null | tail -1 || true)
        [ -n "$id" ] && { echo "$id"; return 0; }
        sleep 0.1
    done
    echo "janela '$name' não apareceu" >&2
    return 1
}

# True when no visible window matches $1 within $2 s.
sem_janela() {
    local name=$1 limit=${2:-10} i
    for ((i = 0; i < limit * 10; i++)); do
        xdotool search --onlyvisible --name "$name" >/dev/null 2>&1 || return 0
        sleep 0.1
    done
    echo "janela '$name' continua aberta" >&2
    return 1
}

foca() { xdotool windowfocus --sync "$1" 2>/dev/null || xdotool windowfocus "$1"; sleep 0.2; }
clica() { xdotool mousemove --sync "$1" "$2" click 1; sleep "${3:-0.4}"; }
clica_duplo() { xdotool mousemove --sync "$1" "$2" click --repeat 2 --delay 80 1; sleep "${3:-0.4}"; }
digita() { xdotool type --delay 25 -- "$1"; sleep 0.2; }
tecla() { xdotool key --delay 60 "$@"; sleep 0.3; }

# Saves the screen as $SHOTS/$1.png when SHOTS is set (the user guide's pictures), and always as
# $TMPD/ultima.png for the next check.
tela() {
    xwd -root -silent | convert xwd:- "$TMPD/ultima.png"
    if [ -n "${SHOTS:-}" ] && [ "${1#_}" = "$1" ]; then
        cp "$TMPD/ultima.png" "$SHOTS/$1.png"
    fi
}

# The colour of pixel ($1,$2) of the last picture, as "r,g,b".
cor() {
    convert "$TMPD/ultima.png" -format "%[fx:int(255*p{$1,$2}.r)],%[fx:int(255*p{$1,$2}.g)],%[fx:int(255*p{$1,$2}.b)]" info:
}

# Waits until the host's log has a line matching $1 after line $2 (default 0); $3 = seconds.
no_log() {
    local pat=$1 from=${2:-0} limit=${3:-10} i
    for ((i = 0; i < limit * 10; i++)); do
        tail -n +"$((from + 1))" "$HOSTLOG" | grep -q -- "$pat" && return 0
        sleep 0.1
    done
    echo "o registro do host não mostrou: $pat" >&2
    tail -20 "$HOSTLOG" >&2
    return 1
}
linhas_log() { wc -l <"$HOSTLOG"; }

sql() { sqlite3 -batch -noheader -cmd ".timeout 5000" "$DB" "$1"; }

passo() { echo "[e2e] $*"; }
falha() { echo "[e2e] FALHOU: $*" >&2; tela falha || true; exit 1; }
# A click at ($2,$3) inside window $1 (its own coordinates).
clica_em() { xdotool mousemove --sync --window "$1" "$2" "$3" click 1; sleep "${4:-0.4}"; }
# True when the area ($1,$2) of $3 x $4 pixels of the last picture holds dark pixels (text);
# $5 is the darkness that counts (0.45 by default; disabled controls write in grey, ~0.75).
tem_texto() {
    local m
    m=$(convert "$TMPD/ultima.png" -crop "${3}x${4}+${1}+${2}" +repage -colorspace Gray -format "%[fx:minima]" info:)
    awk -v m="$m" -v l="${5:-0.45}" 'BEGIN { exit !(m < l) }'
}
# How many rows of a grid show text in the column strip at x = $1 (width $2), the first row's
# centre at y = $3 and rows $4 pixels apart.
linhas_grade() {
    local n=0
    while [ $n -lt 60 ] && tem_texto "$1" "$(($3 + $4 * n - 4))" "$2" 8; do n=$((n + 1)); done
    echo $n
}
# Waits up to $6 s (default 10) for the grid strip of linhas_grade ($1..$4) to show $5 rows, taking
# a new picture each time; prints the last count.
espera_linhas() {
    local n="" i
    for ((i = 0; i < ${6:-10} * 4; i++)); do
        tela _espera
        n=$(linhas_grade "$1" "$2" "$3" "$4")
        [ "$n" = "$5" ] && break
        sleep 0.25
    done
    echo "$n"
}
# Waits up to $5 s for the area ($1,$2,$3,$4) to show no text; false if it still does.
espera_sem_texto() {
    local i
    for ((i = 0; i < ${5:-10} * 4; i++)); do
        tela _espera
        tem_texto "$1" "$2" "$3" "$4" || return 0
        sleep 0.25
    done
    return 1
}
