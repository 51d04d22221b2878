#!/usr/bin/python3
"""The fleet benchmark's client on one broker (paho-mqtt), every wait bounded.

  fleet.py edges PORT FIRST N COUNT BUSDIR RLBSIM
      COUNT input edges, each on a K7 picked at random among serials FIRST to
      FIRST+N-1 (bus BUSDIR/SERIAL.bus), timed from just before rlbsim writes
      the bus to the inputs' arrival here: "edges N p50_ms X p99_ms Y max_ms Z"
  fleet.py birth PORT N
      publishes the platform's birth and times until N device records came
      again: "records N first_s X last_s Y"
"""
import os
import random
import subprocess
import sys
import time

import paho.mqtt.client as mqtt

WAIT_S = 30


def client(port, subscriptions, on_message):
    c = mqtt.Client()
    c.on_connect = lambda cl, userdata, flags, rc: [cl.subscribe(s, qos=1) for s in subscriptions]
    c.on_message = on_message
    c.connect("127.0.0.1", port, keepalive=30)
    return c


def wait(c, done, seconds=WAIT_S):
    end = time.monotonic() + seconds
    while not done():
        if time.monotonic() > end:
            sys.exit("fleet.py: gave up after %d s" % seconds)
        c.loop(timeout=0.01)


def percentile(values, p):
    values = sorted(values)
    return values[min(len(values) - 1, int(len(values) * p))]


def edges(port, first, n, count, busdir, rlbsim):
    held = {}
    arrived = {}

    def message(cl, userdata, m):
        serial = int(m.topic.split("/")[1])
        held[serial] = m.payload.decode()
        arrived[serial] = time.monotonic()

    c = client(port, ["k7/+/inputs"], message)
    wait(c, lambda: len(held) >= n)
    times = []
    for _ in range(count):
        serial = random.randrange(first, first + n)
        value = random.randrange(256)
        text = "".join("1" if value >> bit & 1 else "0" for bit in range(8))
        if text == held[serial]:
            continue
        env = dict(os.environ, RLBSIM_BUS="%s/%d.bus" % (busdir, serial))
        t0 = time.monotonic()
        subprocess.run([rlbsim, "set-inputs", str(serial), str(value)], env=env, check=True)
        wait(c, lambda: held[serial] == text, 5)
        times.append((arrived[serial] - t0) * 1000)
        time.sleep(random.uniform(0, 0.05))
    print("edges %d p50_ms %.1f p99_ms %.1f max_ms %.1f" %
          (len(times), percentile(times, 0.5), percentile(times, 0.99), max(times)))


def birth(port, n):
    again = {}
    retained = set()

    def message(cl, userdata, m):
        if m.retain:
            retained.add(m.topic)
        else:
            again.setdefault(m.topic, time.monotonic())

    c = client(port, ["homeassistant/device/+/config"], message)
    wait(c, lambda: len(retained) >= n)
    t0 = time.monotonic()
    c.publish("homeassistant/status", "online", qos=1)
    wait(c, lambda: len(again) >= n)
    print("records %d first_s %.2f last_s %.2f" %
          (len(again), min(again.values()) - t0, max(again.values()) - t0))


if __name__ == "__main__":
    if sys.argv[1] == "edges":
        edges(int(sys.argv[2]), int(sys.argv[3]), int(sys.argv[4]), int(sys.argv[5]), sys.argv[6],
              sys.argv[7])
    else:
        birth(int(sys.argv[2]), int(sys.argv[3]))
