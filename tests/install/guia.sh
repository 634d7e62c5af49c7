# The real installation of tst_pacotes.sh (sourced by it, as root): the administrator's guide run
# block by block on this machine, checked as ordinary users, and everything removed again.
#
# Every ```sh block of docs/guia-do-administrador.md runs in its own bash (set -euo pipefail) as
# root, in the order of the guide, from the folder of the packages, with standard input giving
# the block the answers it asks for (a password). The guide's example names are replaced by this
# test's: the Linux user msilva, the machines kmr.empresa.com.br / kmr2.empresa.com.br / 10.0.0.5
# (this machine on loopback), srv-banco.empresa.local and its data folder (the test kit's Firebird
# server), the port 8211 (a free one), the example passwords (random ones), /root/kmr-tls.
GUIA=$SRC/docs/guia-do-administrador.md
LE=$BUILD/bin/le_referencia

# The machine has none of it: nothing to leave behind but what the test makes.
for p in kmr-comum kmr-estacao kmr-servidor; do
    if dpkg-query -W -f '${Status}\n' "$p" 2>/dev/null | grep -qv '^unknown\|not-installed'; then
        echo "instalação real não testada: $p já está nesta máquina"
        exit 0
    fi
done
for x in /etc/kmr /var/lib/kmr; do
    [ -e "$x" ] && { echo "instalação real não testada: $x já existe"; exit 0; }
done
[ -e /var/backups/kmr ] && { echo "instalação real não testada: /var/backups/kmr já existe"; exit 0; }
if getent passwd kmr >/dev/null || getent group kmr >/dev/null || getent group kmr-operadores >/dev/null; then
    echo "instalação real não testada: o usuário kmr ou o grupo kmr-operadores já existem"
    exit 0
fi
exec 9>/run/lock/kmr-tst-pacotes.lock
flock -w 600 9 || fail "outra instalação de teste não terminou"

snapshot() {
    getent passwd kmr || true
    getent group kmr kmr-operadores || true
    ls -la /etc/kmr /var/lib/kmr /usr/share/kmr 2>&1 || true
    find /etc/systemd /var/lib/systemd /usr/share/doc /lib/systemd /var/backups -name '*kmr*' 2>/dev/null | sort
    dpkg-query -W -f '${Package} ${Status}\n' 'kmr-*' 2>/dev/null || true
}
snapshot >"$tmp/antes"

