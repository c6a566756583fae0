#!/usr/bin/env bash
# Lays out a demo base folder for hearthd in which every function is on, and
# prints the tour: every address and login.
#
#   scripts/demo-layout.sh DIR PORT HEARTHD
#
#   HTTPS on $DEMO_TLS_PORT (default 8443), FTP on $DEMO_FTP_PORT (default 2121).
#
#   DIR/_spfiles/         the installation files of dist/spfiles (hearthd
#                         moves them into DIR/spfiles/ when it starts)
#   DIR/conf/server.ini   Port PORT, RootDir DIR/public/ and the switches of
#                         every function (search, file list, chat, the
#                         configuration page, ModernPages, Utf8Names, PASV,
#                         HTTPS with the pair below); a kept file only gets
#                         the keys it lacks
#   DIR/conf/demo-cert.pem, DIR/conf/demo-key.pem
#                         a self-signed certificate for 127.0.0.1 and
#                         localhost and its key, made once with openssl
#   DIR/conf/serverf.ini  FTP on the FTP port with DIR/public/ as its root,
#                         the extensions of today's clients (FtpExtensions)
#                         and explicit FTPS (AUTH TLS) with the same pair
#   DIR/conf/forgeauth.txt  the FTP login guest / demo (read only)
#   DIR/public/           sample files and folders; laid out only once, so
#                         changes made there (uploads, deletions) stay
#   DIR/public/アップロード/  a folder where anyone may upload
#
# The administrator's password is new at every run: random, printed once
# here, and stored only as its argon2id hash (HEARTHD --hash-password). A
# hand-written AdminPassword that is no hash is kept.
#
# Running it again changes nothing else but the installation files: one that
# differs from dist/spfiles (an older version) is replaced by the current one.
set -euo pipefail
# Byte semantics for the escaping below and for file names.
export LC_ALL=C

if [ $# -ne 3 ]; then
  echo "usage: $0 DIR PORT HEARTHD" >&2
  exit 2
fi
case $2 in
  '' | *[!0-9]*) echo "$0: PORT must be a number" >&2; exit 2 ;;
esac
if [ "$2" -lt 1 ] || [ "$2" -gt 65535 ]; then
  echo "$0: PORT must lie between 1 and 65535" >&2
  exit 2
fi

ftp_port=${DEMO_FTP_PORT:-2121}
case $ftp_port in
  '' | *[!0-9]*) echo "$0: DEMO_FTP_PORT must be a number" >&2; exit 2 ;;
esac
tls_port=${DEMO_TLS_PORT:-8443}
case $tls_port in
  '' | *[!0-9]*) echo "$0: DEMO_TLS_PORT must be a number" >&2; exit 2 ;;
esac

src=$(cd "$(dirname "$0")/.." && pwd)
mkdir -p "$1"
dir=$(cd "$1" && pwd)
port=$2
hearthd=$3

# --- installation files --------------------------------------------------------

mkdir -p "$dir/_spfiles"
for f in "$src"/dist/spfiles/*; do
  [ -f "$f" ] || continue
  name=${f##*/}
  if [ -f "$dir/spfiles/$name" ]; then
    cmp -s "$f" "$dir/spfiles/$name" && continue
    # hearthd never replaces a file in spfiles/ from the drop folder, so the
    # outdated copy goes first.
    rm -f "$dir/spfiles/$name"
  fi
  cp "$f" "$dir/_spfiles/$name"
done

# --- settings ------------------------------------------------------------------

# A settings value with TAB, CR, LF and backslash escaped as the file wants.
escape_value() {
  local v=$1 out='' c i
  for ((i = 0; i < ${#v}; i++)); do
    c=${v:i:1}
    case $c in
      \\) out+="\\\\" ;;
      $'\t') out+='\t' ;;
      $'\r') out+='\r' ;;
      $'\n') out+='\l' ;;
      *) out+=$c ;;
    esac
  done
  printf '%s' "$out"
}

setting() {
  printf '%s\t%s\r\n' "$1" "$(escape_value "$2")"
}

# The value of KEY in settings file FILE as it is written, empty when the
# key is missing.
setting_of() {
  sed -n "s/^$2\t\([^\r]*\)\r\{0,1\}\$/\1/p" "$1" | head -n 1
}

# Appends KEY VALUE to FILE unless FILE sets KEY already.
ensure_setting() {
  grep -q "^$2"$'\t' "$1" 2>/dev/null || setting "$2" "$3" >> "$1"
}

