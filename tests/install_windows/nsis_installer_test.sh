#!/usr/bin/env bash
# The NSIS installer under Wine, with the stand-in program (standin.cpp) as the installed program.
#   nsis_installer_test.sh <case> <setup-1.0.0.exe> <setup-1.0.1.exe> <app-id> <wine-run.sh> <prefix> <wine64>
# install: the web view runtime check, a silent install (files, shortcut, uninstall entry), the
#          refusals (foreign folder, uninstall while running), and the uninstall (the program's own
#          scheme and login entries go, other programs' stay, settings stay unless /PURGE).
# update:  the update mode waits for the running 1.0.0, also once it has given up its claim and
#          still closes, replaces it with 1.0.1 where it was installed, and starts that in the tray.
# The update's other outcomes, each ending with the old version running in the tray (started with
# --autostart) or still running, and nothing lost (needs HOLDER, holder.c):
#   update_read_handle:   another program reads the installed file throughout: no running copy
#   update_still_running: 1.0.0 keeps running past the wait (exit 2): left running, nothing started
#   update_hung:          1.0.0 gave up its claim but does not end (exit 2): started again
#   update_unwritable:    the folder beside the installed one takes no new files (exit 4)
#   update_folder_in_use: a program works in the installed folder, which cannot be renamed (exit 5)
# update_check: the updater of a 1.0.0 (update_check.cpp) against a loopback HTTPS server whose
#          manifest offers 1.0.1 (this test's own throw-away CA and release key): refused without
#          the CA and with another key's signature; otherwise it starts the installer, which
#          replaces 1.0.0 and starts 1.0.1. Needs UPDATE_CHECK, MINISIGN, PYTHON3, UPDATER_SUPPORT.
# signed:  the 1.0.0 installer signed with Authenticode (SIGNED_SETUP, SIGN_CERT, FOREIGN_CERT,
#          AUTHENTICODE): the setup, and the program and uninstaller it installs, verify with
#          osslsigncode against that certificate and no other.
set -euo pipefail
mode=$1 old_setup=$2 new_setup=$3 app_id=$4
shift 4
wine_run=("$@")
prefix=$2

