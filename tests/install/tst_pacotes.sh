#!/usr/bin/env bash
# The Debian packages of the build.
#
# 1. Unpacked into a temporary root: the files are where the standard layout puts them, no file
#    belongs to two packages, each has its doc folder, the conffiles are declared, lintian finds no
#    error, and the installed server and host run from that root (the host logs in, loads the
#    installed module package and shows its screen).
# 2. As root, on a machine without them: installed for real with the administrator's guide
#    (docs/guia-do-administrador.md), whose every `sh` block runs here in order with its example
#    names replaced by this test's (guia.sh); checked as ordinary users (the operators' group
#    read, the messages of a refused and of a missing database, the settings lookup order, the
#    network install on the test kit's Firebird server with TLS), removed (the server stops, the
#    service is disabled) and purged; the machine is left as it was. On a machine without systemd
#    (a container) tests/install/sistema stands in for systemctl and journalctl.
set -euo pipefail
BUILD=${1:?build folder}
HERE=$(cd "$(dirname "$0")" && pwd)
SRC=$(cd "$HERE/../.." && pwd)
tmp=$(mktemp -d)
srv=""
cleanup_real() { :; }
cleanup() {
    [ -n "$srv" ] && kill "$srv" 2>/dev/null && wait "$srv" 2>/dev/null
    cleanup_real
    rm -rf "$tmp"
}
trap cleanup EXIT
fail() { echo "FALHOU: $*" >&2; exit 1; }