# The argon2id hash of the password on standard input, as hearthd stores it.
hash_password() {
  "$hearthd" --hash-password
}

mkdir -p "$dir/conf"

# The demo's certificate, for 127.0.0.1 and localhost, valid for a year;
# made once (a pair put there by hand stays).
if [ ! -e "$dir/conf/demo-cert.pem" ] || [ ! -e "$dir/conf/demo-key.pem" ]; then
  openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -days 365 \
    -subj "/CN=hearth demo" -addext "subjectAltName=IP:127.0.0.1,DNS:localhost" \
    -keyout "$dir/conf/demo-key.pem.new" -out "$dir/conf/demo-cert.pem.new" 2>/dev/null
  chmod 600 "$dir/conf/demo-key.pem.new"
  mv "$dir/conf/demo-key.pem.new" "$dir/conf/demo-key.pem"
  mv "$dir/conf/demo-cert.pem.new" "$dir/conf/demo-cert.pem"
fi

ini="$dir/conf/server.ini"
if [ ! -e "$ini" ]; then
  {
    setting Port "$port"
    setting RootDir "$dir/public/"
  } > "$ini.new"
  mv "$ini.new" "$ini"
else
  kept=$(setting_of "$ini" Port)
  if [ "$kept" != "$port" ]; then
    echo "$0: $ini is kept; it sets Port ${kept:-80}, not $port" >&2
  fi
fi
# Every function on. A key the file has already keeps its value.
ensure_setting "$ini" UseFuncFind 1
ensure_setting "$ini" UseFuncFilelist 1
ensure_setting "$ini" UseChat 1
ensure_setting "$ini" UseRemoteConfig 1
# The file list's URLs start with this address; localhost may name ::1.
ensure_setting "$ini" ServerIPAddress 127.0.0.1
# Pages for phones, reasons for refusals, the drop area for uploads.
ensure_setting "$ini" ModernPages 1
# Links and FTP names in UTF-8, so download tools save names as shown.
ensure_setting "$ini" Utf8Names 1
# FTP clients of today ask for passive transfers.
ensure_setting "$ini" UsePassive 1
# HTTPS beside the plain port, with the demo's certificate; a kept file that
# names a TlsPort keeps its own.
if ! grep -q '^TlsPort'$'\t' "$ini"; then
  setting TlsPort "$tls_port" >> "$ini"
  ensure_setting "$ini" TlsCertFile conf/demo-cert.pem
  ensure_setting "$ini" TlsKeyFile conf/demo-key.pem
fi
# Left off: ListenIPv6 (where a machine has no IPv6 the start would fail)
# and TrustedProxy (no proxy stands in front of the demo). Settings of
# functions still to come go here, each with its demo value.

# The administrator: a new random password at every run, stored as its
# hash; a hand-written password (no hash) stays as it is.
admin_password=''
stored=$(setting_of "$ini" AdminPassword)
if [ -z "$stored" ] || [ "${stored#\$argon2id\$}" != "$stored" ]; then
  admin_password=$(head -c 64 /dev/urandom | base64 -w 0 | tr -dc 'A-HJ-NP-Za-km-z2-9' | cut -c 1-12)
  hash=$(printf '%s\n' "$admin_password" | hash_password)
  case $hash in
    '$argon2id$'*) ;;
    *) echo "$0: no hash of the administrator password could be made" >&2; exit 1 ;;
  esac
  { grep -v '^AdminPassword'$'\t' "$ini" || true; setting AdminPassword "$hash"; } > "$ini.new"
  mv "$ini.new" "$ini"
fi

# FTP: the public folder as its root, the guest login read only; the
# administrator logs in with the password above.
fini="$dir/conf/serverf.ini"
if [ ! -s "$fini" ]; then
  {
    setting Use 1
    setting Port "$ftp_port"
    setting RootDir "$dir/public/"
  } > "$fini.new"
  mv "$fini.new" "$fini"
fi
# Explicit FTPS (AUTH TLS) for the clients that ask; plain FTP stays.
ensure_setting "$fini" FtpTls 1
# What today's clients ask for first: FEAT, UTF-8 names, MLSD, EPSV.
ensure_setting "$fini" FtpExtensions 1
[ -e "$dir/conf/forgeauth.txt" ] || printf 'guest\tdemo\t@r\r\n' > "$dir/conf/forgeauth.txt"

# --- the tour ------------------------------------------------------------------

