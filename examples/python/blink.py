"""Blink output 1 five times, half a second on and off."""

import time

import k7

with k7.open() as dev:
    for _ in range(5):
        dev.set_output(1, True)
        time.sleep(0.5)
        dev.set_output(1, False)
        time.sleep(0.5)
