#!/usr/bin/env bash
# The server's tests and programs link no widget library: the network client they use sits below
# the widget half. usage: sem_widgets.sh <executable>...
set -euo pipefail
[ $# -gt 0 ] || { echo "FALHOU: nenhum executável" >&2; exit 1; }
falhas=0
for exe in "$@"; do
    libs=$(ldd "$exe") || { echo "FALHOU: ldd $exe" >&2; exit 1; }
    if grep -q 'not found' <<<"$libs"; then echo "FALHOU: $exe: biblioteca não encontrada" >&2; falhas=1; fi
    if grep -qE 'libQt6(Widgets|Gui)' <<<"$libs"; then
        echo "FALHOU: $exe liga $(grep -oE 'libQt6(Widgets|Gui)[^ ]*' <<<"$libs" | sort -u | tr '\n' ' ')" >&2
        falhas=1
    fi
done
[ "$falhas" -eq 0 ] || exit 1
echo "sem bibliotecas gráficas: $#"
