"""Booting Debian's own kernel under QEMU (TCG) with a busybox initramfs.

The kernel, its modules and busybox come from Debian packages fetched with
`apt-get download` and unpacked with `dpkg-deb -x` into a cache (never
installed on this machine), keyed by the package versions, so only the first
run downloads anything:

    import vm
    kernel = vm.kernel()                       # or vm.skip_reason() first
    kernel = vm.kernel(vm.RASPI3B)             # arm64 on an emulated Raspberry Pi 3
    guest = vm.Guest(kernel, modules=["configfs"], extra_modules=[ko_path],
                     files={"/data/x": host_path}, binaries=[host_program])
    result = guest.run("echo hello", timeout=120, collect=["/tmp/log"])
    result.output, result.rc, result.files["/tmp/log"]

The script runs as root in the guest with /proc, /sys, /dev, configfs,
tracefs and debugfs mounted; its standard output and error come back whole
on a second serial line, the kernel's console on the first (kept in
`result.console` for a failure's message). A binary is copied with the shared
libraries it needs, at the same paths.

Two machines: a PC (`PC`, Debian's amd64 kernel, the default) and a
Raspberry Pi 3 (`RASPI3B`: Debian's arm64 kernel on `-M raspi3b` with the
Pi's device tree from the kernel package, the Pi's own drivers for its UARTs
and GPIO). Programs of the guest's architecture are copied with their
libraries found by their own loader (under binfmt for a foreign one).

ROMBENCH_VM_CACHE moves the cache (default ~/.cache/rombench-vm).
"""
import base64
import functools
import os
import shutil
import stat
import struct
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
import elf_cpu  # noqa: E402


class Machine:
    """One kind of guest: its QEMU, Debian architecture and boot."""

    def __init__(self, qemu, qemu_package, arch, qemu_args, console, board=False,
                 dtb=None, modules=(), halt="poweroff -f", elf_machine=None):
        self.qemu = qemu
        self.qemu_package = qemu_package
        self.arch = arch
        self.qemu_args = list(qemu_args)
        self.console = console      # the kernel's console, on QEMU's first serial line
        self.board = board          # a board fixes its memory and CPUs
        self.dtb = dtb              # the device tree's path in the image package
        self.modules = list(modules)  # the kernel's own modules every guest loads
        self.halt = halt            # how the guest's last command ends QEMU
        self.elf_machine = elf_machine  # e_machine of its programs

    def package(self, name):
        """A package name of this architecture, as apt names it here."""
        return name if self.arch == "amd64" else f"{name}:{self.arch}"


PC = Machine("qemu-system-x86_64", "qemu-system-x86", "amd64", ["-accel", "tcg"], "ttyS0",
             elf_machine=62)
# The Pi has no power-off: the guest reboots through the SoC's watchdog
# (bcm2835_wdt) and QEMU, told -no-reboot, ends. Its four cores share one
# host thread: on a busy or small host that is two to three times faster.
RASPI3B = Machine("qemu-system-aarch64", "qemu-system-arm", "arm64",
                  ["-M", "raspi3b", "-accel", "tcg,thread=single"], "ttyAMA0",
                  board=True, dtb="broadcom/bcm2837-rpi-3-b.dtb", modules=["bcm2835_wdt"],
                  halt="reboot -f", elf_machine=183)


def cache_dir():
    d = os.environ.get("ROMBENCH_VM_CACHE") or os.path.join(
        os.path.expanduser("~"), ".cache", "rombench-vm")
    os.makedirs(d, exist_ok=True)
    return d


def skip_reason(binaries=(), machine=None):
    """Why no guest of `machine` (the PC by default) can run here, or run
    `binaries` (the host programs it would be given), or None."""
    machine = machine or PC
    for b in binaries:
        cpu = elf_cpu.elf_machine(b)
        if cpu != machine.elf_machine:
            return (f"{os.path.basename(b)} is built for {elf_cpu.cpu_name(cpu)}: "
                    f"the guest is an {elf_cpu.cpu_name(machine.elf_machine)} machine")
    if not shutil.which(machine.qemu):
        return f"{machine.qemu} is not installed (Debian package {machine.qemu_package})"
    for tool in ("apt-get", "apt-cache", "dpkg-deb"):
        if not shutil.which(tool):
            return f"{tool} is missing"
    try:
        candidate(machine.package(f"linux-image-{machine.arch}"))
        candidate(machine.package("busybox-static"))
    except RuntimeError as e:
        return str(e)
    return None


