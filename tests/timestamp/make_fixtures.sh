#!/bin/sh
# Makes a throwaway time-stamp authority and its replies for the token tests, in the folder given:
# a root, a TSA certificate with the time-stamping usage and one without, a second root the tokens
# do not chain to, and replies (SHA-256 with ESSCertIDv2 and with ESSCertID, SM3) for fixture.bin.
# Made at test time so that no key or certificate that expires lives in the repository.
set -eu
out=$1
rm -rf "$out"
mkdir -p "$out"
cd "$out"

key() { openssl genpkey -algorithm EC -pkeyopt ec_paramgen_curve:P-256 -out "$1" 2>/dev/null; }

cat > ext.cnf <<'CNF'
[root]
basicConstraints = critical, CA:TRUE
keyUsage = critical, keyCertSign, cRLSign
subjectKeyIdentifier = hash
[tsa]
basicConstraints = CA:FALSE
keyUsage = critical, digitalSignature
extendedKeyUsage = critical, timeStamping
[plain]
basicConstraints = CA:FALSE
keyUsage = critical, digitalSignature
CNF

for root in root other_root; do
    key $root.key
    openssl req -x509 -new -key $root.key -out $root.pem -days 3650 -subj "/CN=Parvola test $root" \
        -config ext.cnf -extensions root
done
key tsa.key
# The TSA's name is beyond ASCII so that the name's text is read as UTF-8.
openssl req -new -key tsa.key -out tsa.csr -utf8 -subj "/O=Parvola 測試/CN=Parvola test TSA" \
    -config ext.cnf
openssl x509 -req -in tsa.csr -CA root.pem -CAkey root.key -set_serial 2 -days 3650 \
    -extfile ext.cnf -extensions tsa -out tsa.pem 2>/dev/null
openssl x509 -req -in tsa.csr -CA root.pem -CAkey root.key -set_serial 3 -days 3650 \
    -extfile ext.cnf -extensions plain -out plain.pem 2>/dev/null

cat > ts.cnf <<'CNF'
[tsa]
default_tsa = v2
[v2]
serial = ./serial
crypto_device = builtin
signer_cert = ./tsa.pem
certs = ./root.pem
signer_key = ./tsa.key
signer_digest = sha256
default_policy = 1.2.3.4.1
digests = sha256, sm3, sha384, sha1
accuracy = secs:1
ordering = yes
tsa_name = yes
ess_cert_id_chain = no
ess_cert_id_alg = sha256
[v1]
serial = ./serial
crypto_device = builtin
signer_cert = ./tsa.pem
signer_key = ./tsa.key
signer_digest = sha256
default_policy = 1.2.3.4.2
digests = sha256
tsa_name = no
ess_cert_id_alg = sha1
# Replies to the requests the tests write, with a serial file of their own.
[roundtrip]
serial = ./serial_roundtrip
crypto_device = builtin
signer_cert = ./tsa.pem
certs = ./root.pem
signer_key = ./tsa.key
signer_digest = sha256
default_policy = 1.2.3.4.3
digests = sha256, sm3
ess_cert_id_alg = sha256
CNF
printf '01\n' > serial_roundtrip

printf 'Parvola fixture: the bytes a token vouches for.\n' > fixture.bin
sha256sum fixture.bin | cut -c1-64 > fixture.sha256
printf 'Parvola fixture: some other bytes.\n' > other.bin

# reply NAME SERIAL SECTION DIGEST FILE [QUERY OPTION]; openssl ts adds one to the serial file
# before it uses it.
reply() {
    printf '%X\n' $((0x$2 - 1)) > serial
    openssl ts -query -data "$5" "-$4" ${6:--cert} -out "$1.tsq" 2>/dev/null
    openssl ts -reply -config ts.cnf -section "$3" -queryfile "$1.tsq" -out "$1.tsr" 2>/dev/null
    openssl ts -reply -in "$1.tsr" -token_out -out "$1.tst" 2>/dev/null
}
reply good 2A v2 sha256 fixture.bin
reply good_v1 2B v1 sha256 fixture.bin
reply sm3 2C v2 sm3 fixture.bin
reply sha384 2D v2 sha384 fixture.bin
reply other 2E v2 sha256 other.bin
# Without certReq the TSA leaves its certificate out.
reply no_cert 2F v2 sha256 fixture.bin -no_nonce
# SHA-512 is not among the TSA's digests: a reply with a rejection and no token.
printf '30\n' > serial
openssl ts -query -data fixture.bin -sha512 -cert -out rejected.tsq 2>/dev/null
openssl ts -reply -config ts.cnf -queryfile rejected.tsq -out rejected.tsr 2>/dev/null

# openssl ts refuses a signer without the time-stamping usage, so that token is signed by hand:
# the good token's TSTInfo, signed by the same key under a certificate without the usage.
openssl cms -verify -noverify -binary -inform DER -in good.tst -out tstinfo.der 2>/dev/null
openssl cms -sign -binary -nodetach -cades -nosmimecap -md sha256 -outform DER \
    -econtent_type 1.2.840.113549.1.9.16.1.4 -in tstinfo.der -signer plain.pem -inkey tsa.key \
    -certfile root.pem -out no_usage.tst
# The same TSTInfo signed under the good certificate, so the hand route itself is shown sound.
openssl cms -sign -binary -nodetach -cades -nosmimecap -md sha256 -outform DER \
    -econtent_type 1.2.840.113549.1.9.16.1.4 -in tstinfo.der -signer tsa.pem -inkey tsa.key \
    -out by_hand.tst
# Signed without the signing-certificate attribute: nothing binds the certificate to the signature.
openssl cms -sign -binary -nodetach -nosmimecap -md sha256 -outform DER \
    -econtent_type 1.2.840.113549.1.9.16.1.4 -in tstinfo.der -signer tsa.pem -inkey tsa.key \
    -out unbound.tst
