#!/usr/bin/env bash
# One case of strata-mount's tests: mount_test.sh CASE STRATA_IMG STRATA_MOUNT.
# Each case works in a scratch folder of its own, mounts images on a real FUSE mount, uses them
# with the shell's tools and looks at the image with strata-img afterwards. Exit 0 passed,
# 1 failed, 77 skipped (no FUSE on this machine).
set -uo pipefail
case_name=$1 IMG=$2 MOUNT=$3

if [ ! -c /dev/fuse ] || ! command -v fusermount3 >/dev/null; then
  echo "SKIPPED: this machine has no /dev/fuse or no fusermount3; strata-mount is not tested"
  exit 77
fi

work=$(mktemp -d "${TMPDIR:-/tmp}/strata-mount-test-XXXXXX")
mnt=$work/m
mkdir -p "$mnt"
mount_pid=
cd "$work" || exit 1

cleanup() {
  if mountpoint -q "$mnt"; then fusermount3 -u "$mnt" 2>/dev/null || fusermount3 -u -z "$mnt" 2>/dev/null; fi
  if [ -n "$mount_pid" ]; then kill "$mount_pid" 2>/dev/null; wait "$mount_pid" 2>/dev/null; fi
  cd / && rm -rf "$work"
}
trap cleanup EXIT

fail() {
  echo "FAILED ($case_name): $*"
  if [ -s "$work/mount.err" ]; then echo "--- strata-mount said:"; cat "$work/mount.err"; fi
  exit 1
}

# mount_img IMAGE [options...]: strata-mount in the foreground, in the background of this
# shell, with SIGINT and SIGTERM as a terminal would leave them (a background job of a script
# starts with SIGINT ignored).
mount_img() {
  local image=$1; shift
  env --default-signal=INT,TERM "$MOUNT" "$image" "$mnt" -f "$@" 2>>"$work/mount.err" &
  mount_pid=$!
  wait_mounted
}
wait_mounted() {
  for _ in $(seq 100); do
    mountpoint -q "$mnt" && return 0
    if ! kill -0 "$mount_pid" 2>/dev/null; then wait "$mount_pid"; mount_pid=; fail "strata-mount did not mount"; fi
    sleep 0.05
  done
  fail "strata-mount did not mount within 5 s"
}
unmount() {
  fusermount3 -u "$mnt" || fail "fusermount3 -u failed"
  wait "$mount_pid"; local rc=$?
  mount_pid=
  [ "$rc" -eq 0 ] || fail "strata-mount exited with $rc after unmounting"
}

img() { "$IMG" -q "$@"; }
format() { rm -f "$1"; img format "$1" --kind "$2" --label TEST >/dev/null || fail "format $1 as $2"; }
# clean IMAGE [--kind KIND]
clean() { img check "$@" >"$work/check.out" 2>&1 || { cat "$work/check.out"; fail "strata-img check $1 is not clean"; }; }
random_file() { head -c "$2" /dev/urandom >"$1"; }

# expect_refusal "errno text" command...: the command fails and says why.
expect_refusal() {
  local want=$1; shift
  local out
  if out=$("$@" 2>&1); then fail "'$*' succeeded; expected: $want"; fi
  [[ "$out" == *"$want"* ]] || fail "'$*' said: $out; expected: $want"
}
# expect_rename_errno ERRNO OLD NEW: rename(2) fails with that errno (mv words some of them
# as something else).
expect_rename_errno() {
  local got
  got=$(python3 -c 'import errno, os, sys
try:
    os.rename(sys.argv[1], sys.argv[2])
    print("success")
except OSError as e:
    print(errno.errorcode[e.errno])' "$2" "$3")
  [ "$got" = "$1" ] || fail "rename $2 $3: $got, expected $1"
}

# A folder of files whose sizes sit around the block boundaries (510 bytes a block on 512-byte
# blocks) and one of many blocks.
make_sources() {
  mkdir -p "$work/src"
  local n=0
  for size in 0 1 509 510 511 1020 1021 4096 70001; do
    n=$((n + 1))
    random_file "$work/src/FILE$n.00$((n % 3 + 1))" "$size"
  done
  random_file "$work/src/BIG.100" "${1:-300000}"
}

same_folders() { diff -r "$1" "$2" >/dev/null || { diff -r "$1" "$2"; fail "$1 and $2 differ"; }; }

case_copy() {
  # cp of a folder in and out, on the three ways an image reaches the library.
  for kind in floppy-1440k card-1m flash-1m; do
    rm -rf "$work/src" "$work/out"
    make_sources 200000
    format "$kind.img" "$kind"
    mount_img "$kind.img" --kind "$kind"
    cp -r "$work/src/." "$mnt/" || fail "$kind: cp into the mount"
    [ "$(ls "$mnt")" = "$(ls "$work/src")" ] || fail "$kind: the mount lists $(ls "$mnt")"
    same_folders "$work/src" "$mnt"
    mkdir "$work/out" && cp -r "$mnt/." "$work/out/" || fail "$kind: cp out of the mount"
    same_folders "$work/src" "$work/out"
    [ "$(stat -c %s "$mnt/BIG.100")" = 200000 ] || fail "$kind: BIG.100 size $(stat -c %s "$mnt/BIG.100")"
    unmount
    clean "$kind.img" --kind "$kind"
    img get "$kind.img" FILE5.003 "$work/back" --kind "$kind" && cmp "$work/back" "$work/src/FILE5.003" || fail "$kind: get after unmount"
    mount_img "$kind.img" --kind "$kind"
    same_folders "$work/src" "$mnt"
    unmount
  done
}

case_large() {
  # Files beyond the bound pending copies keep in memory go to a temporary file: a 6 MB cp in,
  # an edit in the middle of the stored file (read back into a pending copy), and both read
  # back through the mount and after unmounting.
  format c.img card-16m
  mkdir -p "$work/tmp"
  random_file "$work/big" 6000000
  TMPDIR=$work/tmp mount_img c.img
  cp "$work/big" "$mnt/BIG.001" || fail "cp of 6 MB"
  cmp "$mnt/BIG.001" "$work/big" || fail "BIG.001 read back"
  cp "$work/big" "$work/model"
  for f in "$mnt/BIG.001" "$work/model"; do
    printf 'in the middle' | dd of="$f" bs=1 seek=5000000 conv=notrunc status=none
  done
  cmp "$mnt/BIG.001" "$work/model" || fail "BIG.001 after an edit"
  [ -z "$(ls -A "$work/tmp")" ] || fail "temporary files are left named: $(ls -A "$work/tmp")"
  unmount
  clean c.img
  img get c.img BIG.001 "$work/back" && cmp "$work/back" "$work/model" || fail "BIG.001 after unmount"
  # Read through a fresh mount, read-write or read-only, the file is never held whole: the
  # daemon gives back the pages of the image it read as it goes. (A sanitized daemon's
  # allocator would keep every freed request buffer in its quarantine.)
  local opts before after
  for opts in "" "-o ro"; do
    # shellcheck disable=SC2086
    ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}quarantine_size_mb=0:thread_local_quarantine_size_kb=0" mount_img c.img $opts
    before=$(awk '/^VmHWM/ {print $2}' "/proc/$mount_pid/status")
    cmp "$mnt/BIG.001" "$work/model" || fail "BIG.001 on a fresh mount ($opts)"
    after=$(awk '/^VmHWM/ {print $2}' "/proc/$mount_pid/status")
    [ $((after - before)) -lt 3072 ] || fail "reading 6 MB grew the daemon from $before to $after KiB ($opts)"
    unmount
  done
}

