"""The processor a program is built for, from its ELF header: a cross build's
programs run here only through qemu-user (binfmt_misc)."""
import struct
import sys

# e_machine values of the ELF header.
CPU_NAMES = {3: "i386", 40: "32-bit ARM", 62: "x86-64", 183: "arm64"}
X86_64 = 62


def elf_machine(path):
    """The ELF e_machine of the file at `path`."""
    with open(path, "rb") as f:
        header = f.read(20)
    if len(header) < 20 or header[:4] != b"\x7fELF":
        raise ValueError(f"{path} is not an ELF file")
    order = "<" if header[5] == 1 else ">"
    return struct.unpack(order + "H", header[18:20])[0]


def cpu_name(machine):
    return CPU_NAMES.get(machine, f"machine {machine}")


def emulated(path):
    """True when the program at `path` is for another processor than this
    Python's: the kernel runs it through an emulator. False for a program not
    built (its tests then fail on their own)."""
    try:
        return elf_machine(path) != elf_machine(sys.executable)
    except OSError:
        return False
