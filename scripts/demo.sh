#!/usr/bin/env bash
# Builds the kit and runs its main jobs on simulated hardware, in a scratch
# directory: blank check, programming, read-back and compare of an EPROM on the
# simulated adapter, then an SMK download to the simulated ROM emulator.
set -euo pipefail
cd "$(dirname "$0")/.."
top=$PWD
scripts/setup-deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j "$(nproc)"
bin=$top/build/bin

work=$(mktemp -d /tmp/rombench-demo.XXXXXX)
cd "$work"
echo
echo "### Demo directory: $work"

# A 4 KB test pattern to program.
/usr/bin/python3 - <<'PY'
data = bytes((i * 7 + (i >> 8)) & 0xFF for i in range(4096))
open("pattern.bin", "wb").write(data)
open("pattern.rom", "w").write("".join(f" {b} " for b in data))
PY

export ROMTOOLS_PORT=sim:eprom.bin ROMTOOLS_TRACE=$work/romtools.trace

echo; echo "### romblank: an erased 32 KB memory (created on first use), 4 k-octets"
printf '4\n\n\n\n' | "$bin/romblank"

echo; echo "### romprog: program pattern.rom with 10 ms pulses, one EPROM"
printf 'pattern\n10\n\n\n\n\n\nn\n' | "$bin/romprog"

echo; echo "### romread: read 4 k-octets back into copy.rom"
printf '4\ncopy\n\n\n\n' | "$bin/romread"
cmp -s copy.rom pattern.rom && echo ">>> copy.rom equals pattern.rom"

echo; echo "### romcomp: compare against the file (no difference lines expected)"
printf 'pattern\n\n\n\n' | "$bin/romcomp"

echo; echo "### romblank again: now marks show the programmed bits"
printf '1\n\n\n\n' | "$bin/romblank" | tail -c 300; echo

echo; echo "### SMK: download an Intel Hex file (made by objcopy) to the simulated emulator"
objcopy -I binary -O ihex pattern.bin pattern.hex
# Setup file: slot 0 = 27256, 8-bit, Intel, offset 0, background FF, editor file Off,
# download On, port Auto.
/usr/bin/python3 -c 'import sys; open("SMKE.SET","wb").write(bytes([2,0,0,0,0,0,0,0,0,0]) + bytes(90) + bytes([0,0]))'
SMK_PORTS=sim:emulator.bin SMK_TRACE=$work/smk.trace "$bin/SMK" pattern.hex || true
/usr/bin/python3 - <<'PY'
mem = open("emulator.bin", "rb").read()
pat = open("pattern.bin", "rb").read()
img = mem[-32768:]
print(">>> emulator memory: %d bytes; image at the top: %s" % (len(mem), "matches" if img[:4096] == pat else "DIFFERS"))
PY
echo; echo "### Traces: $(wc -l < romtools.trace) adapter accesses, $(wc -l < smk.trace) emulator link accesses"
echo "### Try the full-screen views yourself:  cd $work && SMK_PORTS=sim:emulator.bin $bin/SMK EDIT"