case_rsync() {
  make_sources
  format f.img floppy-1440k
  mount_img f.img
  # rsync writes into a temporary name of its own unless --inplace; no such name can be stored.
  rsync -rt --inplace "$work/src/" "$mnt/" || fail "rsync into the mount"
  same_folders "$work/src" "$mnt"
  random_file "$work/src/FILE4.002" 3000
  rm "$work/src/FILE2.003"
  rsync -rt --inplace --delete "$work/src/" "$mnt/" || fail "second rsync"
  same_folders "$work/src" "$mnt"
  local changes
  changes=$(rsync -rtn --inplace --itemize-changes "$work/src/" "$mnt/") || fail "rsync -n"
  [ -z "$changes" ] || fail "rsync still finds changes: $changes"
  unmount
  clean f.img
}

case_edits() {
  # rm, mv, touch, appends, overwrites in the middle and truncate, against the same edits of a
  # host file; df against strata-img df of the same state.
  format f.img floppy-1440k
  random_file "$work/a" 2000
  img put f.img "$work/a" A.1
  img put f.img "$work/a" OLD.2
  mount_img f.img
  cp "$work/a" "$work/model"
  for f in "$mnt/A.001" "$work/model"; do
    printf 'XYZ' | dd of="$f" bs=1 seek=600 conv=notrunc status=none
    printf 'tail' >>"$f"
    truncate -s 1500 "$f"
    printf 'end' >>"$f"
  done
  cmp "$mnt/A.001" "$work/model" || fail "edits of A.001"
  touch "$mnt/EMPTY.003" && [ -f "$mnt/EMPTY.003" ] && [ ! -s "$mnt/EMPTY.003" ] || fail "touch"
  mv "$mnt/OLD.002" "$mnt/NEW.004" || fail "mv"
  [ ! -e "$mnt/OLD.002" ] && cmp "$mnt/NEW.004" "$work/a" || fail "mv left OLD.002 or changed NEW.004"
  cp "$mnt/NEW.004" "$mnt/COPY.005" && mv "$mnt/COPY.005" "$mnt/A.001" || fail "mv over a file"
  cmp "$mnt/A.001" "$work/a" || fail "A.001 after mv over it"
  rm "$mnt/NEW.004" && [ ! -e "$mnt/NEW.004" ] || fail "rm"
  expect_refusal "No such file" rm "$mnt/NEW.004"
  # A file renamed while open is stored under its new name; one removed while open never is.
  python3 -c 'import os, sys
m = sys.argv[1]
fd = os.open(m + "/OPEN.006", os.O_WRONLY | os.O_CREAT)
os.write(fd, b"one")
os.rename(m + "/OPEN.006", m + "/MOVED.007")
os.write(fd, b"two")
os.close(fd)
fd = os.open(m + "/GONE.008", os.O_WRONLY | os.O_CREAT)
os.write(fd, b"abc")
os.fsync(fd)
os.unlink(m + "/GONE.008")
os.write(fd, b"def")
os.close(fd)' "$mnt" || fail "rename and unlink of open files"
  [ "$(cat "$mnt/MOVED.007")" = onetwo ] || fail "MOVED.007 holds $(cat "$mnt/MOVED.007")"
  rm "$mnt/MOVED.007"
  [ "$(ls "$mnt" | tr '\n' ' ')" = "A.001 EMPTY.003 " ] || fail "the mount lists $(ls "$mnt")"
  local shown
  shown=$(stat -f -c '%S %b %f %a %c %d' "$mnt")
  local avail=$(( $(stat -f -c '%a * %S' "$mnt") ))
  unmount
  clean f.img
  [ "$(img ls f.img | awk '$3 == "bytes" {print $1, $2}' | sort | tr '\n' ' ')" = "A.001 2000 EMPTY.003 0 " ] ||
    fail "strata-img ls: $(img ls f.img)"
  local df
  # Counted in the bytes a block holds for a file, so that df's Avail is the largest file that fits.
  df=$(img df f.img --json | python3 -c 'import json,sys; j=json.load(sys.stdin); print(j["blockSize"] - 2, j["totalBlocks"], j["freeBlocks"], j["freeBlocks"], j["entries"], j["entries"] - j["files"])')
  [ "$shown" = "$df" ] || fail "statfs of the mount '$shown', strata-img df '$df'"
  [ "$avail" = "$(img df f.img --json | python3 -c 'import json,sys; print(json.load(sys.stdin)["freeBytes"])')" ] ||
    fail "Avail is not strata-img's free bytes"
}

