"""k7.aio on a running loop: edges through the descriptor, awaited writes."""

import asyncio

import pytest

import k7
import k7.aio


def test_async_edges_and_writes(bus):
    async def main():
        async with k7.aio.open(poll=0.005) as dev:
            await dev.set_outputs("11011111")
            assert bus.get("output") == 0x04
            dev.sync.read_edges()  # the writes so far
            loop = asyncio.get_running_loop()
            loop.call_later(0.02, bus.set_inputs, 0x06)
            seen = []
            async for edge in dev.edges(timeout=5.0):
                seen.append((edge.line, edge.value))
                if len(seen) == 2:
                    break
            with pytest.raises(k7.Timeout):
                await dev.wait_edge(0.05)
            return seen

    assert asyncio.run(main()) == [(2, True), (3, True)]


def test_awaited_open_and_close(bus):
    async def main():
        dev = await k7.aio.open()
        await dev.pulse(1)
        await dev.close()
        with pytest.raises(k7.Closed):
            dev.inputs

    asyncio.run(main())
