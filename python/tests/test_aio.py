"""k7.aio on a running loop: edges through the descriptor, awaited writes,
and through a thread on a loop that cannot watch descriptors."""

import asyncio

import pytest

import k7
import k7.aio


class NoReaderLoop(asyncio.SelectorEventLoop):
    """A loop like Windows' default: it cannot watch a descriptor."""

    asked = 0

    def add_reader(self, *args, **kwargs):
        NoReaderLoop.asked += 1
        raise NotImplementedError


@pytest.mark.parametrize("loop_factory", [None, NoReaderLoop], ids=["add_reader", "thread"])
def test_async_edges_and_writes(bus, loop_factory):
    NoReaderLoop.asked = 0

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

    with asyncio.Runner(loop_factory=loop_factory) as runner:
        assert runner.run(main()) == [(2, True), (3, True)]
    # The thread's way was taken once the loop refused, and not asked again.
    assert NoReaderLoop.asked == (1 if loop_factory else 0)


def test_thread_fed_errors_and_cancel(bus):
    async def main():
        async with k7.aio.open(poll=0.005) as dev:
            dev.sync.read_edges()
            waiter = asyncio.ensure_future(dev.wait_edge())
            await asyncio.sleep(0.05)
            waiter.cancel()  # its thread still waits, and its edge is kept
            with pytest.raises(asyncio.CancelledError):
                await waiter
            bus.set_inputs(0x01)
            edge = await dev.wait_edge(timeout=5.0)
            assert (edge.line, edge.value) == (1, True)
            bus.run("fail", "K7GetInput", "7")
            with pytest.raises(k7.BusError):
                await dev.wait_edge(timeout=5.0)

    with asyncio.Runner(loop_factory=NoReaderLoop) as runner:
        runner.run(main())


def test_awaited_open_and_close(bus):
    async def main():
        dev = await k7.aio.open()
        await dev.pulse(1)
        await dev.close()
        with pytest.raises(k7.Closed):
            dev.inputs

    asyncio.run(main())
