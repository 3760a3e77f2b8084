#!/bin/sh
# Makes the certificates the update tests serve and trust, in DIR:
#   ca.pem, ca.key                  a test CA
#   server.pem, server.key          leaf for DNS:localhost and IP:127.0.0.1, from ca.pem
#   other-ca.pem, other-ca.key      a second, unrelated CA
#   other-server.pem, other-server.key  leaf for localhost/127.0.0.1, from other-ca.pem
#   wrongname.pem, wrongname.key    leaf for DNS:wrong.example only, from ca.pem
# EC P-256 keys keep it fast. Running it again over a complete DIR does nothing.
# Usage: make_test_ca.sh DIR
set -eu

if [ $# -ne 1 ]; then
    echo "usage: $0 DIR" >&2
    exit 2
fi
dir=$1
mkdir -p "$dir"
cd "$dir"

done_marker=.complete
if [ -f "$done_marker" ]; then
    exit 0
fi

newkey() {
    openssl genpkey -algorithm EC -pkeyopt ec_paramgen_curve:P-256 -out "$1" 2>/dev/null
    chmod 600 "$1"
}

# make_ca NAME SUBJECT
make_ca() {
    newkey "$1.key"
    openssl req -new -x509 -key "$1.key" -out "$1.pem" -days 3650 -subj "$2" \
        -addext "basicConstraints=critical,CA:TRUE" \
        -addext "keyUsage=critical,keyCertSign,cRLSign" \
        -addext "subjectKeyIdentifier=hash" 2>/dev/null
}

# make_leaf NAME CA SUBJECT SAN
make_leaf() {
    newkey "$1.key"
    openssl req -new -key "$1.key" -out "$1.csr" -subj "$3" 2>/dev/null
    cat >"$1.ext" <<EOF
basicConstraints=critical,CA:FALSE
keyUsage=critical,digitalSignature
extendedKeyUsage=serverAuth
subjectAltName=$4
subjectKeyIdentifier=hash
authorityKeyIdentifier=keyid
EOF
    openssl x509 -req -in "$1.csr" -CA "$2.pem" -CAkey "$2.key" -set_serial "0x$(openssl rand -hex 8)" \
        -days 825 -extfile "$1.ext" -out "$1.pem" 2>/dev/null
    rm -f "$1.csr" "$1.ext"
}

make_ca ca "/CN=Q417 Test CA"
make_leaf server ca "/CN=localhost" "DNS:localhost,IP:127.0.0.1"
make_leaf wrongname ca "/CN=wrong.example" "DNS:wrong.example"
make_ca other-ca "/CN=Q417 Other Test CA"
make_leaf other-server other-ca "/CN=localhost" "DNS:localhost,IP:127.0.0.1"
touch "$done_marker"
