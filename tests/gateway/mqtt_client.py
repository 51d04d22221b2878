#!/usr/bin/env python3
"""A second MQTT client for the gateway's tests, on paho-mqtt.

  mqtt_client.py PORT retained FILTER SECONDS   print "RETAIN TOPIC PAYLOAD" per message
  mqtt_client.py PORT publish TOPIC PAYLOAD     publish at QoS 1 and wait for the broker
"""
import sys
import time

import paho.mqtt.client as mqtt


def connect(port):
    client = mqtt.Client()
    client.connect("127.0.0.1", port, keepalive=30)
    return client


def retained(port, topic_filter, seconds):
    client = connect(port)
    client.on_connect = lambda c, userdata, flags, rc: c.subscribe(topic_filter, qos=1)
    client.on_message = lambda c, userdata, m: print(
        "%d %s %s" % (m.retain, m.topic, m.payload.decode("utf-8", "replace")), flush=True)
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        client.loop(timeout=0.1)
    client.disconnect()


def publish(port, topic, payload):
    client = connect(port)
    client.loop_start()
    info = client.publish(topic, payload, qos=1)
    info.wait_for_publish(timeout=10)
    client.loop_stop()
    client.disconnect()
    return 0 if info.is_published() else 1


def main():
    port, verb = int(sys.argv[1]), sys.argv[2]
    if verb == "retained":
        retained(port, sys.argv[3], float(sys.argv[4]))
        return 0
    if verb == "publish":
        return publish(port, sys.argv[3], sys.argv[4])
    print(__doc__, file=sys.stderr)
    return 2


if __name__ == "__main__":
    sys.exit(main())
