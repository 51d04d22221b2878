#!/usr/bin/python3
"""A Modbus TCP server on pymodbus with the gateway's register map shape, the
Python server beside which scripts/bench times k7gateway under the same load.

    pymodbus_server.py [PORT]

Listens on 127.0.0.1 (port 0: one the system chooses) and says where on
stderr as the gateway does: "Modbus TCP on 127.0.0.1:PORT". Discrete inputs
and coils 0-7, holding registers 0-3, input registers 0-13, unit 1, the
inputs all on as the static bus leaves them.
"""
import asyncio
import sys

from pymodbus.datastore import (ModbusSequentialDataBlock, ModbusServerContext,
                                ModbusSlaveContext)
from pymodbus.server.async_io import ModbusTcpServer


async def serve(port):
    unit = ModbusSlaveContext(di=ModbusSequentialDataBlock(0, [1] * 8),
                              co=ModbusSequentialDataBlock(0, [0] * 8),
                              hr=ModbusSequentialDataBlock(0, [0] * 4),
                              ir=ModbusSequentialDataBlock(0, [0] * 14),
                              zero_mode=True)
    server = ModbusTcpServer(ModbusServerContext(slaves={1: unit}, single=False),
                             address=("127.0.0.1", port))
    task = asyncio.create_task(server.serve_forever())
    await server.serving
    where = server.server.sockets[0].getsockname()
    print("Modbus TCP on %s:%d" % where[:2], file=sys.stderr, flush=True)
    await task


if __name__ == "__main__":
    asyncio.run(serve(int(sys.argv[1]) if len(sys.argv) > 1 else 0))