cpack --config "$BUILD/CPackConfig.cmake" -G DEB -B "$tmp/pkgs" >"$tmp/cpack.log" 2>&1 || { cat "$tmp/cpack.log"; fail "cpack"; }
debs=("$tmp"/pkgs/kmr-*.deb)
[ ${#debs[@]} -eq 3 ] || fail "esperados 3 pacotes, há ${#debs[@]}"
for d in "${debs[@]}"; do
    dpkg-deb -c "$d" | awk '$1 !~ /^d/ {print $6}' >>"$tmp/arquivos"
    dpkg-deb -x "$d" "$tmp/root"
done
dup=$(sort "$tmp/arquivos" | uniq -d)
[ -z "$dup" ] || fail "arquivos em mais de um pacote: $dup"

arch=$(dpkg-architecture -qDEB_HOST_MULTIARCH 2>/dev/null || gcc -dumpmachine)
R="$tmp/root/usr"
for f in bin/kmr-host bin/kmr-appserver bin/kmr-dbtool "lib/$arch/kmr/libkmr02000.so" "lib/$arch/kmr/libclassdata.so" \
         "lib/$arch/kmr/libclasslib.so" "lib/$arch/kmr/libkmrnet.so" "lib/$arch/kmr/libsuite.so" share/applications/kmr-host.desktop \
         share/icons/hicolor/scalable/apps/kmr-host.svg share/kmr/database/schema.sqlite.sql \
         lib/systemd/system/kmr-appserver.service; do
    [ -e "$R/$f" ] || fail "falta /usr/$f"
done
[ -e "$tmp/root/etc/kmr/kmr-appserver.conf" ] || fail "falta /etc/kmr/kmr-appserver.conf"
[ -e "$tmp/root/etc/kmr/kmr.ini" ] || fail "falta /etc/kmr/kmr.ini"
[ -x "$R/share/kmr/kmr-mkcert" ] || fail "falta /usr/share/kmr/kmr-mkcert"
version=$(dpkg-deb -f "${debs[0]}" Version)
for p in kmr-comum kmr-estacao kmr-servidor; do
    [ -s "$R/share/doc/$p/copyright" ] || fail "falta /usr/share/doc/$p/copyright"
    gzip -t "$R/share/doc/$p/changelog.gz" || fail "/usr/share/doc/$p/changelog.gz não é gzip"
    zcat "$R/share/doc/$p/changelog.gz" | head -n 1 | grep -q "^kmr ($version) " \
        || fail "o changelog de $p não começa pela versão $version"
done
[ -s "$R/share/doc/kmr-servidor/guia-do-administrador.md" ] || fail "falta o guia do administrador"
# The settings files are conffiles; the server's maintainer scripts are there.
dpkg-deb -e "$tmp"/pkgs/kmr-estacao_*.deb "$tmp/ctl-estacao"
dpkg-deb -e "$tmp"/pkgs/kmr-servidor_*.deb "$tmp/ctl-servidor"
grep -qx /etc/kmr/kmr.ini "$tmp/ctl-estacao/conffiles" || fail "/etc/kmr/kmr.ini não é conffile"
grep -qx /etc/kmr/kmr-appserver.conf "$tmp/ctl-servidor/conffiles" || fail "/etc/kmr/kmr-appserver.conf não é conffile"
for f in postinst prerm postrm; do
    [ -x "$tmp/ctl-servidor/$f" ] || fail "kmr-servidor sem $f"
    sh -n "$tmp/ctl-servidor/$f" || fail "kmr-servidor: $f com erro de sintaxe"
done
# lintian: no error (warnings are printed).
if command -v lintian >/dev/null; then
    lintian --tag-display-limit 0 "${debs[@]}" >"$tmp/lintian.log" 2>&1 || true
    grep -v '^running with root privileges' "$tmp/lintian.log" || true
    if grep -q '^E: ' "$tmp/lintian.log"; then fail "lintian: erros nos pacotes"; fi
else
    fail "lintian não está instalado (scripts/setup o instala)"
fi
grep -q '^User=kmr$' "$R/lib/systemd/system/kmr-appserver.service" || fail "o serviço não roda como kmr"
grep -q '/var/lib/kmr/' "$tmp/root/etc/kmr/kmr-appserver.conf" || fail "o banco não fica em /var/lib/kmr"
# Our libraries come from the unpacked root, never from the build folder.
for b in "$R/bin/kmr-host" "$R/bin/kmr-appserver" "$R/lib/$arch/kmr/libkmr02000.so"; do
    ldd "$b" | grep -E 'classdata|classlib|kmrnet|suite' | grep -vq "$tmp/root" && fail "$b usa bibliotecas fora da raiz"
    ldd "$b" | grep -q 'not found' && fail "$b: biblioteca não encontrada"
done
if ldd "$R/bin/kmr-appserver" | grep -qE 'Qt6(Widgets|Gui|DBus)'; then fail "o servidor liga bibliotecas gráficas"; fi

senha="senha-$RANDOM-$RANDOM"
KMR_DEMO_PASSWORD="$senha" "$R/bin/kmr-dbtool" --kind sqlite --db "$tmp/kmr.db" --demo --credentials "$tmp/cred.db" \
    >"$tmp/dbtool.log" 2>&1 || { cat "$tmp/dbtool.log"; fail "kmr-dbtool"; }
"$R/bin/kmr-appserver" --config "$tmp/root/etc/kmr/kmr-appserver.conf" --port 0 --db-path "$tmp/kmr.db" \
    --credentials "$tmp/cred.db" --server-date 2025-03-14 >"$tmp/srv.log" 2>&1 &
srv=$!
port=""
for _ in $(seq 1 100); do
    port=$(sed -n 's/.*ouvindo em 127\.0\.0\.1:\([0-9]*\).*/\1/p' "$tmp/srv.log")
    [ -n "$port" ] && break
    kill -0 "$srv" 2>/dev/null || { cat "$tmp/srv.log"; fail "o servidor instalado não iniciou"; }
    sleep 0.1
done
[ -n "$port" ] || { cat "$tmp/srv.log"; fail "o servidor instalado não anunciou a porta"; }

printf '[server]\nhost = 127.0.0.1\nport = %s\n\n[database]\nkind = SQLite\nname = %s\n\n[session]\nbranch = 0001\n' \
    "$port" "$tmp/kmr.db" >"$tmp/kmr.ini"
rc=0
KMR_CONFIG="$tmp/kmr.ini" KMR_OPERADOR=ANA KMR_SENHA="$senha" KMR_ESTACAO="$tmp/estacao.ini" \
    QT_QPA_PLATFORM=offscreen timeout 60 "$R/bin/kmr-host" --abrir --captura "$tmp/tela.png" --captura-espera 2500 \
    >"$tmp/host.log" 2>&1 || rc=$?
[ "$rc" -eq 0 ] || { cat "$tmp/host.log"; fail "kmr-host instalado terminou com $rc"; }
grep -q "pacote carregado: $R/lib/$arch/kmr/libkmr02000.so" "$tmp/host.log" || { cat "$tmp/host.log"; fail "o pacote instalado não foi carregado"; }
[ -s "$tmp/tela.png" ] || fail "sem imagem da tela"
grep -q '^operador=ANA$' "$tmp/estacao.ini" || fail "a estação não lembrou o operador"
kill "$srv" 2>/dev/null && wait "$srv" 2>/dev/null || true
srv=""
echo "pacotes: ${debs[*]##*/}; servidor e estação desempacotados rodaram (porta $port)"

# ---- 2. the real installation, by the administrator's guide ----
if [ "$(id -u)" -ne 0 ]; then
    echo "instalação real não testada: precisa de root"
    exit 0
fi
# shellcheck source=guia.sh
. "$HERE/guia.sh"
