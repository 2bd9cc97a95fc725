"""Booting Debian's own kernel under QEMU (TCG) with a busybox initramfs.

The kernel, its modules and busybox come from Debian packages fetched with
`apt-get download` and unpacked with `dpkg-deb -x` into a cache (never
installed on this machine), keyed by the package versions, so only the first
run downloads anything:

    import vm
    kernel = vm.kernel()                       # or vm.skip_reason() first
    guest = vm.Guest(kernel, modules=["configfs"], extra_modules=[ko_path],
                     files={"/data/x": host_path}, binaries=[host_program])
    result = guest.run("echo hello", timeout=120, collect=["/tmp/log"])
    result.output, result.rc, result.files["/tmp/log"]

The script runs as root in the guest with /proc, /sys, /dev, configfs,
tracefs and debugfs mounted; its standard output and error come back whole
on a second serial line, the kernel's console on the first (kept in
`result.console` for a failure's message). A binary is copied with the shared
libraries it needs, at the same paths.

ROMBENCH_VM_CACHE moves the cache (default ~/.cache/rombench-vm).
"""
import base64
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

QEMU = "qemu-system-x86_64"
IMAGE_META = "linux-image-amd64"
BUSYBOX = "busybox-static"


def cache_dir():
    d = os.environ.get("ROMBENCH_VM_CACHE") or os.path.join(
        os.path.expanduser("~"), ".cache", "rombench-vm")
    os.makedirs(d, exist_ok=True)
    return d


def skip_reason(binaries=()):
    """Why no guest can run here, or run `binaries` (the host programs it
    would be given), or None."""
    for b in binaries:
        machine = elf_cpu.elf_machine(b)
        if machine != elf_cpu.X86_64:
            return (f"{os.path.basename(b)} is built for {elf_cpu.cpu_name(machine)}: "
                    "the guest is an x86-64 machine")
    if not shutil.which(QEMU):
        return f"{QEMU} is not installed (Debian package qemu-system-x86)"
    for tool in ("apt-get", "apt-cache", "dpkg-deb"):
        if not shutil.which(tool):
            return f"{tool} is missing"
    try:
        candidate(IMAGE_META)
    except RuntimeError as e:
        return str(e)
    return None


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
    """Debian's amd64 kernel: the image package that linux-image-amd64 names."""

    def __init__(self):
        self.package = next(d for d in depends(IMAGE_META) if d.startswith("linux-image-"))
        self.release = self.package[len("linux-image-"):]
        self.version = candidate(self.package)
        self.root = unpacked(self.package)
        self.vmlinuz = os.path.join(self.root, "boot", "vmlinuz-" + self.release)
        self.modules = os.path.join(self.root, "lib", "modules", self.release)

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
    endian, as x86-64 modules are)."""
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


_kernel = None


def kernel():
    global _kernel
    if _kernel is None:
        _kernel = Kernel()
    return _kernel


def busybox():
    return os.path.join(unpacked(BUSYBOX), "bin", "busybox")


def shared_libraries(binary):
    """The shared libraries (and the loader) a dynamic binary needs."""
    out = subprocess.run(["ldd", binary], capture_output=True, text=True)
    libs = []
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
for m in $(cat /modules.list); do insmod "$m" || echo "insmod $m failed" > /dev/ttyS1; done
mount -t configfs none /sys/kernel/config 2>/dev/null
mount -t tracefs none /sys/kernel/tracing 2>/dev/null
mount -t debugfs none /sys/kernel/debug 2>/dev/null
cd /tmp
sh /script.sh > /dev/ttyS1 2>&1 < /dev/null
rc=$?
echo > /dev/ttyS1  # the markers start a line of their own
for f in $(cat /collect.list); do
  echo "@@FILE $f" > /dev/ttyS1
  [ -f "$f" ] && base64 "$f" > /dev/ttyS1
  echo "@@END" > /dev/ttyS1
done
echo "@@RC $rc" > /dev/ttyS1
sync
poweroff -f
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
    binaries: host programs, copied to the same path with their libraries."""

    def __init__(self, kern, modules=(), extra_modules=(), files=None, binaries=(),
                 memory_mb=512, cpus=1):
        self.kernel = kern
        self.modules = kern.module_paths(modules) + list(extra_modules)
        self.files = dict(files or {})
        self.binaries = list(binaries)
        self.memory_mb = memory_mb
        self.cpus = cpus

    def _initramfs(self, script, collect):
        c = Cpio()
        c.host_file("/bin/busybox", busybox())
        for d in ("proc", "sys", "dev", "tmp", "etc", "sbin", "usr/bin", "usr/sbin"):
            c.dir(d)
        c.file("/init", INIT.encode(), 0o755)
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
            cmd = [QEMU, "-accel", "tcg", "-m", str(self.memory_mb), "-smp", str(self.cpus),
                   "-nographic", "-no-reboot", "-nodefaults", "-monitor", "none",
                   "-kernel", self.kernel.vmlinuz, "-initrd", initrd,
                   "-append", "console=ttyS0 panic=-1 loglevel=4 rdinit=/init",
                   "-serial", "file:" + console_path, "-serial", "file:" + out_path]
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
