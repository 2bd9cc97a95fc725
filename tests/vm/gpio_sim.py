"""The kernel's GPIO simulator (gpio-sim) as a module for Debian's kernel.

Debian's kernel is built without CONFIG_GPIO_SIM (and CONFIG_IRQ_SIM), so
the driver is built out of tree from linux-source-6.1 against the kernel's
headers and kbuild packages (unpacked, never installed), with the interrupt
simulator compiled into the same module. irq_to_desc is not exported to
modules, so the simulator's handle_simple_irq(irq_to_desc(n)) becomes
generic_handle_irq(n), which does the same for a simple irq. The module
needs configfs. Built once per kernel and source version, kept in the cache.
"""
import os
import shutil
import subprocess
import tempfile

import vm

SOURCES = ["drivers/gpio/gpio-sim.c", "drivers/gpio/gpiolib.h", "kernel/irq/irq_sim.c"]
MODULES = ["configfs"]  # the kernel's own modules gpio-sim needs


def skip_reason():
    if not shutil.which("gcc-12"):
        return "gcc-12 (the compiler of Debian 12's kernel) is missing"
    if not shutil.which("make"):
        return "make is missing"
    return None


def module(kernel):
    """The path of gpio-sim.ko for `kernel`, built on first use."""
    flavour = kernel.release.rsplit("-", 1)  # "6.1.0-59", "amd64"
    source = f"linux-source-{'.'.join(kernel.release.split('.')[:2])}"
    out_dir = os.path.join(vm.cache_dir(), "gpio-sim", f"{kernel.release}_{kernel.version}")
    ko = os.path.join(out_dir, "gpio-sim.ko")
    if os.path.exists(ko):
        return ko
    kbuild = f"linux-kbuild-{'.'.join(kernel.release.split('.')[:2])}"
    headers = vm.unpacked(f"linux-headers-{kernel.release}={kernel.version}",
                          f"linux-headers-{flavour[0]}-common={kernel.version}",
                          f"{kbuild}={kernel.version}")
    src = vm.unpacked(f"{source}={kernel.version}")
    with tempfile.TemporaryDirectory(dir=vm.cache_dir()) as work:
        tarball = os.path.join(src, "usr", "src", source + ".tar.xz")
        subprocess.run(["tar", "-xJf", tarball, "-C", work] + [f"{source}/{p}" for p in SOURCES],
                       check=True)
        build = os.path.join(work, "module")
        os.mkdir(build)
        for p in SOURCES:
            name = os.path.basename(p)
            shutil.copy(os.path.join(work, source, p),
                        os.path.join(build, "gpio-sim-main.c" if name == "gpio-sim.c" else name))
        irq_sim = os.path.join(build, "irq_sim.c")
        with open(irq_sim) as f:
            text = f.read()
        old = "handle_simple_irq(irq_to_desc(irqnum))"
        if old not in text:
            raise RuntimeError(f"{source}: irq_sim.c no longer has {old}")
        with open(irq_sim, "w") as f:
            f.write(text.replace(old, "generic_handle_irq(irqnum)"))
        with open(os.path.join(build, "Kbuild"), "w") as f:
            f.write("obj-m := gpio-sim.o\ngpio-sim-y := gpio-sim-main.o irq_sim.o\n")
        # The headers' Makefile includes the common tree by its installed path.
        tree = os.path.join(headers, "usr", "src", f"linux-headers-{kernel.release}")
        makefile = os.path.join(tree, "Makefile")
        with open(makefile) as f:
            text = f.read()
        with open(makefile, "w") as f:
            f.write(text.replace("include /usr/src/", f"include {headers}/usr/src/"))
        made = subprocess.run(["make", "-C", tree, f"M={build}", "modules", "-j2"],
                              capture_output=True, text=True)
        if made.returncode != 0:
            raise RuntimeError("building gpio-sim failed:\n" + made.stdout + made.stderr)
        os.makedirs(out_dir, exist_ok=True)
        shutil.copy(os.path.join(build, "gpio-sim.ko"), ko + ".part")
        os.rename(ko + ".part", ko)
    # Only the module is kept: the source and headers are a few hundred MB.
    shutil.rmtree(src)
    shutil.rmtree(headers)
    return ko
