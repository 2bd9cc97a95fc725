"""A program's register trace held against the kernel's own record of the
lines it set and read (the gpio_value tracepoint), access by access, as a
logic analyser would: the Raspberry Pi map's lines, on any chip."""
import re

# The Raspberry Pi map: BCM line of each port line.
DATA = [17, 18, 27, 22, 23, 24, 25, 4]
ACK, BUSY, STROBE = 5, 6, 12

EVENT = re.compile(r"\s(\d+)\.(\d{6}): gpio_value: (\d+) (set|get) (\d+)")


def kernel_events(log, base, lines):
    """(time in us, line, "set"|"get", value) of the chip's `lines` lines
    whose first global number is `base`."""
    out = []
    for line in log.decode().splitlines():
        m = EVENT.search(line)
        if m and base <= int(m[3]) < base + lines:
            out.append((int(m[1]) * 1000000 + int(m[2]), int(m[3]) - base, m[4], int(m[5])))
    return out


def expected_events(trace, status_line):
    """What the kernel must have done for each access of the program's trace:
    one event for each line of the access's bulk set or get."""
    out = []
    for row in trace.decode().splitlines():
        _, _, reg, _, value = row.split()
        v = int(value, 16)
        if reg == "D":
            out.append([("set", line, (v >> bit) & 1) for bit, line in enumerate(DATA)])
        elif reg == "C":
            out.append([("set", STROBE, 1 - (v & 1))])  # STROBE is inverted by the port
        elif status_line == ACK:
            out.append([("get", ACK, (v >> 6) & 1)])
        else:
            out.append([("get", BUSY, 1 - (v >> 7))])  # BUSY is inverted by the port
    return out


# The levels the request gives the outputs, before the first access.
ADAPTER_AT_OPEN = [("set", line, 0) for line in DATA] + [("set", STROBE, 1)]  # no pulse
LINK_AT_OPEN = [("set", line, 0) for line in DATA]


class EventChecks:
    """For a unittest.TestCase with the chip's `base` and `lines`."""

    def compare(self, trace, log, status_line, at_open):
        """The kernel's events after the request, and the trace's accesses,
        once each event has been found as the trace says, in order."""
        events = kernel_events(log, self.base, self.lines)
        accesses = expected_events(trace, status_line)
        flat = [e for a in accesses for e in a]
        self.assertGreater(len(flat), 0)
        got = [(kind, line, value) for _, line, kind, value in events]
        lead = len(at_open)
        self.assertEqual(got[:lead], at_open)
        self.assertEqual(len(got), lead + len(flat))
        for i, (want, have) in enumerate(zip(flat, got[lead:])):
            self.assertEqual(have, want, f"event {i} of the accesses")
        return events[lead:], accesses

    def assert_settled(self, events, accesses):
        """On the kernel's clock too, every read of ACK comes 25 ms or more
        after the bit select before it."""
        i, last_set = 0, None
        for access in accesses:
            times = [t for t, _, _, _ in events[i:i + len(access)]]
            if access[0][0] == "set":
                last_set = times[-1]
            else:
                self.assertGreaterEqual(times[0] - last_set, 25000)
            i += len(access)