@functools.lru_cache(maxsize=None)  # apt-cache takes a second or more on a busy machine
def candidate(package):
    """The version apt would fetch of `package`."""
    out = subprocess.run(["apt-cache", "policy", package], capture_output=True, text=True).stdout
    for line in out.splitlines():
        line = line.strip()
        if line.startswith("Candidate:"):
            version = line.split(None, 1)[1]
            if version != "(none)":
                return version
    raise RuntimeError(f"apt knows no package {package} (run apt-get update)")


@functools.lru_cache(maxsize=None)
def depends(package):
    out = subprocess.run(["apt-cache", "depends", package], capture_output=True, text=True).stdout
    return [l.split(":", 1)[1].strip() for l in out.splitlines()
            if l.strip().startswith("Depends:")]


def unpacked(*packages):
    """The packages' files unpacked together into one tree in the cache (so
    that links from one package into another resolve); fetched on first use.
    A package is a name (apt's candidate version) or "name=version"."""
    pinned = []
    for p in packages:
        name, _, version = p.partition("=")
        pinned.append(f"{name}={version or candidate(name)}")
    key = "+".join(p.replace("=", "_") for p in pinned).replace(":", "%3a")
    root = os.path.join(cache_dir(), "debs", key)
    if os.path.isdir(root):
        return root
    with tempfile.TemporaryDirectory(dir=cache_dir()) as work:
        os.chmod(work, 0o755)  # apt's downloads run in their sandbox as _apt
        got = subprocess.run(["apt-get", "download", "-q", *pinned], cwd=work,
                             capture_output=True, text=True)
        if got.returncode != 0:
            raise RuntimeError("apt-get download " + " ".join(pinned) + ": " + got.stderr.strip())
        tree = os.path.join(work, "tree")
        for deb in sorted(f for f in os.listdir(work) if f.endswith(".deb")):
            subprocess.run(["dpkg-deb", "-x", os.path.join(work, deb), tree], check=True)
        os.makedirs(os.path.dirname(root), exist_ok=True)
        try:
            os.rename(tree, root)
        except OSError:
            # Another test unpacked the same packages meanwhile (CTest runs
            # the guest tests in parallel): theirs is as good as ours.
            if not os.path.isdir(root):
                raise
    return root


class Kernel:
    """Debian's kernel of the machine's architecture: the image package that
    linux-image-ARCH names."""

    def __init__(self, machine=PC):
        self.machine = machine
        meta = machine.package(f"linux-image-{machine.arch}")
        self.package = next(d for d in depends(meta) if d.startswith("linux-image-"))
        self.release = self.package[len("linux-image-"):].split(":")[0]
        self.version = candidate(self.package)
        self.root = unpacked(self.package)
        self.vmlinuz = os.path.join(self.root, "boot", "vmlinuz-" + self.release)
        self.modules = os.path.join(self.root, "lib", "modules", self.release)
        self.dtb = machine.dtb and os.path.join(self.root, "usr", "lib",
                                                "linux-image-" + self.release, machine.dtb)

    def module_paths(self, names):
        """The .ko files of the named modules and of all they depend on, in
        load order."""
        by_name = {}
        for top, _, files in os.walk(os.path.join(self.modules, "kernel")):
            for f in files:
                if f.endswith(".ko"):
                    by_name[f[:-3].replace("-", "_")] = os.path.join(top, f)
        order = []

        def add(name):
            key = name.replace("-", "_")
            if key not in by_name:
                raise RuntimeError(f"{self.release} has no module {name}")
            path = by_name[key]
            for dep in module_info(path).get("depends", "").split(","):
                if dep:
                    add(dep)
            if path not in order:
                order.append(path)

        for name in names:
            add(name)
        return order


def module_info(path):
    """The key=value pairs of a module's .modinfo section (ELF64, little
    endian, as x86-64 and arm64 modules are)."""
    with open(path, "rb") as f:
        elf = f.read()
    shoff = struct.unpack_from("<Q", elf, 0x28)[0]
    shentsize, shnum, shstrndx = struct.unpack_from("<HHH", elf, 0x3A)

    def section(i):
        name, _, _, _, offset, size = struct.unpack_from("<IIQQQQ", elf, shoff + i * shentsize)
        return name, offset, size

    _, str_off, _ = section(shstrndx)
    info = {}
    for i in range(shnum):
        name, offset, size = section(i)
        if elf[str_off + name:elf.index(b"\0", str_off + name)] == b".modinfo":
            for item in elf[offset:offset + size].split(b"\0"):
                key, eq, value = item.decode("utf-8", "replace").partition("=")
                if eq:
                    info.setdefault(key, value)
    return info


_kernels = {}


def kernel(machine=PC):
    if machine not in _kernels:
        _kernels[machine] = Kernel(machine)
    return _kernels[machine]


