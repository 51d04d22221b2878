"""The K7 for asyncio: edges fed by the device's descriptor through the
loop's add_reader, writes awaited in the loop's executor so a slow driver
never stalls the loop. A loop that cannot watch descriptors (Windows'
default) is fed by a thread that waits on the device instead and hands over
through loop.call_soon_threadsafe.

    async with k7.aio.open() as dev:
        async for edge in dev.edges():
            await dev.set_output(edge.line, edge.value)
"""

from __future__ import annotations

import asyncio
import functools
import threading
from typing import Any, AsyncIterator, Callable, Optional, TypeVar

import k7

T = TypeVar("T")


class Device:
    """A k7.Device for coroutines; `sync` is the device itself."""

    def __init__(self, device: k7.Device) -> None:
        self.sync = device
        self._threaded = False  # the loop has no add_reader
        self._feeder: Optional[asyncio.Future[None]] = None

    async def __aenter__(self) -> "Device":
        return self

    async def __aexit__(self, *exc: object) -> None:
        await self.close()

    async def _call(self, call: Callable[..., T], *args: Any) -> T:
        loop = asyncio.get_running_loop()
        return await loop.run_in_executor(None, functools.partial(call, *args))

    async def close(self) -> None:
        await self._call(self.sync.close)

    @property
    def inputs(self) -> k7.Bits:
        return self.sync.inputs

    async def set_outputs(self, outputs: k7.OutputsArg) -> None:
        await self._call(self.sync.set_outputs, outputs)

    async def set_output(self, line: int, on: bool) -> None:
        await self._call(self.sync.set_output, line, on)

    async def pulse(self, line: int) -> None:
        await self._call(self.sync.pulse, line)

    async def set_motor(self, motor: int, state: k7.Motor) -> None:
        await self._call(self.sync.set_motor, motor, state)

    async def wait_edge(self, timeout: Optional[float] = None) -> k7.Edge:
        """The next input edge; k7.Timeout when none comes within timeout."""
        loop = asyncio.get_running_loop()
        while True:
            edges = self.sync._pending
            if edges or self.sync._read_queued():
                return edges.popleft()
            if self._threaded:
                feeder = self._fed(loop)
                try:
                    await asyncio.wait_for(asyncio.shield(feeder), timeout)
                except asyncio.TimeoutError:
                    raise k7.Timeout("no edge within the time given") from None
                finally:
                    if feeder.done() and self._feeder is feeder:
                        self._feeder = None  # its outcome is taken
                continue
            ready: asyncio.Future[None] = loop.create_future()

            def readable() -> None:
                if not ready.done():
                    ready.set_result(None)

            fd = self.sync.fileno()
            try:
                loop.add_reader(fd, readable)
            except NotImplementedError:
                self._threaded = True
                continue
            try:
                await asyncio.wait_for(ready, timeout)
            except asyncio.TimeoutError:
                raise k7.Timeout("no edge within the time given") from None
            finally:
                loop.remove_reader(fd)

    def _fed(self, loop: asyncio.AbstractEventLoop) -> "asyncio.Future[None]":
        # One thread at a time waits on the device, with the interpreter free,
        # and queues the next edge on it; the loop learns of that, or of the
        # wait's error, in its own thread. A waiter that gives up (a timeout, a
        # cancel) leaves the thread, or the error it ended with, to the next one.
        feeder = self._feeder
        if (feeder is not None and feeder.get_loop() is loop
                and (not feeder.done() or feeder.exception() is not None)):
            return feeder
        made: asyncio.Future[None] = loop.create_future()
        # Its error goes to whoever waits, and is no fault when no one does
        # (the device closed after the last waiter left).
        made.add_done_callback(lambda done: done.cancelled() or done.exception())
        self._feeder = made

        def settle(error: Optional[BaseException]) -> None:
            if error is None:
                made.set_result(None)
            else:
                made.set_exception(error)

        def wait() -> None:
            error: Optional[BaseException] = None
            try:
                self.sync._fill(None)
            except BaseException as raised:  # handed to the loop, raised there
                error = raised
            try:
                loop.call_soon_threadsafe(settle, error)
            except RuntimeError:
                pass  # the loop is closed: no one waits any more

        threading.Thread(target=wait, name="k7.aio edges", daemon=True).start()
        return made

    async def edges(self, timeout: Optional[float] = None) -> AsyncIterator[k7.Edge]:
        """Input edges as they come; each waits up to timeout and raises k7.Timeout."""
        while True:
            yield await self.wait_edge(timeout)


class _Opening:
    # Both `await k7.aio.open()` and `async with k7.aio.open() as dev`.
    def __init__(self, kwargs: dict[str, Any]) -> None:
        self._kwargs = kwargs
        self._device: Optional[Device] = None

    def __await__(self) -> Any:
        return self._open().__await__()

    async def _open(self) -> Device:
        loop = asyncio.get_running_loop()
        sync = await loop.run_in_executor(None, functools.partial(k7.open, **self._kwargs))
        return Device(sync)

    async def __aenter__(self) -> Device:
        self._device = await self._open()
        return self._device

    async def __aexit__(self, *exc: object) -> None:
        if self._device is not None:
            await self._device.close()


def open(**kwargs: Any) -> _Opening:
    """k7.open's arguments; awaited or used with `async with`."""
    return _Opening(kwargs)
