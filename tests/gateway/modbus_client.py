#!/usr/bin/env python3
"""A Modbus TCP client built on pymodbus, for the gateway's tests.

    modbus_client.py HOST PORT < requests

One request a line, one answer a line:
    read coils|discrete|holding|input ADDRESS COUNT [UNIT]
    write coil|coils|register|registers ADDRESS VALUE[,VALUE...] [UNIT]
Answers: "ok" and the values read, "exception CODE", or "error TEXT".
"""
import sys

from pymodbus.client import ModbusTcpClient
from pymodbus.pdu import ExceptionResponse


def answer(client, words):
    verb, table, address = words[0], words[1], int(words[2], 0)
    unit = int(words[4], 0) if len(words) > 4 else 1
    if verb == "read":
        count = int(words[3], 0)
        call = {"coils": client.read_coils, "discrete": client.read_discrete_inputs,
                "holding": client.read_holding_registers, "input": client.read_input_registers}[table]
        reply = call(address, count, slave=unit)
    else:
        values = [int(v, 0) for v in words[3].split(",")]
        if table == "coil":
            reply = client.write_coil(address, bool(values[0]), slave=unit)
        elif table == "coils":
            reply = client.write_coils(address, [bool(v) for v in values], slave=unit)
        elif table == "register":
            reply = client.write_register(address, values[0], slave=unit)
        else:
            reply = client.write_registers(address, values, slave=unit)
    if isinstance(reply, ExceptionResponse):
        return "exception %d" % reply.exception_code
    if reply.isError():
        return "error %s" % reply
    if verb == "write":
        return "ok"
    if table in ("coils", "discrete"):
        values = [int(b) for b in reply.bits[:count]]
    else:
        values = list(reply.registers)
    return " ".join(["ok"] + [str(v) for v in values])


def main():
    client = ModbusTcpClient(sys.argv[1], port=int(sys.argv[2]), timeout=5, retries=0)
    if not client.connect():
        print("error cannot connect", flush=True)
        return 1
    for line in sys.stdin:
        words = line.split()
        if words:
            try:
                print(answer(client, words), flush=True)
            except Exception as error:  # one line per request, whatever happened
                print("error %s" % error, flush=True)
    client.close()
    return 0


if __name__ == "__main__":
    sys.exit(main())
