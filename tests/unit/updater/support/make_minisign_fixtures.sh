#!/bin/sh
# Real minisign keys and signatures for test programs that cannot run the minisign command
# themselves (the Windows build's tests under Wine): made on the build machine at build time.
#   make_minisign_fixtures.sh <minisign> <out-folder> <trusted-comments-file>
# The signed file's content is the one the minisign tests write. Besides the signatures with
# minisign's default comment, the release key signs once per line of the comments file, with that
# line as the trusted comment, into installer.run.release.t<line number>.minisig (the signature
# file names its comment itself).
set -eu
minisign=$1
out=$2
comments=$(cd "$(dirname "$3")" && pwd)/$(basename "$3")
rm -rf "$out.tmp"
mkdir -p "$out.tmp"
cd "$out.tmp"
for key in release other; do
  "$minisign" -G -W -f -p "$key.pub" -s "$key.key" >/dev/null
done
{ printf '#!/bin/sh\necho an installer\n'; head -c 100000 /dev/zero | tr '\0' x; } >installer.run
"$minisign" -S -s release.key -m installer.run -x installer.run.release.minisig >/dev/null
"$minisign" -S -l -s release.key -m installer.run -x installer.run.release.legacy.minisig >/dev/null
"$minisign" -S -s other.key -m installer.run -x installer.run.other.minisig >/dev/null
n=0
while IFS= read -r comment || [ -n "$comment" ]; do
  n=$((n + 1))
  [ -n "$comment" ] || continue
  "$minisign" -S -s release.key -m installer.run -x "installer.run.release.t$n.minisig" -t "$comment" >/dev/null
done <"$comments"
cd ..
rm -rf "$out"
mv "$out.tmp" "$out"