print_tour() {
  local http_port ftp_port_kept tls_port_kept web ftp
  http_port=$(setting_of "$ini" Port)
  ftp_port_kept=$(setting_of "$fini" Port)
  tls_port_kept=$(setting_of "$ini" TlsPort)
  web="http://127.0.0.1:${http_port:-80}"
  ftp="ftp://127.0.0.1:${ftp_port_kept:-21}"
  echo "hearth demo in $dir (Ctrl-C stops)"
  echo "  folders        $web/"
  if [ "${tls_port_kept:-0}" != 0 ]; then
    echo "  https          https://127.0.0.1:$tls_port_kept/   the demo's own certificate: conf/demo-cert.pem"
  fi
  echo "  upload         $web/アップロード/   anyone may upload; drop files on the page"
  echo "  members only   $web/会員/   user guest, password demo"
  echo "  chat board     $web/雑談.hearthchat"
  echo "  search         $web/?func=findform"
  echo "  file list      $web/?func=filelist   then: wget -i filelist.txt"
  if [ -n "$admin_password" ]; then
    echo "  settings       $web/?func=config   user admin, password $admin_password"
  else
    echo "  settings       $web/?func=config   user admin, your password of conf/server.ini"
  fi
  echo "  ftp            $ftp/   user guest, password demo (read only); admin as above; AUTH TLS too"
}

# --- the public folder ---------------------------------------------------------

# The folder where anyone may upload; added to a kept public folder too.
upload_folder() {
  mkdir -p "$1/アップロード"
  [ -e "$1/アップロード/hearthauth.txt" ] || printf '*\t*\t@ru\r\n' > "$1/アップロード/hearthauth.txt"
}

if [ -e "$dir/public" ]; then
  upload_folder "$dir/public"
  print_tour
  exit 0
fi

# Built beside its place and moved in whole, so that an interrupted run leaves
# no half folder that a later run would take as done.
pub="$dir/public.new"
rm -rf "$pub"
mkdir -p "$pub"

# Text files are Shift_JIS with CR LF line ends; the script holds them as UTF-8.
sjis_text() {
  sed 's/$/\r/' | iconv -f UTF-8 -t CP932 > "$1"
}

sjis_text "$pub/はじめに.txt" <<'EOF'
hearth のデモ用公開フォルダへようこそ。

このフォルダの中身はブラウザ・curl・wget などで自由に閲覧、ダウンロードできます。
  写真/          小さな画像ファイル
  音楽/          短い音声ファイル
  ソフト/        説明書と 1 MiB のデータファイル(ダウンロードの再開を試せます)
  ホームページ/  index.html があるフォルダ(一覧ではなくそのページが表示されます)
  会員/          hearthauth.txt で守られたフォルダ
                 ユーザー名 guest、パスワード demo で入れます
  アップロード/  だれでもファイルをアップロードできるフォルダ
                 ページにファイルをドロップすると、いくつでも一度に送れます
  雑談           一行掲示板
  Debian.url     インターネットショートカット

一覧の「名前順」「日付順」「種類順」で並べ替えができます。
EOF

sjis_text "$pub/予定表.txt" <<'EOF'
予定表
  4月 1日(月) 新年度の準備
  4月 8日(月) 写真の整理
  4月15日(月) 音楽フォルダの更新
  5月 3日(金) 連休(サーバーは動いたまま)
EOF

printf '[InternetShortcut]\r\nURL=https://www.debian.org/\r\n' > "$pub/Debian.url"

# An empty one-line chat board.
: > "$pub/雑談.hearthchat"