case_names() {
  format f.img floppy-1440k
  mount_img f.img
  expect_refusal "File name too long" touch "$mnt/NINECHARS.001"
  # Numbers outside 1-999 or not as shown, characters strata-img refuses, a name shown otherwise.
  for bad in A.0 A.1000 A.7 A.07 NONUMBER A.b .001 A.001x "A:B.001" "WILD*.001" " LEAD.001" "TAIL .001" \
             'BACK\SL.001' 'A\x41.001' "$(printf 'CTRL\001.001')" "é.001"; do
    expect_refusal "Invalid argument" touch "$mnt/$bad"
  done
  touch "$mnt/GOOD.001" "$mnt/TWO WORD.001" || fail "touch GOOD.001, TWO WORD.001"
  rm "$mnt/TWO WORD.001" || fail "rm TWO WORD.001"
  # The format takes a-z and A-Z alike: another spelling of a stored name is not that file.
  expect_refusal "No such file" cat "$mnt/good.001"
  expect_refusal "File exists" touch "$mnt/good.001"
  # A change of case is a rename (one commit), under the new spelling only.
  mv "$mnt/GOOD.001" "$mnt/good.001" && [ "$(ls "$mnt")" = good.001 ] || fail "mv GOOD.001 good.001: $(ls "$mnt")"
  expect_refusal "No such file" cat "$mnt/GOOD.001"
  mv "$mnt/good.001" "$mnt/GOOD.001" || fail "mv good.001 GOOD.001"
  expect_rename_errno ENAMETOOLONG "$mnt/GOOD.001" "$mnt/LONGERNAME.001"
  expect_rename_errno EINVAL "$mnt/GOOD.001" "$mnt/GOOD.1"
  expect_refusal "Operation not permitted" mkdir "$mnt/SUB.001"
  [ "$(ls "$mnt")" = "GOOD.001" ] || fail "the mount lists $(ls "$mnt")"
  unmount
  clean f.img
  # Stored names no file name can hold as they are (a slash, a control byte) appear escaped as
  # strata-img shows them, and are read and removed under that name.
  random_file "$work/s" 700
  img put f.img "$work/s" SLASH.1
  img put f.img /dev/null CTRL.2
  printf 'A/B  ' | dd of=f.img bs=1 seek=$((2 * 16 + 4)) conv=notrunc status=none  # entry 2: SLASH.001
  printf 'C\001' | dd of=f.img bs=1 seek=$((3 * 16 + 4)) conv=notrunc status=none  # entry 3: CTRL.002
  mount_img f.img
  [ "$(ls "$mnt" | tr '\n' ' ')" = 'A\x2fB.001 C\x01RL.002 GOOD.001 ' ] || fail "the mount lists $(ls "$mnt")"
  cmp "$mnt/A\x2fB.001" "$work/s" || fail "reading A\x2fB.001"
  rm "$mnt/C\x01RL.002" || fail "rm C\x01RL.002"
  unmount
  [ "$(img ls f.img | awk '$3 == "bytes" {print $1}' | tr '\n' ' ')" = 'GOOD.001 A/B.001 ' ] || fail "after rm: $(img ls f.img)"
}

