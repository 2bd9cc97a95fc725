#!/usr/bin/env python3
"""How long sigrok-cli takes to decode the kit's dumps with the protocol
decoders, beside the time the traffic takes on the wire and the time the
program took to make it on a simulated board:

    python3 bench/decoder_speed.py [BUILD/bin]

A 27010 download (131,072 locations, about 3 million writes) decoded at
10 MHz, and a 1 k-octet romread (8,192 bit reads of 25 ms) at 4 MHz. Each
decode is checked against the simulated board's memory."""
import os
import random
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE = os.path.dirname(HERE)
sys.path.insert(0, os.path.join(SOURCE, "tests", "emuhost"))
sys.path.insert(0, os.path.join(SOURCE, "tests", "decoders"))
import sigrok_support as ss  # noqa: E402
import smk_support as smk  # noqa: E402

BIN = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else os.path.join(SOURCE, "build", "bin"))


def timed(argv, **kw):
    start = time.monotonic()
    p = subprocess.run(argv, capture_output=True, timeout=3600, **kw)
    seconds = time.monotonic() - start
    if p.returncode != 0 or (argv[0] == "sigrok-cli" and p.stderr):
        sys.exit("%s failed: %s" % (argv[0], p.stderr.decode()[-500:]))
    return seconds, p.stdout


def wire_seconds(vcd):
    """The time of the dump's last time stamp."""
    with open(vcd, "rb") as f:
        f.seek(max(0, os.path.getsize(vcd) - 200))
        stamps = [l for l in f.read().split(b"\n") if l.startswith(b"#")]
    return int(stamps[-1][1:]) / 1e9


def decode(dump, rate, pd, what):
    args = ss.input_args(dump, rate, 8) + ["-P", pd] + what
    return timed(["sigrok-cli"] + args, env=ss.env())


def report(name, wire, made, decodes):
    print("%s: %.1f s on the wire, made in %.2f s on the simulated board" % (name, wire, made))
    for what, seconds in decodes:
        print("  sigrok-cli %-34s %6.1f s  (%.2f x the wire time)" % (what, seconds,
                                                                    seconds / wire))


def download(tmp):
    with open(os.path.join(tmp, "SMKE.SET"), "wb") as f:
        f.write(smk.setup_file(smk.record(rom=0, ftype=3)))
    with open(os.path.join(tmp, "image.bin"), "wb") as f:
        f.write(random.Random(1).randbytes(0x20000))
    env = {k: v for k, v in os.environ.items() if not k.startswith("SMK_")}
    env.update({"SMK_PORTS": "sim:emulator.bin", "SMK_TRACE": "load.vcd"})
    made, _ = timed([os.path.join(BIN, "SMK"), "image.bin"], cwd=tmp, env=env)
    dump = os.path.join(tmp, "load.vcd")
    pd = ss.readme_mapping("rombench_link")
    binary_s, memory = decode(dump, ss.LINK_RATE, pd, ["-B", "rombench_link=memory"])
    with open(os.path.join(tmp, "emulator.bin"), "rb") as f:
        assert memory == f.read(), "the decoded memory differs from the emulator's"
    ann_s, _ = decode(dump, ss.LINK_RATE, pd, ["-A", "rombench_link"])
    # The probe's 32 writes, the start sequence's 2, 23 a location, the last.
    writes = 32 + 2 + 23 * 0x20000 + 1
    report("27010 download, %d writes" % writes, wire_seconds(dump), made,
           [("-B rombench_link=memory", binary_s), ("-A rombench_link (every row)", ann_s)])


def read(tmp):
    memory = random.Random(2).randbytes(1024)
    with open(os.path.join(tmp, "eprom.bin"), "wb") as f:
        f.write(memory)
    env = {k: v for k, v in os.environ.items() if not k.startswith("ROMTOOLS_")}
    env.update({"ROMTOOLS_PORT": "sim:eprom.bin", "ROMTOOLS_TRACE": "read.vcd",
                "LC_ALL": "C.UTF-8"})
    made, _ = timed([os.path.join(BIN, "romread")], cwd=tmp, env=env, input=b"1\ncopy\n\n\n\n")
    dump = os.path.join(tmp, "read.vcd")
    pd = ss.readme_mapping("rombench_adapter")
    binary_s, image = decode(dump, ss.ADAPTER_RATE, pd, ["-B", "rombench_adapter=image"])
    assert image == memory, "the decoded image differs from the memory"
    report("romread of 1 k-octet", wire_seconds(dump), made,
           [("-B rombench_adapter=image", binary_s)])


def main():
    with tempfile.TemporaryDirectory(prefix="decoder_speed_") as tmp:
        download(tmp)
        read(tmp)


if __name__ == "__main__":
    main()
