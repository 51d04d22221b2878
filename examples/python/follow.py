"""asyncio: output 8 follows input 1 until interrupted."""

import asyncio

import k7
import k7.aio


async def main() -> None:
    async with k7.aio.open(poll=0.01) as dev:
        await dev.set_output(8, dev.inputs.line(1))
        async for edge in dev.edges():
            if edge.line == 1:
                await dev.set_output(8, edge.value)


if __name__ == "__main__":
    asyncio.run(main())