def busybox(machine=PC):
    return os.path.join(unpacked(machine.package("busybox-static")), "bin", "busybox")


def elf_header(binary):
    """(e_machine, the PT_INTERP path or None) of an ELF64 little-endian
    program."""
    with open(binary, "rb") as f:
        elf = f.read()
    if elf[:4] != b"\x7fELF" or elf[4] != 2 or elf[5] != 1:
        return None, None
    machine = struct.unpack_from("<H", elf, 0x12)[0]
    phoff = struct.unpack_from("<Q", elf, 0x20)[0]
    phentsize, phnum = struct.unpack_from("<HH", elf, 0x36)
    for i in range(phnum):
        kind, _, offset, _, _, size = struct.unpack_from("<IIQQQQ", elf, phoff + i * phentsize)
        if kind == 3:  # PT_INTERP
            return machine, elf[offset:offset + size].rstrip(b"\0").decode()
    return machine, None


def architecture_problem(machine, binary):
    """Why `binary` cannot run in a guest of `machine`, or None."""
    if not os.path.exists(binary):
        return f"{binary} is not built"
    if elf_header(binary)[0] != machine.elf_machine:
        return f"{binary} is not a program for {machine.arch}"
    return None


def shared_libraries(binary):
    """The shared libraries (and the loader) a dynamic binary needs, as its
    own loader lists them (ldd knows only the host's loaders)."""
    _, interp = elf_header(binary)
    if not interp:
        return []
    out = subprocess.run([interp, "--list", binary], capture_output=True, text=True)
    libs = [interp]  # at the path the program names, which the list may resolve
    for line in out.stdout.splitlines():
        parts = line.split()
        if "=>" in parts:
            target = parts[parts.index("=>") + 1]
            if target.startswith("/"):
                libs.append(target)
        elif parts and parts[0].startswith("/"):
            libs.append(parts[0])
    return libs


class Cpio:
    """An uncompressed newc archive, as the kernel unpacks an initramfs."""

    def __init__(self):
        self.data = bytearray()
        self.ino = 1
        self.seen = set()

    def _entry(self, name, mode, body=b""):
        head = "070701" + "".join(f"{v:08X}" for v in (
            self.ino, mode, 0, 0, 1, 0, len(body), 0, 0, 0, 0, len(name) + 1, 0))
        self.ino += 1
        self.data += head.encode() + name.encode() + b"\0"
        self.data += b"\0" * (-len(self.data) % 4)
        self.data += body
        self.data += b"\0" * (-len(self.data) % 4)

    def dir(self, path):
        path = path.strip("/")
        if not path or path in self.seen:
            return
        self.dir(os.path.dirname(path))
        self.seen.add(path)
        self._entry(path, stat.S_IFDIR | 0o755)

    def file(self, path, body, mode=0o644):
        path = path.strip("/")
        self.dir(os.path.dirname(path))
        if path in self.seen:
            return
        self.seen.add(path)
        self._entry(path, stat.S_IFREG | mode, body)

    def symlink(self, path, target):
        path = path.strip("/")
        self.dir(os.path.dirname(path))
        self.seen.add(path)
        self._entry(path, stat.S_IFLNK | 0o777, target.encode())

    def host_file(self, path, host):
        host_real = os.path.realpath(host)
        with open(host_real, "rb") as f:
            self.file(path, f.read(), os.stat(host_real).st_mode & 0o777)

    def finish(self):
        self._entry("TRACE!!!", 0)
        return bytes(self.data)


INIT = """#!/bin/busybox sh
/bin/busybox --install -s /bin
export PATH=/bin:/sbin:/usr/bin:/usr/sbin
mount -t proc proc /proc
mount -t sysfs sys /sys
mount -t devtmpfs dev /dev
# /tmp stays on the initramfs (already in memory): a tmpfs over it would hide
# the programs of a build that lies under /tmp on the host.
mkdir -p /tmp /dev/pts
# The output line is opened once: the Pi's mini UART sends a stray byte at
# each open, which the start marker leaves behind.
exec 9> /dev/ttyS1
echo "@@START" >&9
for m in $(cat /modules.list); do insmod "$m" || echo "insmod $m failed" >&9; done
mount -t configfs none /sys/kernel/config 2>/dev/null
mount -t tracefs none /sys/kernel/tracing 2>/dev/null
mount -t debugfs none /sys/kernel/debug 2>/dev/null
cd /tmp
sh /script.sh >&9 2>&1 < /dev/null 9>&-
rc=$?
echo >&9  # the markers start a line of their own
for f in $(cat /collect.list); do
  echo "@@FILE $f" >&9
  [ -f "$f" ] && base64 "$f" >&9
  echo "@@END" >&9
done
echo "@@RC $rc" >&9
sync
@HALT@
"""


