// The GPIO chip of a port name's CHIP field, as gpiodetect lists chips: a
// number (0 for /dev/gpiochip0), a path (any name with a '/'), a name in
// /dev (gpiochip0) or a label (pinctrl-bcm2711); with no CHIP, the chip of
// a Raspberry Pi's 40-pin header, found by its label.
//
// A chip's device is looked at before it is opened read-write: it is opened
// with O_PATH (which opens no driver), must be a character device whose
// sysfs subsystem is "gpio", and only then is that same file opened by
// libgpiod. Anything else is refused unopened, so no other device can be
// reached by name (a watchdog would be armed by an open).
#pragma once

#include <gpiod.h>

#include <string>

namespace platform {

// The labels of the chips that carry a Raspberry Pi's 40-pin header: a Pi
// 1 to 3 and Zero, a Pi 4, a Pi 5 (its RP1, gpiochip4 or gpiochip0 by the
// kernel).
inline constexpr const char* kPiHeaderLabels[] = {"pinctrl-bcm2835", "pinctrl-bcm2711",
                                                  "pinctrl-rp1"};

// Opens the chip `field` names. nullptr with `error` (the reason, without
// the port's name) when there is none or it is no GPIO chip. With an empty
// `field`, `note` says which chip was taken ("gpio: took gpiochip0
// [pinctrl-bcm2835] (54 lines), the Raspberry Pi's 40-pin header"), and
// `error` lists the chips there are when none carries the header.
gpiod_chip* openGpioChip(const std::string& field, std::string& note, std::string& error);

}  // namespace platform
