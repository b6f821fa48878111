#!/usr/bin/env bash
# Writes code-cipher.tsv: for each key text and code, the code zero-padded to whole 16-byte blocks
# and enciphered by the openssl command line under the key text's last 16 bytes, as hexadecimal
# and as Base64. Run from this folder: ./make-code-cipher.sh > code-cipher.tsv
set -euo pipefail

row() {
    local key_text=$1 code=$2
    local key padded
    key=$(printf '%s' "${key_text: -16}" | xxd -p)
    padded=$(( (${#code} + 15) / 16 * 16 ))
    cipher() { { printf '%s' "$code"; head -c $((padded - ${#code})) /dev/zero; } |
        openssl enc -aes-128-ecb -nopad -K "$key"; }
    printf '%s\t%s\t%s\t%s\n' "$key_text" "$code" "$(cipher | xxd -p -c 256)" \
        "$(cipher | openssl base64 -A)"
}

printf '# key text\tcode\tciphertext (hex)\tciphertext (Base64)\n'
spool_time="Tue, 05 Mar 2024 14:07:09 +0900"  # a 31-character spool time
row "$spool_time" "123"
row "$spool_time" "0123456789ABCDEF"
row "$spool_time" "0123456789ABCDEFG"
row "$spool_time" "0123456789ABCDEFGHIJKLMNOPQRSTUV"
row "0123456789abcdef" "PROJECT-7"                   # a key text of exactly 16 bytes