class Result:
    def __init__(self, output, rc, files, console, seconds):
        self.output = output  # the script's standard output and error
        self.rc = rc          # its exit code; None when the guest did not finish
        self.files = files    # collected guest path -> bytes (None when missing)
        self.console = console
        self.seconds = seconds


class Guest:
    """modules: names of the kernel's own modules (their dependencies come
    too); extra_modules: .ko files built elsewhere, loaded after them in the
    order given; files: guest path -> host path, or bytes (made executable);
    binaries: host programs, copied to the same path with their libraries;
    memory_mb and cpus size a PC (a board has its own)."""

    def __init__(self, kern, modules=(), extra_modules=(), files=None, binaries=(),
                 memory_mb=512, cpus=1):
        self.kernel = kern
        self.modules = kern.module_paths(kern.machine.modules + list(modules)) + list(extra_modules)
        self.files = dict(files or {})
        self.binaries = list(binaries)
        self.memory_mb = memory_mb
        self.cpus = cpus

    def _initramfs(self, script, collect):
        c = Cpio()
        c.host_file("/bin/busybox", busybox(self.kernel.machine))
        for d in ("proc", "sys", "dev", "tmp", "etc", "sbin", "usr/bin", "usr/sbin"):
            c.dir(d)
        c.file("/init", INIT.replace("@HALT@", self.kernel.machine.halt).encode(), 0o755)
        c.file("/script.sh", script.encode(), 0o755)
        c.file("/collect.list", "\n".join(collect).encode())
        names = []
        for i, path in enumerate(self.modules):
            name = f"/modules/{i:02d}-{os.path.basename(path)}"
            c.host_file(name, path)
            names.append(name)
        c.file("/modules.list", "\n".join(names).encode())
        for b in self.binaries:
            for lib in shared_libraries(b):
                c.host_file(lib, lib)  # at the path the loader looks for it
            c.host_file(b, b)
        for guest_path, host in self.files.items():
            if isinstance(host, bytes):
                c.file(guest_path, host, 0o755)
            else:
                c.host_file(guest_path, host)
        return c.finish()

    def run(self, script, timeout=300, collect=()):
        with tempfile.TemporaryDirectory(prefix="rombench-vm-") as work:
            initrd = os.path.join(work, "initrd")
            with open(initrd, "wb") as f:
                f.write(self._initramfs(script, collect))
            out_path = os.path.join(work, "out")
            console_path = os.path.join(work, "console")
            machine = self.kernel.machine
            sized = [] if machine.board else ["-m", str(self.memory_mb), "-smp", str(self.cpus)]
            cmd = [machine.qemu, *machine.qemu_args, *sized,
                   "-nographic", "-no-reboot", "-nodefaults", "-monitor", "none",
                   "-kernel", self.kernel.vmlinuz, "-initrd", initrd,
                   "-append", f"console={machine.console} panic=-1 loglevel=4 rdinit=/init",
                   "-serial", "file:" + console_path, "-serial", "file:" + out_path]
            if self.kernel.dtb:
                cmd += ["-dtb", self.kernel.dtb]
            start = time.monotonic()
            try:
                subprocess.run(cmd, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                               stderr=subprocess.DEVNULL, timeout=timeout)
            except subprocess.TimeoutExpired:
                pass
            seconds = time.monotonic() - start
            with open(out_path, "rb") as f:
                raw = f.read().decode("utf-8", "replace").replace("\r\n", "\n")
            with open(console_path, "rb") as f:
                console = f.read().decode("utf-8", "replace")
        return _parse(raw, console, seconds)


def _parse(raw, console, seconds):
    lines = raw.split("\n")
    start = next((i for i, line in enumerate(lines) if line.endswith("@@START")), None)
    if start is not None:
        lines = lines[start + 1:]
    output, files, rc = [], {}, None
    i = 0
    while i < len(lines) and not lines[i].startswith("@@FILE ") and not lines[i].startswith("@@RC "):
        output.append(lines[i])
        i += 1
    while i < len(lines):
        line = lines[i]
        if line.startswith("@@FILE "):
            name = line[7:]
            body = []
            i += 1
            while i < len(lines) and lines[i] != "@@END":
                body.append(lines[i])
                i += 1
            files[name] = base64.b64decode("".join(body)) if body else None
        elif line.startswith("@@RC "):
            rc = int(line[5:])
        i += 1
    if output and output[-1] == "":
        output.pop()  # the line end before the markers
    return Result("\n".join(output), rc, files, console, seconds)
