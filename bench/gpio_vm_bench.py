#!/usr/bin/env python3
"""Runs bench/gpio_bench on Debian's kernel with its GPIO simulator, under
QEMU without acceleration (TCG): the figures are those of an emulated
processor, several times slower than a real one for the same system calls.

    bench/gpio_vm_bench.py [BUILD_DIR]       # default: build

The kernel, the module and busybox come from the cache of the kernel test
(tests/vm, ~/.cache/rombench-vm).
"""
import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "vm"))
import gpio_sim  # noqa: E402
import vm  # noqa: E402

SCRIPT = r"""
C=/sys/kernel/config/gpio-sim
mkdir $C/pi $C/pi/bank0
echo 28 > $C/pi/bank0/num_lines
echo 1 > $C/pi/live
ROMBENCH_GPIO_CHIP=$(cat $C/pi/bank0/chip_name) @BENCH@ --benchmark_counters_tabular=true --benchmark_color=false
"""


def main():
    build = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else "build")
    bench = os.path.join(build, "bench", "gpio_bench")
    why = vm.skip_reason() or gpio_sim.skip_reason()
    if why or not os.path.exists(bench):
        print(f"cannot run: {why or bench + ' is not built'}", file=sys.stderr)
        return 1
    kernel = vm.kernel()
    guest = vm.Guest(kernel, modules=gpio_sim.MODULES, extra_modules=[gpio_sim.module(kernel)],
                     binaries=[bench])
    result = guest.run(SCRIPT.replace("@BENCH@", bench), timeout=900)
    print(f"Debian kernel {kernel.release} under qemu-system-x86_64 -accel tcg "
          f"(no KVM), gpio-sim; {result.seconds:.0f} s in the guest")
    print(result.output)
    return 0 if result.rc == 0 else 1


if __name__ == "__main__":
    sys.exit(main())