mkdir -p "$pub/写真/旅行"
base64 -d > "$pub/写真/夕焼け.png" <<'EOF'
iVBORw0KGgoAAAANSUhEUgAAAEAAAAAoCAIAAADBrGu+AAABQElEQVR42u3PbSvDYRTH8d/LYe7v784rIcIYY85sjD9jjDWRVyVJkiRpaUmStCRJkic82BNltXNFZ5266vP0+l3ni8/9QdPwsTdkGt53h03D286IaXjNj5qGl9yYaXjeDpuGp+yEaShtRkzDY2bKNDysR03DfXrGNNytxkzDbTBnGm6W46ahmJqvla9i8JvrCK4Xk/oqnv6TfAqF5IKyqteXCddwlUgpEwYI13AZX9IkvL5MMogLDjQ5BUgGcR5b0eQUIBnE2Wxak1OAZBCn0TVNTgGSQZxMZzQ5BUgGcRzZ0OQUIBnE0WRWmfB64RoOw1vKhAHCNRyM5/RVvV4+hTriBuJm4jbiTuIe4n7ieuJG4hbiduIu4l7iAeIQcRNxK3EHcTdxH/Ef31Y83fXfWgb8y1sf4AN8gA/wAT7AdMA3BiGi7rSTZG4AAAAASUVORK5CYII=
EOF
base64 -d > "$pub/写真/旅行/富士山.png" <<'EOF'
iVBORw0KGgoAAAANSUhEUgAAAEAAAAAoCAIAAADBrGu+AAAAt0lEQVR42u3Puw3CQBAG4SnMsYugHGJianI5JE6IjHTSBTYyHHuPf9FKU8B83JeH6whAAAIQgAAEIAABEAas69Mx4HWfcgnI900N9LlvZ6DPejsGne+rG+h/X9fAkPuKhgqA+XKzNBhgvLcbGH5vNKBwbzGgsG5hIHX/gwG1+1IDgvdFBgTXixgo339jQPz+owH9+3MD+uvnDBzdvzXg6/5oYLrOORf3qfyMu/UdA7/3KVzf/wNgA4NmSMiiYNj7AAAAAElFTkSuQmCC
EOF

# A 0.3 s chime: 8 kHz, 8-bit mono PCM, a square wave of 500 Hz.
mkdir -p "$pub/音楽"
le32() {
  printf '%b' "$(printf '\\x%02x' $(($1 & 255)) $(($1 >> 8 & 255)) $(($1 >> 16 & 255)) $(($1 >> 24 & 255)))"
}
samples=2400
{
  printf 'RIFF'; le32 $((36 + samples)); printf 'WAVEfmt '
  le32 16; printf '\x01\x00\x01\x00'; le32 8000; le32 8000; printf '\x01\x00\x08\x00'
  printf 'data'; le32 "$samples"
  period=$(printf '\xb0%.0s' 1 2 3 4 5 6 7 8)$(printf '\x50%.0s' 1 2 3 4 5 6 7 8)
  for ((i = 0; i < samples / 16; i++)); do printf '%s' "$period"; done
} > "$pub/音楽/チャイム.wav"

mkdir -p "$pub/ソフト"
sjis_text "$pub/ソフト/説明書.txt" <<'EOF'
data-1MiB.bin は 1 MiB (1,048,576 バイト) のデータファイルです。
途中で止めたダウンロードは curl -C - や wget -c で続きから再開できます。
EOF
head -c 1048576 /dev/zero | tr '\0' 'h' > "$pub/ソフト/data-1MiB.bin"

mkdir -p "$pub/ホームページ"
iconv -f UTF-8 -t CP932 > "$pub/ホームページ/index.html" <<'EOF'
<!DOCTYPE HTML PUBLIC "-//W3C//DTD HTML 4.01 Transitional//EN">
<HTML lang="ja">
<HEAD>
  <META http-equiv="Content-Type" content="text/html; charset=Shift_JIS">
  <TITLE>ホームページの例</TITLE>
  <LINK rel="stylesheet" href="/hearth.spfile.style" type="text/css">
</HEAD>
<BODY>
  <H1>ホームページの例</H1>
  <P>index.html のあるフォルダでは、一覧の代わりにこのページが表示されます。</P>
  <P><A href="../">戻る</A></P>
</BODY>
</HTML>
EOF

# Only guest with the password demo may read this folder: the line names the
# user, the password and, after "@", the rights (r: read).
mkdir -p "$pub/会員"
printf 'guest\tdemo\t@r\r\n' > "$pub/会員/hearthauth.txt"
sjis_text "$pub/会員/お知らせ.txt" <<'EOF'
会員向けのお知らせです。このファイルは guest でログインした人だけが読めます。
EOF

# Varied times, so that the date order differs from the name order.
touch -d '2024-04-01 09:00:00' "$pub/予定表.txt"
touch -d '2024-03-20 18:30:00' "$pub/写真/夕焼け.png" "$pub/写真/旅行/富士山.png" "$pub/写真/旅行"
touch -d '2024-03-25 12:00:00' "$pub/音楽/チャイム.wav" "$pub/音楽"
touch -d '2024-02-11 08:15:00' "$pub/ソフト/説明書.txt" "$pub/ソフト/data-1MiB.bin" "$pub/ソフト"
touch -d '2024-03-20 18:30:00' "$pub/写真"

upload_folder "$pub"

mv "$pub" "$dir/public"
print_tour