op=kmrop$$
fora=kmrfora$$
mkdir -p "$tmp/home"
chmod 0711 "$tmp"
chmod 0755 "$tmp/home"
# The ordinary users run the build's reader from a copy they can reach, with the build's libraries
# beside it: the build folder itself may not be theirs to enter (a clone in a private folder).
mkdir -p "$tmp/le"
cp "$BUILD/bin/le_referencia" "$tmp/le/"
cp -L "$BUILD"/lib/*.so "$tmp/le/"
printf '#!/bin/sh\nLD_LIBRARY_PATH=%s exec %s "$@"\n' "$tmp/le" "$tmp/le/le_referencia" >"$tmp/le/le"
chmod -R a+rX "$tmp/le"
chmod a+x "$tmp/le/le"
LE=$tmp/le/le
useradd -m -d "$tmp/home/$op" -s /bin/sh "$op"
useradd -m -d "$tmp/home/$fora" -s /bin/sh "$fora"
export KMR_TESTE_SISTEMA=$tmp/sistema
mkdir -p "$KMR_TESTE_SISTEMA"
fbpid=""
cleanup_real() {
    set +e
    [ -n "$fbpid" ] && { eval "exec ${FB[1]}>&-"; wait "$fbpid"; } 2>/dev/null
    [ -f "$tmp/kmr.ini.guardado" ] && [ -d /etc/kmr ] && mv "$tmp/kmr.ini.guardado" /etc/kmr/kmr.ini
    PATH=$HERE/sistema:$PATH systemctl stop kmr-appserver >/dev/null 2>&1
    dpkg --purge kmr-servidor kmr-estacao kmr-comum >/dev/null 2>&1
    # Neither existed before the test (checked above): what the guide's commands made goes too.
    rm -rf /etc/kmr /var/lib/kmr /var/backups/kmr /etc/systemd/system/kmr-appserver.service.d
    getent passwd kmr >/dev/null && deluser --system kmr >/dev/null 2>&1
    getent group kmr >/dev/null && delgroup --system kmr >/dev/null 2>&1
    getent group kmr-operadores >/dev/null && delgroup --system kmr-operadores >/dev/null 2>&1
    userdel -r "$op" >/dev/null 2>&1
    userdel -r "$fora" >/dev/null 2>&1
}

free_port() { python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'; }
porta=$(free_port)
senha_op="senha-$RANDOM-$RANDOM"
senha_dono="dono$RANDOM$RANDOM"
senha_leitor="leitor$RANDOM$RANDOM"

# The guide's sh blocks, one file each, with the title of their section.
mkdir -p "$tmp/guia"
awk -v dir="$tmp/guia" '
    /^## / { section = substr($0, 4) }
    /^```sh$/ { n++; file = sprintf("%s/%03d.sh", dir, n); print section > (file ".secao"); inblock = 1; next }
    /^```/ && inblock { inblock = 0; close(file); next }
    inblock { print > file }
' "$GUIA"
ls "$tmp"/guia/*.sh >/dev/null 2>&1 || fail "o guia não tem blocos sh"

substitute() {
    sed -e "s|/home/msilva|$tmp/home/$op|g" -e "s|msilva|$op|g" \
        -e "s|/root/kmr-tls|$tmp/kmr-tls|g" \
        -e "s|kmr2\.empresa\.com\.br|127.0.0.2|g" -e "s|kmr\.empresa\.com\.br|localhost|g" -e "s|10\.0\.0\.5|127.0.0.1|g" \
        -e "s|srv-banco\.empresa\.local|${FB_HOST:-srv-banco.empresa.local}|g" \
        -e "s|/var/lib/firebird/3.0/data/|${FB_DIR:-/var/lib/firebird/3.0/data}/|g" \
        -e "s|senha-do-sysdba|${ISC_PASSWORD:-senha-do-sysdba}|g" \
        -e "s|senha-do-dono|$senha_dono|g" -e "s|senha-do-leitor|$senha_leitor|g" \
        -e "s|8211|$porta|g"
}

# Runs the blocks of section $1 in order; after_block gets each block's text.
ran_blocks=0
run_section() {
    local f ok=0
    for f in "$tmp"/guia/*.sh; do
        [ "$(cat "$f.secao")" = "$1" ] || continue
        ok=1
        substitute <"$f" >"$f.teste"
        echo "== guia: $1 ($(basename "$f"))"
        printf '%s\n' "$senha_op" "$senha_op" >"$tmp/respostas"
        (cd "$tmp/pkgs" && PATH=$HERE/sistema:$PATH APT_CONFIG=$tmp/apt.conf \
            bash -euo pipefail "$f.teste" <"$tmp/respostas") >"$f.log" 2>&1 \
            || { cat "$f.teste" "$f.log"; fail "o bloco $(basename "$f") do guia ($1) falhou"; }
        cat "$f.log"
        after_block "$(cat "$f")"
        ran_blocks=$((ran_blocks + 1))
    done
    [ "$ok" = 1 ] || fail "o guia não tem a seção '$1'"
}
after_block() {
    # The installed settings name port 8211; this test's server listens on a free one.
    if grep -q 'apt-get install' <<<"$1"; then
        sed -i "s/8211/$porta/" /etc/kmr/kmr-appserver.conf /etc/kmr/kmr.ini
    fi
}
printf 'DPkg::Lock::Timeout "300";\n' >"$tmp/apt.conf"
chmod 0755 "$tmp/pkgs"

# What an ordinary user's workstation reads: "configuração: FILE" and "filiais: N" or "erro: ...".
as_user() { local u=$1; shift; runuser -u "$u" -- env -i PATH=/usr/bin:/bin HOME="$tmp/home/$u" LANG=C.UTF-8 "$@" 2>&1 || true; }
expect() { # what, output, text expected in it
    grep -qF -- "$3" <<<"$2" || fail "$1: esperado '$3', veio: $2"
}
mode_of() { stat -c '%U:%G %a' "$1"; }
arch=$(dpkg-architecture -qDEB_HOST_MULTIARCH 2>/dev/null || gcc -dumpmachine)
# The operator logs in as the desktop entry starts kmr-host (no option but the unattended log-in
# and the picture that ends the run), the installed module package opens and the workstation
# remembers the operator.
login_check() { # what, extra environment assignments...
    local what=$1 out
    shift
    rm -rf "$tmp/home/$op/.config/kmr-host"
    out=$(as_user "$op" env "$@" QT_QPA_PLATFORM=offscreen KMR_OPERADOR=ANA KMR_SENHA="$senha_op" \
          timeout 60 kmr-host --abrir --captura "$tmp/home/$op/tela.png" --captura-espera 2500)
    expect "$what" "$out" "pacote carregado: /usr/lib/$arch/kmr/libkmr02000.so"
    [ -s "$tmp/home/$op/tela.png" ] || fail "$what: sem imagem da tela"
    grep -rqs '^operador=ANA$' "$tmp/home/$op/.config/kmr-host" || { echo "$out"; fail "$what: a estação não lembrou o operador"; }
}

# ---- one machine ----
run_section "Uma máquina só (SQLite)"

[ "$(mode_of /var/lib/kmr)" = "kmr:kmr-operadores 2750" ] || fail "/var/lib/kmr: $(mode_of /var/lib/kmr)"
[ "$(mode_of /var/lib/kmr/kmr.db)" = "kmr:kmr-operadores 640" ] || fail "kmr.db: $(mode_of /var/lib/kmr/kmr.db)"
for p in kmr-comum kmr-estacao kmr-servidor; do
    [ -s "/usr/share/doc/$p/copyright" ] && [ -s "/usr/share/doc/$p/changelog.gz" ] || fail "/usr/share/doc/$p incompleto"
done
dpkg-query -W -f '${Conffiles}\n' kmr-estacao | grep -q ' /etc/kmr/kmr.ini ' || fail "/etc/kmr/kmr.ini não é conffile instalado"
dpkg-query -W -f '${Conffiles}\n' kmr-servidor | grep -q ' /etc/kmr/kmr-appserver.conf ' || fail "kmr-appserver.conf não é conffile instalado"
[ -L /etc/systemd/system/multi-user.target.wants/kmr-appserver.service ] || fail "o serviço não foi habilitado"
PATH=$HERE/sistema:$PATH systemctl is-active kmr-appserver >/dev/null || fail "o serviço não está rodando"
for _ in $(seq 1 50); do [ -e /var/lib/kmr/kmr.db-wal ] && break; sleep 0.1; done
[ "$(mode_of /var/lib/kmr/kmr.db-wal)" = "kmr:kmr-operadores 640" ] || fail "kmr.db-wal: $(mode_of /var/lib/kmr/kmr.db-wal)"
[ "$(stat -c '%U %a' /var/lib/kmr/credenciais.db)" = "kmr 600" ] || fail "credenciais.db: $(mode_of /var/lib/kmr/credenciais.db)"

# The operator (in the group, with a file of his own) reads; the other user is refused, saying so.
out=$(as_user "$op" "$LE")
expect "operador do grupo" "$out" "configuração: $tmp/home/$op/.config/kmr/kmr.ini"
expect "operador do grupo" "$out" "filiais: "
out=$(as_user "$fora" "$LE")
expect "usuário fora do grupo" "$out" "configuração: /etc/kmr/kmr.ini"
expect "usuário fora do grupo" "$out" "erro: Banco de dados SQLite '/var/lib/kmr/kmr.db': sem permissão de leitura em '/var/lib/kmr' (dono kmr, grupo kmr-operadores, modo 2750)."
# KMR_CONFIG comes first; a file that is not there says it is missing.
printf '[database]\nkind = SQLite\nname = /var/lib/kmr/outro.db\n' >"$tmp/outro.ini"
chmod 0644 "$tmp/outro.ini"
out=$(as_user "$op" env KMR_CONFIG="$tmp/outro.ini" "$LE")
expect "KMR_CONFIG" "$out" "configuração: $tmp/outro.ini"
expect "banco que falta" "$out" "erro: Banco de dados SQLite não encontrado: '/var/lib/kmr/outro.db'."
# Without a file of the user's nor the machine's, the one beside the program.
mkdir -p "$tmp/prog"
cp "$tmp/le/le_referencia" "$tmp/prog/"
printf '[database]\nkind = SQLite\nname = /var/lib/kmr/kmr.db\n' >"$tmp/prog/kmr.ini"
chmod -R a+rX "$tmp/prog"
mv /etc/kmr/kmr.ini "$tmp/kmr.ini.guardado"
out=$(as_user "$fora" env LD_LIBRARY_PATH="$tmp/le" "$tmp/prog/le_referencia")
mv "$tmp/kmr.ini.guardado" /etc/kmr/kmr.ini
expect "ao lado do programa" "$out" "configuração: $tmp/prog/kmr.ini"
# The installed workstation, as the desktop entry starts it, finds the machine's settings.
out=$(as_user "$fora" env QT_QPA_PLATFORM=offscreen timeout 60 kmr-host --captura "$tmp/home/$fora/x.png" --captura-espera 300)
expect "kmr-host instalado" "$out" "kmr-host: configuração /etc/kmr/kmr.ini; servidor 127.0.0.1:$porta"
# With the server stopped the operator is told so (its write-ahead files are gone).
PATH=$HERE/sistema:$PATH systemctl stop kmr-appserver
out=$(as_user "$op" "$LE")
expect "servidor parado" "$out" "sem o arquivo '/var/lib/kmr/kmr.db-wal', que o servidor de aplicação cria ao abrir o banco"
PATH=$HERE/sistema:$PATH systemctl start kmr-appserver

# Reference data and passwords; the operator logs in from the workstation of this machine.
run_section "Dados de referência"
out=$(as_user "$op" "$LE")
expect "dados importados" "$out" "filiais: "
grep -q "filiais: 0$" <<<"$out" && fail "a importação não gravou filiais"
run_section "Operadores e senhas"
login_check "login na máquina só"
# A mistake in a file is reported by file, line and column, and nothing is written.
mkdir -p "$tmp/ruim"
printf 'CDFILIAL;NMFILIAL;CDEMPRESA\n0009;Filial Nova;01\n0010;Outra;ZZ\n' >"$tmp/ruim/filiais.csv"
chmod -R a+rX "$tmp/ruim"
out=$(runuser -u kmr -- kmr-dbtool --config /etc/kmr/kmr-appserver.conf --import "$tmp/ruim" 2>&1 || true)
expect "importação com erro" "$out" "filiais.csv:3: CDEMPRESA"
grep -q "0009" <(as_user "$op" sh -c "sqlite3 -readonly /var/lib/kmr/kmr.db 'SELECT CDFILIAL FROM FILIAL'" 2>/dev/null) \
    && fail "a importação com erro gravou a linha boa"
# A password for an operator the database does not have is refused.
out=$(echo "x" | runuser -u kmr -- kmr-appserver --config /etc/kmr/kmr-appserver.conf --set-password NINGUEM 2>&1 || true)
expect "senha de operador sem cadastro" "$out" "NINGUEM"
PATH=$HERE/sistema:$PATH systemctl is-active kmr-appserver >/dev/null || fail "o serviço parou"

# Backup while serving, restore, and the operators still read it; upgrade.
run_section "Cópia de segurança e restauração"
out=$(as_user "$op" "$LE")
expect "depois da restauração" "$out" "filiais: "
grep -q "filiais: 0$" <<<"$out" && fail "a restauração perdeu as filiais"
login_check "login depois da restauração"
run_section "Atualização"
expect "versão do esquema" "$(cat "$tmp"/guia/*.log)" "versão"
login_check "login depois da atualização"

# ---- a network: the kit's Firebird server, TLS ----
coproc FB { "$BUILD/bin/servidor_firebird"; }
fbpid=$FB_PID
read -r FB_LINE <&"${FB[0]}" || fail "o servidor Firebird do teste não iniciou"
case "$FB_LINE" in
    FB_INDISPONIVEL=*) fail "Firebird: $FB_LINE" ;;
esac
eval "$FB_LINE"
# Another workstation: the operator's own SQLite settings are not there.
rm -f "$tmp/home/$op/.config/kmr/kmr.ini"
run_section "Uma rede (servidor Firebird, TLS, dois servidores de aplicação)"
log=$KMR_TESTE_SISTEMA/kmr-appserver.log
for _ in $(seq 1 100); do grep -q "ouvindo em 127.0.0.1:$porta" <(tail -n 5 "$log") && break; sleep 0.1; done
tail -n 5 "$log" | grep -q "ouvindo em 127.0.0.1:$porta" || { cat "$log"; fail "o servidor da rede não iniciou"; }
grep -q "tls: every connection is TLS" "$log" || fail "o servidor da rede não está com TLS"
echo | openssl s_client -connect "127.0.0.1:$porta" -servername localhost -CAfile /etc/kmr/ca.crt -verify_return_error \
    >"$tmp/s_client.log" 2>&1 || { cat "$tmp/s_client.log"; fail "o certificado do servidor não confere com a autoridade"; }
# The workstation reads the reference data as the read-only user; that user cannot write.
out=$(as_user "$op" sh -c ". $tmp/home/$op/.config/environment.d/kmr.conf; export KMR_DB_PASSWORD; $LE")
expect "estação da rede" "$out" "configuração: /etc/kmr/kmr.ini"
expect "estação da rede" "$out" "filiais: "
out=$(printf "INSERT INTO EMPRESA (CDEMPRESA, NMEMPRESA) VALUES ('99', 'X');\n" | ISC_USER=KMR_LEITOR ISC_PASSWORD=$senha_leitor \
      isql-fb -q -role KMR_LEITURA "$FB_HOST:$FB_DIR/kmr.fdb" 2>&1 || true)
expect "escrita do leitor" "$out" "no permission"

login_check "login na rede, com TLS" KMR_DB_PASSWORD="$senha_leitor"

# ---- logs, removal ----
run_section "Registros"
expect "registros" "$(cat "$tmp"/guia/*.log)" "kmr-appserver ouvindo em"
server_pid=$(cat "$KMR_TESTE_SISTEMA/kmr-appserver.pid")
removal=$(grep -l 'apt-get remove' "$tmp"/guia/*.sh | head -n 1)
purge=$(grep -l 'apt-get purge' "$tmp"/guia/*.sh | head -n 1)
[ -n "$removal" ] && [ -n "$purge" ] || fail "o guia não diz como remover"
# The removal section, its first block (remove) and then the rest (purge).
mv "$purge" "$tmp/purge.sh"
run_section "Remoção"
# (a process that ended but is not reaped yet, a zombie, no longer runs)
alive() { [ -r "/proc/$1/status" ] && ! grep -q '^State:[[:space:]]*Z' "/proc/$1/status"; }
alive "$server_pid" && fail "a remoção deixou o servidor rodando"
[ -e /etc/systemd/system/multi-user.target.wants/kmr-appserver.service ] && fail "a remoção não desabilitou o serviço"
[ -e /var/lib/kmr/kmr.db ] || fail "a remoção (sem purge) apagou o banco"
[ -e /etc/kmr/kmr-appserver.conf ] || fail "a remoção (sem purge) apagou as configurações"
# Installed again after a remove: the database and the settings stay, the service is enabled again,
# and a state folder as the first release left it (kmr:kmr 0750, the database owner-only) is
# opened to the operators' group.
sum=$(sha256sum /var/lib/kmr/kmr.db)
chown -R kmr:kmr /var/lib/kmr
chmod 0750 /var/lib/kmr
chmod 0600 /var/lib/kmr/kmr.db
dpkg -i "$tmp"/pkgs/kmr-*.deb >"$tmp/reinstala.log" 2>&1 || { cat "$tmp/reinstala.log"; fail "reinstalação"; }
[ "$(sha256sum /var/lib/kmr/kmr.db)" = "$sum" ] || fail "a reinstalação mexeu no banco"
[ "$(mode_of /var/lib/kmr)" = "kmr:kmr-operadores 2750" ] || fail "reinstalação: /var/lib/kmr $(mode_of /var/lib/kmr)"
[ "$(mode_of /var/lib/kmr/kmr.db)" = "kmr:kmr-operadores 640" ] || fail "reinstalação: kmr.db $(mode_of /var/lib/kmr/kmr.db)"
[ -L /etc/systemd/system/multi-user.target.wants/kmr-appserver.service ] || fail "a reinstalação não habilitou o serviço"
grep -q '^kind = firebird$' /etc/kmr/kmr-appserver.conf || fail "a reinstalação trocou as configurações do administrador"
[ "$(stat -c '%U %a' /var/lib/kmr/credenciais.db)" = "kmr 600" ] || fail "credenciais.db: $(mode_of /var/lib/kmr/credenciais.db)"
mv "$tmp/purge.sh" "$purge"
rm -f "$removal"
run_section "Remoção"
[ -e /var/lib/kmr ] && fail "o purge deixou /var/lib/kmr"
[ -e /etc/kmr ] && fail "o purge deixou /etc/kmr"
getent passwd kmr >/dev/null && fail "o usuário kmr ficou"
getent group kmr-operadores >/dev/null && fail "o grupo kmr-operadores ficou"
snapshot >"$tmp/depois"
diff -u "$tmp/antes" "$tmp/depois" || fail "a máquina não ficou como estava"
echo "instalação real: $ran_blocks blocos do guia rodaram; removida e expurgada"