case_full() {
  # A file larger than the free space: ENOSPC at the write, the image stays clean and mountable.
  format f.img floppy-720k
  random_file "$work/big" 800000
  mount_img f.img
  expect_refusal "No space left on device" cp "$work/big" "$mnt/BIG.001"
  [ ! -e "$mnt/BIG.001" ] || fail "a file whose write was refused is shown"
  rm -f "$mnt/BIG.001"
  # A replacement that does not fit beside the old copy keeps the old one whole; the refusal
  # comes at the write and again at close.
  random_file "$work/old" 400000
  random_file "$work/new" 500000
  cp "$work/old" "$mnt/OLD.001" || fail "cp OLD.001"
  expect_refusal "No space left on device" cp "$work/new" "$mnt/OLD.001"
  python3 - "$mnt/OLD.001" "$work/new" <<'PY' || fail "the refusal at write and close"
import errno, os, sys
fd = os.open(sys.argv[1], os.O_WRONLY | os.O_TRUNC)
data = open(sys.argv[2], "rb").read()
try:
    os.write(fd, data)
    sys.exit("the write that cannot fit succeeded")
except OSError as e:
    assert e.errno == errno.ENOSPC, e
try:
    os.write(fd, b"x")
    sys.exit("a write after the refusal succeeded")
except OSError as e:
    assert e.errno == errno.ENOSPC, e
try:
    os.close(fd)
    sys.exit("close after a refused write succeeded")
except OSError as e:
    assert e.errno == errno.ENOSPC, e
PY
  cmp "$mnt/OLD.001" "$work/old" || fail "OLD.001 changed by a replacement that did not fit"
  # Room counts every file not yet stored: two files written at once, each of which would fit
  # alone, and the second is refused at its write, not at close; an empty new file takes its
  # block too.
  python3 - "$mnt" <<'PY' || fail "two writers on a nearly full medium"
import errno, os, sys
m = sys.argv[1]
free = os.statvfs(m).f_bavail * os.statvfs(m).f_frsize
a = os.open(m + "/A.002", os.O_WRONLY | os.O_CREAT)
b = os.open(m + "/B.003", os.O_WRONLY | os.O_CREAT)
os.write(a, b"a" * (free * 2 // 3))
try:
    os.write(b, b"b" * (free * 2 // 3))
    sys.exit("the second writer was not refused at its write")
except OSError as e:
    assert e.errno == errno.ENOSPC, e
os.close(a)
try:
    os.close(b)
    sys.exit("close of the refused writer succeeded")
except OSError as e:
    assert e.errno == errno.ENOSPC, e
PY
  [ "$(ls "$mnt" | tr '\n' ' ')" = "A.002 OLD.001 " ] || fail "after two writers the mount lists $(ls "$mnt")"
  rm "$mnt/A.002" "$mnt/OLD.001" || fail "rm"
  # The directory full: every entry taken, one more file is refused.
  local entries
  entries=$(stat -f -c %d "$mnt")
  for i in $(seq "$entries"); do touch "$mnt/F$i.001" || fail "touch F$i.001 of $entries"; done
  expect_refusal "No space left on device" touch "$mnt/ONEMORE.001"
  unmount
  clean f.img
  [ "$(img ls f.img --json | python3 -c 'import json,sys; print(json.load(sys.stdin)["totalFiles"])')" = "$entries" ] ||
    fail "not $entries files stored"
}

case_readonly() {
  format f.img floppy-1440k
  random_file "$work/a" 5000
  img put f.img "$work/a" A.1
  local before
  before=$(sha256sum <f.img)
  mount_img f.img -o ro
  cmp "$mnt/A.001" "$work/a" || fail "read on a read-only mount"
  expect_refusal "Read-only file system" touch "$mnt/B.001"
  expect_refusal "Read-only file system" rm "$mnt/A.001"
  expect_refusal "Read-only file system" mv "$mnt/A.001" "$mnt/C.001"
  expect_refusal "Read-only file system" sh -c "echo x >>'$mnt/A.001'"
  # Readers share the image with a read-only mount; a writer is refused.
  img ls f.img >/dev/null || fail "strata-img ls beside a read-only mount"
  expect_refusal "mounted by strata-mount" img put f.img "$work/a" B.1
  unmount
  [ "$(sha256sum <f.img)" = "$before" ] || fail "a read-only mount changed the image"
  # A read-write mount holds the image for its whole life: no other strata-img or mount.
  mount_img f.img
  expect_refusal "mounted by strata-mount" img ls f.img
  mkdir "$work/m2"
  expect_refusal "mounted by strata-mount" "$MOUNT" f.img "$work/m2" -f
  unmount
}

case_inconsistent() {
  # B.002's chain made to loop (the floppy layout of strata-img's check tests): a volume check
  # calls inconsistent mounts read-only with one message saying why and how to repair, -o rw
  # does not change that, and the image is left as it was. Reading B.002 is an EIO with the
  # damage logged once; the other files read on. --force mounts it read-write, as strata-img's
  # --force writes onto it.
  format f.img floppy-720k
  random_file "$work/a" 100
  random_file "$work/b" 1200
  img put f.img "$work/a" A.1
  img put f.img "$work/b" B.2
  printf '\004\000' | dd of=f.img bs=1 seek=$((5 * 512)) conv=notrunc status=none
  local before
  before=$(sha256sum <f.img)
  for opts in "" "-o rw"; do
    : >"$work/mount.err"
    # shellcheck disable=SC2086
    mount_img f.img $opts
    [ "$(grep -c "not consistent" "$work/mount.err")" = 1 ] && grep -q "mounted read-only" "$work/mount.err" &&
      grep -q "strata-img check / repair" "$work/mount.err" || fail "no message on the read-only mount: $(cat "$work/mount.err")"
    grep -q "ro," /proc/self/mountinfo <(findmnt -n -o OPTIONS "$mnt") || fail "not mounted read-only ($opts)"
    for _ in 1 2 3; do ls -l "$mnt" >/dev/null; done
    [ "$(grep -c "B.002: damaged" "$work/mount.err")" = 1 ] || fail "the damage of B.002 is not logged once by ls -l"
    expect_refusal "Input/output error" cat "$mnt/B.002"
    cmp "$mnt/A.001" "$work/a" || fail "A.001 beside a damaged file"
    expect_refusal "Read-only file system" touch "$mnt/C.003"
    expect_refusal "Read-only file system" rm "$mnt/A.001"
    unmount
  done
  [ "$(sha256sum <f.img)" = "$before" ] || fail "a mount of an inconsistent volume changed the image"
  mount_img f.img --force
  echo forced >"$mnt/C.003" || fail "a write with --force"
  # The library leaves a damaged chain as it is (strata-img repair deals with it).
  expect_refusal "Input/output error" rm "$mnt/B.002"
  unmount
  [ "$(img get f.img C.003 - --force)" = forced ] || fail "C.003 after --force"
  # A volume the library refuses (two header groups read current: the 2 MiB flash of
  # strata-img's refused-groups test) is refused with strata-img's own words.
  format c.img flash-2m
  for i in 1 2 3 4 5 6 7 8; do img put c.img <(head -c 600 /dev/zero) F.$i; done
  for i in 1 2 3 4; do img rm c.img F.$i; done
  local header
  header=$(img check c.img --json | python3 -c 'import json,sys; print(json.load(sys.stdin)["headerBlock"])')
  dd if=c.img of=c.img bs=1024 skip="$header" seek=0 count=1 conv=notrunc status=none
  local said wanted
  said=$("$MOUNT" c.img "$mnt" -f 2>&1) && fail "a volume the library refuses was mounted"
  wanted=$("$IMG" ls c.img 2>&1)
  [[ "$wanted" == *"refuses the volume"* ]] || fail "strata-img ls says: $wanted"
  [ "${said#strata-mount: }" = "${wanted#strata-img: }" ] || fail "strata-mount says '$said', strata-img '$wanted'"
}

# damage IMAGE NAME HOW REPORT: breaks the chain of stored file NAME, written straight (block
# after block) on a floppy-720k, as strata-img check --json REPORT places it.
damage() {
  python3 - "$@" <<'PY'
import json, struct, sys
image, name, how, report = sys.argv[1], sys.argv[2], sys.argv[3], json.load(open(sys.argv[4]))
bs = 512
f = next(x for x in report["files"] if x["file"] == name)
chain = [f["firstBlock"] + i for i in range(f["entryBlocks"])]
entry = report["headerBlock"] * bs + f["entry"] * 16
at, word = {
    "short": (entry + 12, len(chain) + 1),    # the entry counts a block more than the chain has
    "long": (entry + 12, len(chain) - 1),     # ... a block fewer
    "loop": (chain[-1] * bs, chain[0]),       # the last block links back to the first
    "outside": (chain[1] * bs, 0x7fff),       # a link out of the data area
    "end": (chain[-1] * bs, 0x8000 | 1),      # the last block ends before its link word does
    "early": (chain[-2] * bs, 0x8000 | bs),   # a full block before the last one ends the chain
}[how]
with open(image, "r+b") as out:
    out.seek(at)
    out.write(struct.pack("<H", word))
PY
}

case_damaged() {
  # Every chain the library's check at open refuses is refused by the mount too (EIO), where it
  # measures the file itself: read-only (nothing to check first) and with --force (the volume
  # is inconsistent); files of every length around the block boundaries read whole beside them.
  format f.img floppy-720k
  local n hows="short long loop outside end early"
  mkdir -p "$work/src"
  for n in 0 1 509 510 511 1020 1021 1530 1531; do
    random_file "$work/src/S$n.001" "$n"
    img put f.img "$work/src/S$n.001" "S$n.001"
  done
  for n in $hows; do
    random_file "$work/d" 1500
    img put f.img "$work/d" "${n^^}.002"
  done
  img check f.img --json >"$work/report.json" || fail "check before the damage"
  for n in $hows; do damage f.img "${n^^}.002" "$n" "$work/report.json"; done
  for n in $hows; do
    img get f.img "${n^^}.002" - >/dev/null 2>&1 && fail "strata-img reads ${n^^}.002 ($n)"
  done
  for opts in "-o ro" "--force"; do
    : >"$work/mount.err"
    # shellcheck disable=SC2086
    mount_img f.img $opts
    for n in $hows; do
      [ "$(stat -c %s "$mnt/${n^^}.002")" = 0 ] || fail "${n^^}.002 ($n) is listed with $(stat -c %s "$mnt/${n^^}.002") bytes"
      expect_refusal "Input/output error" cat "$mnt/${n^^}.002"
      grep -q "${n^^}.002: damaged" "$work/mount.err" || fail "the damage of ${n^^}.002 is not logged ($opts)"
    done
    for n in 0 1 509 510 511 1020 1021 1530 1531; do
      [ "$(stat -c %s "$mnt/S$n.001")" = "$n" ] || fail "S$n.001 shows $(stat -c %s "$mnt/S$n.001") bytes ($opts)"
      cmp "$mnt/S$n.001" "$work/src/S$n.001" || fail "S$n.001 beside the damaged files ($opts)"
    done
    unmount
  done
}

case_image_gone() {
  # The image deleted while mounted: reads go on, every change fails (EIO) with a message, and
  # the deleted file's inode keeps what was stored before. Cut short: every request is an EIO
  # with a message naming strata-mount, and unmounting works.
  format f.img floppy-1440k
  random_file "$work/a" 5000
  img put f.img "$work/a" A.1
  mount_img f.img
  echo before >"$mnt/B.002" || fail "a write before the delete"
  rm f.img
  cmp "$mnt/A.001" "$work/a" || fail "reading after the image was deleted"
  expect_refusal "Input/output error" sh -c "echo after >'$mnt/C.003'"
  expect_refusal "Input/output error" rm "$mnt/A.001"
  expect_refusal "Input/output error" mv "$mnt/A.001" "$mnt/D.004"
  grep -q "f.img: the image file was deleted while mounted" "$work/mount.err" || fail "no message: $(cat "$work/mount.err")"
  unmount
  format g.img floppy-1440k
  img put g.img "$work/a" A.1
  : >"$work/mount.err"
  mount_img g.img
  truncate -s 100000 g.img
  expect_refusal "Input/output error" cat "$mnt/A.001"
  expect_refusal "Input/output error" ls "$mnt"
  grep -q "^strata-mount: .*g.img: the image file was cut short" "$work/mount.err" || fail "no message: $(cat "$work/mount.err")"
  fusermount3 -u "$mnt" || fail "unmount after the cut"
  wait "$mount_pid"
  mount_pid=
}

case_habits() {
  # The habits of a FUSE file system: the type fuse.strata-mount (findmnt -t, umount -t, an
  # fstab line and mount DIR), -o quiet for programs that keep modes and owners, auto_unmount,
  # messages on standard error in the background when there is no system log, and a clear cause
  # when a program needs a name the format cannot hold.
  format f.img floppy-1440k
  mkdir -p "$work/src"
  random_file "$work/src/A.001" 3000
  random_file "$work/src/B.002" 70000
  chmod 0600 "$work/src/A.001"
  chmod 0755 "$work/src/B.002"
  mount_img f.img
  [ "$(findmnt -n -t fuse.strata-mount -o TARGET --mountpoint "$mnt")" = "$mnt" ] || fail "findmnt -t fuse.strata-mount: $(findmnt -n -o FSTYPE "$mnt")"
  expect_refusal "Operation not permitted" cp -a "$work/src/." "$mnt/"
  unmount
  format f.img floppy-1440k
  mount_img f.img -o quiet
  cp -a "$work/src/." "$mnt/" || fail "cp -a with -o quiet"
  same_folders "$work/src" "$mnt"
  rm "$mnt"/*
  rsync -a --inplace "$work/src/" "$mnt/" || fail "rsync -a --inplace with -o quiet"
  same_folders "$work/src" "$mnt"
  rm "$mnt"/*
  tar -C "$work/src" -cf "$work/src.tar" . && tar -C "$mnt" -xf "$work/src.tar" || fail "tar x with -o quiet"
  same_folders "$work/src" "$mnt"
  # sqlite3's default journal is a file named DATA.001-journal, which the format cannot hold:
  # the cause is logged by name; with the journal in memory the database works.
  sqlite3 "$mnt/DATA.001" "create table t(x); insert into t values (42);" 2>/dev/null &&
    fail "sqlite3 with a journal file succeeded"
  grep -q "DATA.001-journal: not created" "$work/mount.err" || fail "no message names the journal: $(cat "$work/mount.err")"
  rm -f "$mnt/DATA.001"
  sqlite3 "$mnt/DATA.001" "pragma journal_mode=memory; create table t(x); insert into t values (42);" >/dev/null ||
    fail "sqlite3 with its journal in memory"
  umount -t fuse.strata-mount "$mnt" || fail "umount -t fuse.strata-mount"
  wait "$mount_pid" || fail "strata-mount exited with $? after umount"
  mount_pid=
  img get f.img DATA.001 "$work/data.db" && [ "$(sqlite3 "$work/data.db" "select x from t")" = 42 ] ||
    fail "the database after unmount"
  # A daemon killed leaves no dead folder behind (auto_unmount).
  mount_img f.img
  kill -9 "$mount_pid"; wait "$mount_pid" 2>/dev/null; mount_pid=
  for _ in $(seq 100); do mountpoint -q "$mnt" || break; sleep 0.05; done
  mountpoint -q "$mnt" && fail "a killed daemon left its folder mounted"
  # In the background with no /dev/log, messages go to the standard error it was started with.
  if [ ! -e /dev/log ]; then
    "$MOUNT" f.img "$mnt" 2>"$work/background.err" || fail "strata-mount in the background"
    touch "$mnt/BAD.0" 2>/dev/null
    fusermount3 -u "$mnt"
    for _ in $(seq 100); do grep -q "BAD.0: not created" "$work/background.err" && break; sleep 0.05; done
    grep -q "^strata-mount: BAD.0: not created" "$work/background.err" || fail "background messages: $(cat "$work/background.err")"
  fi
  # An fstab line of type fuse.strata-mount, and mount DIR: mount(8) finds the program on its own
  # PATH, so this build's strata-mount is put there in a mount namespace of the test's own.
  if command -v unshare >/dev/null && unshare -m true 2>/dev/null; then
    mkdir -p "$work/bin" && ln -s "$MOUNT" "$work/bin/strata-mount"
    echo "$work/f.img $mnt fuse.strata-mount defaults,noauto 0 0" >"$work/fstab"
    unshare -m --propagation private sh -c "mount --bind '$work/bin' /usr/local/sbin && mount -T '$work/fstab' '$mnt' &&
      echo fstab >'$mnt/TAB.003' && umount '$mnt'" 2>>"$work/mount.err" || fail "mount DIR from an fstab line"
    [ "$(timeout 10 "$IMG" -q get --wait f.img TAB.003 -)" = fstab ] || fail "TAB.003 after the fstab mount"
  else
    echo "note: no mount namespace here; the fstab line is not tried"
  fi
}

# cut_at N IMAGE KIND OP: the daemon killed just before its N-th write to the image (SIGKILL
# injected by strace) while OP runs on the mount; returns once it is gone and unmounted.
# Leaves $work/cut_died 1 when the kill came, 0 when OP finished before its N-th write.
cut_at() {
  local n=$1 image=$2 kind=$3 op=$4
  # LeakSanitizer cannot run under ptrace: a sanitized daemon that ends normally would fail.
  ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0" \
    env --default-signal=INT,TERM strace -f -o /dev/null -e trace=pwrite64 -e inject=pwrite64:signal=SIGKILL:when="$n" \
    "$MOUNT" "$image" "$mnt" -f --kind "$kind" 2>>"$work/mount.err" &
  mount_pid=$!
  wait_mounted
  "$op" 2>/dev/null
  # A daemon still serving is unmounted and ends with 0; one killed makes strace end as killed.
  mountpoint -q "$mnt" && fusermount3 -u "$mnt" 2>/dev/null
  wait "$mount_pid"
  local rc=$?
  mount_pid=
  if [ "$rc" -eq 137 ]; then echo 1; elif [ "$rc" -eq 0 ]; then echo 0; else echo "strace ended with $rc"; fi >"$work/cut_died"
  for _ in $(seq 100); do mountpoint -q "$mnt" || break; sleep 0.05; done
  mountpoint -q "$mnt" && fusermount3 -u "$mnt" 2>/dev/null
  return 0
}

op_replace() { cp "$work/new" "$mnt/OLD.001"; }
op_rename() { mv "$mnt/A.002" "$mnt/OLD.001"; }
op_rm() { rm "$mnt"/R*; }
op_case() { mv "$mnt/A.002" "$mnt/a.002"; }

# The stored files of IMAGE as "NAME.NNN SHA" lines.
stored_state() {
  local image=$1 kind=$2 name
  img ls "$image" --kind "$kind" --json | python3 -c 'import json,sys; [print(f["file"]) for f in json.load(sys.stdin)["files"]]' |
    while read -r name; do
      echo "$name $(img get "$image" "$name" - --kind "$kind" | sha256sum | cut -c1-16)"
    done
}

case_cuts() {
  # A replacing cp, a rename over a file, a change of case and an rm of many files, with the
  # daemon killed at every write it makes to the image in turn, on each family of media: the
  # volume is clean afterwards, every file holds its old bytes or its new ones (a file being
  # removed is there whole or gone), nothing else changed, and no scratch name appears.
  command -v strace >/dev/null || { echo "SKIPPED: no strace"; exit 77; }
  random_file "$work/old" 3000
  random_file "$work/new" 5000
  random_file "$work/a" 1500
  random_file "$work/k" 700
  local sha_old sha_new sha_a
  sha_old=$(sha256sum <"$work/old" | cut -c1-16)
  sha_new=$(sha256sum <"$work/new" | cut -c1-16)
  sha_a=$(sha256sum <"$work/a" | cut -c1-16)
  for kind in floppy-1440k perom-1f5b flash-1m card-16m; do
    format base.img "$kind"
    img put base.img "$work/old" OLD.1 --kind "$kind"
    img put base.img "$work/a" A.2 --kind "$kind"
    img put base.img "$work/k" KEEP.3 --kind "$kind"
    for i in 1 2 3 4 5 6; do img put base.img "$work/k" "R$i.4$i" --kind "$kind"; done
    local sha_k
    sha_k=$(sha256sum <"$work/k" | cut -c1-16)
    for op in op_replace op_rename op_case op_rm; do
      local n=0 kills=0
      while :; do
        n=$((n + 1))
        cp base.img cut.img
        cut_at "$n" cut.img "$kind" "$op"
        local died
        died=$(cat "$work/cut_died")
        [ "$died" = 0 ] && break
        [ "$died" = 1 ] || fail "$kind $op, cut at write $n: $died"
        kills=$((kills + 1))
        clean cut.img --kind "$kind"
        local state
        state=$(stored_state cut.img "$kind")
        grep -q '^~' <<<"$state" && fail "$kind $op, cut at write $n: a scratch name: $state"
        grep -q "^KEEP.003 $sha_k\$" <<<"$state" || fail "$kind $op, cut at write $n: KEEP.003 changed: $state"
        local old_file a_file rest
        old_file=$(awk '$1 == "OLD.001" {print $2}' <<<"$state")
        a_file=$(awk 'tolower($1) == "a.002" {print $1, $2}' <<<"$state")
        case $op in
          op_replace) [ "$old_file" = "$sha_old" ] || [ "$old_file" = "$sha_new" ] || fail "$kind replace, cut at $n: OLD.001 $old_file" ;;
          op_rename) { [ "$old_file" = "$sha_old" ] && [ "$a_file" = "A.002 $sha_a" ]; } ||
                     { [ "$old_file" = "$sha_a" ] && [ -z "$a_file" ]; } || fail "$kind rename, cut at $n: $state" ;;
          op_case) [ "$a_file" = "A.002 $sha_a" ] || [ "$a_file" = "a.002 $sha_a" ] || fail "$kind case, cut at $n: $state" ;;
          op_rm) rest=$(grep '^R' <<<"$state" | grep -v " $sha_k\$")
                 [ -z "$rest" ] || fail "$kind rm, cut at $n: $rest" ;;
        esac
        [ "$n" -lt 200 ] || fail "$kind $op: still writing after 200 writes"
      done
      [ "$kills" -gt 0 ] || fail "$kind $op: no write to cut at"
      # The operation finished uncut: its result is the new state.
      clean cut.img --kind "$kind"
      echo "$kind $op: cut at each of $kills writes"
    done
  done
}

case_kill() {
  # kill -9 while files are being copied in (over and over, replacing the copies before): the
  # image stays clean and mountable, and every file whose close returned before the kill reads
  # back as it was written.
  for kind in floppy-1440k flash-1m card-1m; do
    format "$kind.img" "$kind"
    for j in $(seq 0 19); do random_file "$work/src$j" $((15000 + j * 100)); done
    mount_img "$kind.img" --kind "$kind"
    # A file synced and still open is stored as well.
    python3 -c 'import os, sys, time
fd = os.open(sys.argv[1], os.O_WRONLY | os.O_CREAT, 0o644)
os.write(fd, b"synced, never closed")
os.fsync(fd)
open(sys.argv[2], "w").close()
time.sleep(60)' "$mnt/SYNCED.001" "$work/ready" &
    local syncer=$!
    for _ in $(seq 600); do [ -e "$work/ready" ] && break; sleep 0.05; done
    rm -f "$work/ready"
    : >"$work/closed"
    (for i in $(seq 100000); do
       j=$((i % 20))
       cp "$work/src$j" "$mnt/F$j.001" 2>/dev/null || exit 0
       # Once the killed daemon's folder is unmounted (auto_unmount) a cp lands in the bare
       # folder: only a copy onto the mount counts.
       [ "$(stat -f -c %t "$mnt")" = 65735546 ] || exit 0
       echo "F$j.001 $j" >>"$work/closed"
     done) &
    local writer=$!
    # The kill comes at a random point after the first close returned (waited for rather than
    # slept for, so a loaded machine still gives the test something to check).
    for _ in $(seq 600); do [ -s "$work/closed" ] && break; sleep 0.05; done
    sleep "0.$((RANDOM % 4))"
    kill -9 "$mount_pid"
    wait "$mount_pid" 2>/dev/null
    mount_pid=
    wait "$writer"
    kill "$syncer"; wait "$syncer" 2>/dev/null
    fusermount3 -u "$mnt" 2>/dev/null || umount -l "$mnt"
    [ -s "$work/closed" ] || fail "$kind: no file was closed before the kill"
    clean "$kind.img" --kind "$kind"
    mount_img "$kind.img" --kind "$kind"
    [ "$(cat "$mnt/SYNCED.001")" = "synced, never closed" ] || fail "$kind: SYNCED.001 not stored at fsync"
    sort -u "$work/closed" | while read -r name j; do
      cmp "$mnt/$name" "$work/src$j" || fail "$kind: $name closed before the kill"
    done || exit 1
    unmount
  done
}

case_term() {
  # SIGTERM and SIGINT end the mount as an unmount does. A file still open for writing is not
  # stored over its old copy (no program finished it) and is named in the log; one synced and
  # not changed since is stored; the exit status tells that something was left unstored. The
  # writer holds one descriptor (a shell redirection would dup and close it, which stores).
  for signal in TERM INT; do
    format f.img floppy-1440k
    img put f.img <(printf 'the old copy') OLD.1
    : >"$work/mount.err"
    mount_img f.img
    python3 -c 'import os, sys, time
m = sys.argv[1]
fd = os.open(m + "/OLD.001", os.O_WRONLY | os.O_TRUNC)
os.write(fd, b"half of a new copy")
new = os.open(m + "/NEW.002", os.O_WRONLY | os.O_CREAT, 0o644)
os.write(new, b"never finished")
synced = os.open(m + "/SYNCED.003", os.O_WRONLY | os.O_CREAT, 0o644)
os.write(synced, b"synced")
os.fsync(synced)
open(sys.argv[2], "w").close()
time.sleep(60)' "$mnt" "$work/ready" &
    local writer=$!
    for _ in $(seq 600); do [ -e "$work/ready" ] && break; sleep 0.05; done
    [ -e "$work/ready" ] || fail "the writer did not start"
    rm -f "$work/ready"
    kill -s "$signal" "$mount_pid"
    wait "$mount_pid"; local rc=$?
    mount_pid=
    kill "$writer"; wait "$writer" 2>/dev/null
    [ "$rc" -eq 1 ] || fail "strata-mount exited with $rc on SIG$signal with unfinished files"
    mountpoint -q "$mnt" && fail "still mounted after SIG$signal"
    clean f.img
    [ "$(img get f.img OLD.001 -)" = "the old copy" ] || fail "OLD.001 replaced by an unfinished copy at SIG$signal"
    [ "$(img get f.img SYNCED.003 -)" = "synced" ] || fail "SYNCED.003 not stored at SIG$signal"
    img ls f.img | grep -q NEW.002 && fail "an unfinished new file stored at SIG$signal"
    grep -q "OLD.001: still open for writing" "$work/mount.err" && grep -q "NEW.002: still open for writing" "$work/mount.err" ||
      fail "the unfinished files are not named: $(cat "$work/mount.err")"
  done
  # Without -f the command returns once the folder is mounted; after fusermount3 -u the process
  # in the background stores, ends and gives the image back.
  "$MOUNT" f.img "$mnt" 2>>"$work/mount.err" || fail "strata-mount in the background"
  mountpoint -q "$mnt" || fail "not mounted when strata-mount returned"
  echo background >"$mnt/BACK.001"
  fusermount3 -u "$mnt" || fail "fusermount3 -u"
  [ "$(timeout 10 "$IMG" -q get --wait f.img BACK.001 -)" = background ] || fail "BACK.001 after the background mount"
}

"case_$case_name"
echo "passed: $case_name"