win() { "${wine_run[@]}" "$@"; }
fail() { echo "FAIL: $*" >&2; exit 1; }
step() { echo "--- [${SECONDS}s] $*"; }
# Windows path of a build-machine file (Wine shows the root as Z:).
zpath() { local p=${1//\//\\}; printf 'Z:%s' "$p"; }
# Build-machine path of a C: path inside the prefix.
unix_of() { local p=${1#C:\\}; printf '%s/drive_c/%s' "$prefix" "${p//\\//}"; }
# wait_until <seconds> <command...>: generous bounds, the machine may be busy.
wait_until() {
  local limit=$1 start=$SECONDS
  shift
  until "$@"; do
    ((SECONDS - start < limit)) || return 1
    sleep 0.5
  done
}
# The values of a key as `reg query` lists them (nothing when it is missing), and one of them.
reg_dump() { win reg query "$1" 2>/dev/null || true; }
value_of() { awk -v name="$2" '$1 == name { $1 = ""; $2 = ""; sub(/^  */, ""); print }' <<<"$1"; }
reg_value() { value_of "$(reg_dump "$1")" "$2"; }
has_key() { win reg query "$1" >/dev/null 2>&1; }
no_key() { ! has_key "$1"; }
# Registry changes in one go (each Wine program start costs a second or two).
reg_import() {
  printf 'Windows Registry Editor Version 5.00\r\n\r\n%s\r\n' "$1" > "$work/import.reg"
  win regedit /S "$(zpath "$work/import.reg")"
}

user=$(id -un)
local_win="C:\\users\\$user\\AppData\\Local"
roaming_win="C:\\users\\$user\\AppData\\Roaming"
[[ -d $(unix_of "$local_win") && -d $(unix_of "$roaming_win") ]] || fail "no Wine user profile for $user in $prefix"
install_win="$local_win\\Programs\\DRAVLEN"
# The update cases install where a person chose (/D=, which NSIS takes unquoted); the update
# must go there too.
[[ $mode == update* && $mode != update_check ]] && install_win="$local_win\\Apps\\DRAVLEN"
install_dir=$(unix_of "$install_win")
settings_dir=$(unix_of "$roaming_win\\$app_id")
web_data_dir=$(unix_of "$local_win\\$app_id")
shortcut=$(unix_of "$roaming_win\\Microsoft\\Windows\\Start Menu\\Programs\\DRAVLEN.lnk")
hkcu='HKEY_CURRENT_USER\Software'
uninst_key="HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\$app_id"
run_key="HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Run"
approval_key="HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\StartupApproved\\Run"
scheme_key="HKCU\\Software\\Classes\\dravlen"
log="$settings_dir/standin.log"
hold="$settings_dir/standin.hold"
linger="$settings_dir/standin.linger"
temp_dir=$(unix_of "C:\\users\\$user\\Temp")  # Wine's %TEMP%
work=$(mktemp -d)

clean() {
  reg_import "[-$hkcu\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\$app_id]
[-$hkcu\\Classes\\dravlen]
[-$hkcu\\Microsoft\\EdgeUpdate]
[$hkcu\\Microsoft\\Windows\\CurrentVersion\\Run]
\"DRAVLEN\"=-
\"Other\"=-
[$hkcu\\Microsoft\\Windows\\CurrentVersion\\Explorer\\StartupApproved\\Run]
\"DRAVLEN\"=-
\"Other\"=-"
  rm -rf "$install_dir" "$install_dir.old" "$install_dir.new" "$install_dir".old-* "$install_dir".new-* \
    "$settings_dir" "$web_data_dir" "$shortcut" "$temp_dir"/dravlen-update-*
}
# The installer's staging folders have names of their own beside the installed folder.
unpacked() { compgen -G "$install_dir.new-*/dravlen.exe" >/dev/null; }
no_staging() { ! compgen -G "$install_dir.new-*" >/dev/null && ! compgen -G "$install_dir.old-*" >/dev/null; }
# A user's folders that happen to be named like the old staging folders, and a file of the user's
# in the installed folder: no install, update or uninstall may delete them.
plant_users_files() {
  mkdir -p "$install_dir.new" "$install_dir.old"
  echo mine > "$install_dir.new/mine.txt"
  echo mine > "$install_dir.old/mine.txt"
  [[ ! -d $install_dir ]] || echo notes > "$install_dir/notes.txt"
}
users_files_intact() {
  [[ $(cat "$install_dir.new/mine.txt") == mine && $(cat "$install_dir.old/mine.txt") == mine ]] ||
    fail "a folder of the user's beside the installed one was changed"
  [[ $(cat "$install_dir/notes.txt" 2>/dev/null) == notes ]] || fail "the user's file in the installed folder was lost"
}
with_runtime() {
  reg_import "[$hkcu\\Microsoft\\EdgeUpdate\\Clients\\{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}]
\"pv\"=\"120.0.2210.91\""
}
# Runs a Windows program and answers its exit code.
status_of() {
  local rc=0
  win "$@" || rc=$?
  echo "$rc"
}
installed_version() { grep -ao 'standin-version=[0-9.]*' "$install_dir/dravlen.exe" | head -n1 | cut -d= -f2; }
logged() { [[ -f $log ]] && grep -qx "$1" "$log"; }
# How many log lines start with the given words.
count_logged() {
  if [[ -f $log ]]; then grep -c "^$1" "$log" || true; else echo 0; fi
}
# The working folder a Shell Link (.lnk) file names, empty when it names none. After the header
# (0x4C bytes, LinkFlags at 0x14) come the item ID list and the link info, each when its flag says
# so, then the strings NAME, RELATIVE_PATH, WORKING_DIR, ... each when its flag says so, counted
# (in UTF-16 units when IsUnicode).
shortcut_working_dir() {
  "$PYTHON3" - "$1" <<'PY'
import struct, sys
data = open(sys.argv[1], "rb").read()
if struct.unpack_from("<I", data, 0)[0] != 0x4C:
    sys.exit("not a shell link")
flags = struct.unpack_from("<I", data, 0x14)[0]
HAS_ID_LIST, HAS_LINK_INFO, HAS_NAME, HAS_RELATIVE_PATH, HAS_WORKING_DIR, IS_UNICODE = 1, 2, 4, 8, 16, 128
at = 0x4C
if flags & HAS_ID_LIST:
    at += 2 + struct.unpack_from("<H", data, at)[0]
if flags & HAS_LINK_INFO:
    at += struct.unpack_from("<I", data, at)[0]
unit = 2 if flags & IS_UNICODE else 1
for flag in (HAS_NAME, HAS_RELATIVE_PATH, HAS_WORKING_DIR):
    if not flags & flag:
        continue
    count = struct.unpack_from("<H", data, at)[0]
    text = data[at + 2:at + 2 + count * unit]
    at += 2 + count * unit
    if flag == HAS_WORKING_DIR:
        print(text.decode("utf-16-le" if unit == 2 else "latin-1"))
PY
}
running() { kill -0 "$1" 2>/dev/null; }
exited() { ! running "$1"; }
# finish <pid> <seconds>: rc is the exit code of a background Windows program once it has ended,
# or 124 when it is still running after that long. A program it started keeps its output open (and
# so its wrapper running) until that one ends too.
finish() {
  rc=124
  wait_until "$2" exited "$1" || return 0
  rc=0
  wait "$1" || rc=$?
}

unwritable=""
writable_again() {
  [[ -n $unwritable ]] || return 0
  chattr -i "$unwritable" 2>/dev/null || true
  chmod u+w "$unwritable"
  unwritable=""
}
trap 'writable_again; rm -rf "$hold" "$linger" "$work"' EXIT
clean
mkdir -p "$settings_dir"
echo '{"region":"intl"}' > "$settings_dir/shell.json"

if [[ $mode == install ]]; then
  step "without the web view runtime the installer stops and installs nothing"
  rc=$(status_of "$(zpath "$old_setup")" /S)
  [[ $rc == 3 ]] || fail "installer without the runtime exited $rc, expected 3"
  [[ ! -e $install_dir ]] || fail "$install_dir was created without the runtime"

  with_runtime
  step "a folder of someone else's files is refused and left alone"
  foreign=$(unix_of "$local_win\\foreign-folder")
  mkdir -p "$foreign" && echo keep > "$foreign/notes.txt"
  rc=$(status_of "$(zpath "$old_setup")" /S "/D=$local_win\\foreign-folder")
  [[ $rc == 6 ]] || fail "installer into a foreign folder exited $rc, expected 6"
  [[ $(cat "$foreign/notes.txt") == keep && ! -e $foreign/dravlen.exe ]] || fail "the foreign folder was changed"
  rm -rf "$foreign"

  step "silent install"
  rc=$(status_of "$(zpath "$old_setup")" /S)
  [[ $rc == 0 ]] || fail "silent install exited $rc"
  [[ -f $install_dir/dravlen.exe && -f $install_dir/uninstall.exe ]] || fail "program or uninstaller missing in $install_dir"
  [[ $(installed_version) == 1.0.0 ]] || fail "installed version is '$(installed_version)'"
  [[ -s $shortcut ]] || fail "no Start-menu shortcut at $shortcut"
  grep -aq 'dravlen\.exe' "$shortcut" || fail "the shortcut does not name the program"
  # Started from the Start menu, the program works in its own folder, as it does after an update,
  # not in whatever folder the installer last worked in.
  workdir=$(shortcut_working_dir "$shortcut") || fail "the shortcut cannot be read"
  [[ $workdir == "$install_win" ]] || fail "the shortcut works in '$workdir', not in $install_win"
  entry=$(reg_dump "$uninst_key")
  [[ $(value_of "$entry" DisplayVersion) == 1.0.0 && $(value_of "$entry" DisplayName) == DRAVLEN &&
     $(value_of "$entry" UninstallString) == "\"$install_win\\uninstall.exe\"" ]] || fail "uninstall entry: $entry"
  no_staging || fail "the install left its staging folders"

  # What the program writes itself when it runs: its link scheme and launch at login. Another
  # program's login entry stands beside ours.
  exe_win="$install_win\\dravlen.exe"
  exe_reg=${exe_win//\\/\\\\}
  reg_import "[$hkcu\\Classes\\dravlen]
@=\"URL:$app_id protocol\"
\"URL Protocol\"=\"\"
[$hkcu\\Classes\\dravlen\\shell\\open\\command]
@=\"\\\"$exe_reg\\\" \\\"%1\\\"\"
[$hkcu\\Microsoft\\Windows\\CurrentVersion\\Run]
\"DRAVLEN\"=\"\\\"$exe_reg\\\" --autostart\"
\"Other\"=\"\\\"C:\\\\Other\\\\other.exe\\\" --autostart\"
[$hkcu\\Microsoft\\Windows\\CurrentVersion\\Explorer\\StartupApproved\\Run]
\"DRAVLEN\"=hex:03,00,00,00,00,00,00,00,00,00,00,00
\"Other\"=hex:03,00,00,00,00,00,00,00,00,00,00,00"

  step "the uninstaller refuses while the program runs"
  touch "$hold"
  win "$exe_win" &
  program=$!
  wait_until 60 logged "started 1.0.0" || fail "the installed program did not start"
  rc=$(status_of "$install_win\\uninstall.exe" /S "_?=$install_win")
  [[ $rc == 2 ]] || fail "uninstall while running exited $rc, expected 2"
  [[ -f $install_dir/dravlen.exe ]] && has_key "$uninst_key" && has_key "$scheme_key" ||
    fail "the refused uninstall removed something"
  rm -f "$hold"
  wait "$program" || fail "the program ended with an error"

  step "silent uninstall"
  rc=$(status_of "$install_win\\uninstall.exe" /S)
  [[ $rc == 0 ]] || fail "uninstall exited $rc"
  # The uninstaller runs on from a copy of itself in the temporary folder.
  wait_until 60 test ! -e "$install_dir" || fail "$install_dir is still there"
  wait_until 60 no_key "$uninst_key" || fail "the uninstall entry is still there"
  [[ ! -e $shortcut ]] || fail "the shortcut is still there"
  ! has_key "$scheme_key" || fail "the dravlen:// registration is still there"
  run_entries=$(reg_dump "$run_key")
  [[ -z $(value_of "$run_entries" DRAVLEN) ]] || fail "the launch-at-login entry is still there"
  [[ -n $(value_of "$run_entries" Other) ]] || fail "another program's login entry was removed"
  approvals=$(reg_dump "$approval_key")
  [[ -z $(value_of "$approvals" DRAVLEN) ]] || fail "the launch-at-login approval mark is still there"
  [[ -n $(value_of "$approvals" Other) ]] || fail "another program's approval mark was removed"
  [[ -f $settings_dir/shell.json ]] || fail "the settings were removed without /PURGE"

  step "uninstall /PURGE also removes the settings and the web data"
  rc=$(status_of "$(zpath "$old_setup")" /S)
  [[ $rc == 0 ]] || fail "second install exited $rc"
  mkdir -p "$web_data_dir/EBWebView" && echo cookie > "$web_data_dir/EBWebView/Cookies"
  rc=$(status_of "$install_win\\uninstall.exe" /S /PURGE)
  [[ $rc == 0 ]] || fail "uninstall /PURGE exited $rc"
  wait_until 60 test ! -e "$install_dir" -a ! -e "$settings_dir" -a ! -e "$web_data_dir" ||
    fail "/PURGE left the program, the settings or the web data"

  step "a user's folders beside the installed one and a file in it outlive install, reinstall and uninstall"
  mkdir -p "$settings_dir"
  rc=$(status_of "$(zpath "$old_setup")" /S)
  [[ $rc == 0 ]] || fail "install beside the user's folders exited $rc"
  plant_users_files
  rc=$(status_of "$(zpath "$new_setup")" /S)
  [[ $rc == 0 ]] || fail "reinstall over the user's file exited $rc"
  [[ $(installed_version) == 1.0.1 ]] || fail "the reinstall left '$(installed_version)'"
  users_files_intact
  no_staging || fail "the reinstall left its staging folders"
  rc=$(status_of "$install_win\\uninstall.exe" /S)
  [[ $rc == 0 ]] || fail "uninstall beside the user's files exited $rc"
  wait_until 60 test ! -e "$install_dir/dravlen.exe" -a ! -e "$install_dir/uninstall.exe" ||
    fail "the uninstall left the program"
  users_files_intact
  clean
  echo "PASS"
  exit 0
fi

if [[ $mode == update_check ]]; then
  step "a release 1.0.1 on a loopback HTTPS server, signed by this test's key"
  mkdir -p "$work/pki" "$work/www"
  sh "$UPDATER_SUPPORT/make_test_pki.sh" "$work/pki" >/dev/null 2>&1 || fail "cannot make the test CA"
  "$MINISIGN" -G -W -f -p "$work/release.pub" -s "$work/release.key" >/dev/null
  "$MINISIGN" -G -W -f -p "$work/other.pub" -s "$work/other.key" >/dev/null
  cp "$new_setup" "$work/www/dravlen-1.0.1-setup.exe"
  sign() {  # sign <key> -> base64 of the signature of the installer for release 1.0.1
    "$MINISIGN" -S -s "$1" -m "$work/www/dravlen-1.0.1-setup.exe" -x "$work/sig" \
      -t "dravlen 1.0.1 windows-x86_64" >/dev/null
    base64 -w0 "$work/sig"
  }
  good_sig=$(sign "$work/release.key")
  other_sig=$(sign "$work/other.key")
  coproc SERVER { exec "$PYTHON3" "$UPDATER_SUPPORT/update_server.py" --root "$work/www" \
    --cert "$work/pki/server.pem" --key "$work/pki/server.key" --lifetime 280; }
  read -r -t 60 https_port _ <&"${SERVER[0]}" || fail "the update server did not start"
  # By name: Wine's certificate check matches names, not the address form of the server's names.
  base="https://localhost:$https_port"
  # Only the key without the installer kind: the updater falls back to it, and the signature names it.
  serve() {
    printf '{"/latest.json":{"headers":{"Content-Type":"application/json"},"body":%s},"/dravlen-1.0.1-setup.exe":{"file":"dravlen-1.0.1-setup.exe"}}' \
      "$("$PYTHON3" -c 'import json,sys; print(json.dumps(json.dumps({"version":"1.0.1","platforms":{"windows-x86_64":{"url":sys.argv[1],"signature":sys.argv[2]}}})))' "$base/dravlen-1.0.1-setup.exe" "$1")" \
      > "$work/www/routes.json"
  }
  check() { win "$(zpath "$UPDATE_CHECK")" "$base/latest.json" "$(base64 -w0 "$work/release.pub")" "$1" 1.0.0; }

  with_runtime
  rc=$(status_of "$(zpath "$old_setup")" /S)
  [[ $rc == 0 ]] || fail "install of 1.0.0 exited $rc"

  step "without the test's CA the server is not trusted"
  serve "$good_sig"
  out=$(check "" || true)
  [[ $out == failed:* ]] || fail "an untrusted server was accepted: $out"
  echo "$out"
  ! grep -q 'dravlen-1.0.1-setup.exe' "$work/www/requests.log" 2>/dev/null || fail "the installer was downloaded"

  step "a release signed by another key is refused before it is downloaded"
  serve "$other_sig"
  out=$(check "$(zpath "$work/pki/ca.pem")" || true)
  [[ $out == failed:* ]] || fail "another key's release was accepted: $out"
  echo "$out"
  grep -q '^https /latest.json application/json$' "$work/www/requests.log" || fail "the manifest was not asked for as JSON ($out)"
  ! grep -q 'dravlen-1.0.1-setup.exe' "$work/www/requests.log" || fail "the installer was downloaded"
  [[ $(installed_version) == 1.0.0 ]] || fail "something was installed"

  step "the release is downloaded, verified and installed by its installer's update mode"
  serve "$good_sig"
  out=$(check "$(zpath "$work/pki/ca.pem")") || fail "the update failed: $out"
  [[ $out == "installer started" ]] || fail "unexpected outcome: $out"
  grep -q '^https /dravlen-1.0.1-setup.exe application/octet-stream$' "$work/www/requests.log" ||
    fail "the installer was not asked for as application/octet-stream"
  wait_until 90 logged "started 1.0.1 --autostart" || fail "1.0.1 was not started by the installer in the tray: $(cat "$log" 2>/dev/null)"
  [[ $(installed_version) == 1.0.1 ]] || fail "installed version after the update is '$(installed_version)'"
  # The verified download was handed to the installer, which leaves nothing of it behind.
  no_downloads() { ! compgen -G "$temp_dir/dravlen-update-*" >/dev/null; }
  wait_until 60 no_downloads || fail "the download folder was left: $(ls -d "$temp_dir"/dravlen-update-*)"
  exec {SERVER[1]}>&-
  clean
  echo "PASS"
  exit 0
fi

if [[ $mode == signed ]]; then
  # SIGNED_SETUP: the 1.0.0 installer built with SIGN_CERT's throw-away key; FOREIGN_CERT: another one.
  verify() { bash "$AUTHENTICODE" verify "$1" "$2" 2>/dev/null; }
  step "the setup carries an Authenticode signature by the release certificate"
  verify "$SIGN_CERT" "$SIGNED_SETUP" || fail "the signed setup does not verify"
  ! verify "$SIGN_CERT" "$old_setup" || fail "the unsigned setup verifies: the check proves nothing"
  ! verify "$FOREIGN_CERT" "$SIGNED_SETUP" || fail "the setup verifies with a certificate that did not sign it"
  with_runtime
  step "what it installs is signed too: the program and the uninstaller NSIS wrote"
  rc=$(status_of "$(zpath "$SIGNED_SETUP")" /S)
  [[ $rc == 0 ]] || fail "the signed setup exited $rc"
  for file in dravlen.exe uninstall.exe; do
    verify "$SIGN_CERT" "$install_dir/$file" || fail "the installed $file has no valid signature"
  done
  rc=$(status_of "$install_win\\uninstall.exe" /S "_?=$install_win")
  [[ $rc == 0 ]] || fail "the signed uninstaller exited $rc"
  [[ ! -e $install_dir/dravlen.exe ]] || fail "the signed uninstaller left the program"
  clean
  echo "PASS"
  exit 0
fi

[[ $mode == update* ]] || fail "unknown case '$mode'"
with_runtime
step "1.0.0 installed (in a folder of the user's choice)"
rc=$(status_of "$(zpath "$old_setup")" /S "/D=$install_win")
[[ $rc == 0 ]] || fail "install of 1.0.0 exited $rc"
mkdir -p "$web_data_dir/EBWebView" && echo cookie > "$web_data_dir/EBWebView/Cookies"
# As a person starts it, so that a start by the installer (with --autostart) tells itself apart.
start_old() {
  touch "$hold"
  win "$install_win\\dravlen.exe" &
  program=$!
  wait_until 60 logged "started 1.0.0" || fail "1.0.0 did not start"
}
start_update() {
  win "$(zpath "$new_setup")" /S /UPDATE "$@" &
  installer=$!
}
# The old version as it was: its files, its uninstall entry, the settings and the web data.
old_intact() {
  [[ $(installed_version) == 1.0.0 && -f $install_dir/uninstall.exe ]] || fail "the installed 1.0.0 was changed: '$(installed_version)'"
  [[ $(reg_value "$uninst_key" DisplayVersion) == 1.0.0 ]] || fail "the uninstall entry names '$(reg_value "$uninst_key" DisplayVersion)'"
  [[ -f $settings_dir/shell.json && $(cat "$web_data_dir/EBWebView/Cookies") == cookie ]] || fail "the settings or the web data were lost"
}
# The new version in place and started in the tray, with the settings and the web data kept.
new_in_tray() {
  [[ $(installed_version) == 1.0.1 ]] || fail "installed version after the update is '$(installed_version)'"
  wait_until 60 logged "started 1.0.1 --autostart" || fail "1.0.1 was not started with --autostart: $(cat "$log")"
  [[ -f $settings_dir/shell.json && $(cat "$web_data_dir/EBWebView/Cookies") == cookie ]] || fail "the update lost the settings or the web data"
}
# A copy started while another holds the claim would hand its start over and show that one's window.
no_second_launch() {
  [[ $(count_logged "second launch") == 0 && $(count_logged "handed over") == 0 ]] ||
    fail "a copy was started while one was running: $(cat "$log")"
}
# hold_on read|folder <windows path>: another program holds on to it until let_go.
hold_on() {
  holder_flag="$work/holder.flag"
  touch "$holder_flag"
  win "$(zpath "$HOLDER")" "$1" "$2" "$(zpath "$holder_flag")" &
  holder=$!
  wait_until 60 test -f "$holder_flag.held" || fail "the holder did not take hold of $2"
}
let_go() {
  rm -f "$holder_flag"
  finish "$holder" 60
  [[ $rc == 0 ]] || fail "the holder did not let go (exit $rc)"
}

case $mode in
update)
  plant_users_files
  start_old
  step "the update mode waits while 1.0.0 runs"
  start_update
  # The installer has unpacked 1.0.1 beside the installed folder and waits for the program to end.
  wait_until 60 unpacked || fail "the installer did not unpack the new files"
  sleep 3
  running "$installer" || fail "the installer ended while 1.0.0 was still running"
  [[ $(installed_version) == 1.0.0 ]] || fail "the running copy's files were replaced under it"

  step "1.0.0 gives up its claim as before starting the installer, and still closes: the wait goes on"
  touch "$linger"
  rm -f "$hold"
  wait_until 60 logged "released 1.0.0" || fail "1.0.0 did not give up its claim"
  sleep 3
  running "$installer" || fail "the installer ended while 1.0.0 was still closing"
  [[ $(installed_version) == 1.0.0 ]] || fail "the closing copy's files were replaced under it"

  step "1.0.0 ends; 1.0.1 replaces it and starts in the tray"
  rm -f "$linger"
  wait "$program" || fail "1.0.0 ended with an error"
  finish "$installer" 60
  [[ $rc == 0 ]] || fail "the update exited $rc"
  new_in_tray
  [[ $(reg_value "$uninst_key" DisplayVersion) == 1.0.1 ]] || fail "the uninstall entry still names '$(reg_value "$uninst_key" DisplayVersion)'"
  no_staging || fail "the update left its staging folders"
  users_files_intact
  no_second_launch
  wait_until 60 logged "ended 1.0.1" || fail "1.0.1 did not end"
  ;;

update_read_handle)
  start_old
  step "another program reads the installed file throughout the update"
  hold_on read "$install_win\\dravlen.exe"
  start_update
  wait_until 60 unpacked || fail "the installer did not unpack the new files"
  rm -f "$hold"
  wait "$program" || fail "1.0.0 ended with an error"
  # Well before the end of the 60 s wait that a reader taken for the program would cost.
  finish "$installer" 40
  [[ $rc == 0 ]] || fail "the update with a reader of the file exited $rc"
  new_in_tray
  let_go
  wait_until 60 logged "ended 1.0.1" || fail "1.0.1 did not end"
  ;;

update_still_running)
  start_old
  step "1.0.0 keeps running past the wait: the update gives up and leaves it running"
  start_update /WAIT=3
  finish "$installer" 40
  [[ $rc == 2 ]] || fail "the update while 1.0.0 runs exited $rc, expected 2"
  running "$program" && ! logged "released 1.0.0" || fail "1.0.0 did not keep running"
  old_intact
  no_staging || fail "the refused update left its staging folders"
  no_second_launch
  rm -f "$hold"
  wait "$program" || fail "1.0.0 ended with an error"
  ;;

update_hung)
  start_old
  step "1.0.0 gives up its claim and hangs while closing: after the wait it is started again"
  touch "$linger"
  rm -f "$hold"
  wait_until 60 logged "released 1.0.0" || fail "1.0.0 did not give up its claim"
  start_update /WAIT=3
  # Well before the end of a 60 s wait: the installer has given up and started the copy again.
  wait_until 40 logged "started 1.0.0 --autostart" || fail "1.0.0 was not started again with --autostart: $(cat "$log")"
  old_intact
  no_staging || fail "the refused update left its staging folders"
  no_second_launch
  rm -f "$linger"
  wait "$program" || fail "1.0.0 ended with an error"
  finish "$installer" 60
  [[ $rc == 2 ]] || fail "the update while 1.0.0 still closes exited $rc, expected 2"
  both_ended() { [[ $(count_logged "ended 1.0.0") == 2 ]]; }
  wait_until 60 both_ended || fail "the started copy did not end"
  ;;

update_unwritable)
  step "the folder that holds the installed one takes no new files"
  unwritable=$(dirname "$install_dir")
  chmod a-w "$unwritable"
  # Root writes anyway: the folder is made immutable instead.
  if touch "$unwritable/.probe" 2>/dev/null; then
    rm -f "$unwritable/.probe"
    chattr +i "$unwritable" 2>/dev/null || true
    ! touch "$unwritable/.probe" 2>/dev/null || fail "cannot make $unwritable unwritable on this machine"
  fi
  # The program that started the update has ended by now.
  rc=$(status_of "$(zpath "$new_setup")" /S /UPDATE)
  [[ $rc == 4 ]] || fail "the update into an unwritable folder exited $rc, expected 4"
  wait_until 60 logged "started 1.0.0 --autostart" || fail "1.0.0 was not started again with --autostart: $(cat "$log")"
  writable_again
  old_intact
  no_second_launch
  wait_until 60 logged "ended 1.0.0" || fail "the started copy did not end"
  ;;

update_folder_in_use)
  step "a program works in the installed folder: it cannot be swapped"
  hold_on folder "$install_win"
  rc=$(status_of "$(zpath "$new_setup")" /S /UPDATE)
  [[ $rc == 5 ]] || fail "the update of a folder in use exited $rc, expected 5"
  wait_until 60 logged "started 1.0.0 --autostart" || fail "1.0.0 was not started again with --autostart: $(cat "$log")"
  old_intact
  no_staging || fail "the failed update left its staging folders"
  no_second_launch
  let_go
  wait_until 60 logged "ended 1.0.0" || fail "the started copy did not end"
  ;;

*)
  fail "unknown case '$mode'"
  ;;
esac
clean
echo "PASS"
