#!/usr/bin/env python3
"""A TCP relay that holds every chunk for half the round trip in each direction, and the first chunk
of a connection for one round trip more (the connection set-up it skips): the delay half of a long
link, where the kernel's netem is not available. The rate comes from tc's tbf on the link itself.

    delay_relay.py <listen host> <listen port> <target port on 127.0.0.1> <round trip ms>
"""
import asyncio
import sys

HOST, PORT, TARGET, RTT_MS = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), float(sys.argv[4])
ONE_WAY = RTT_MS / 2000.0


async def carry(reader, writer, first_extra):
    loop = asyncio.get_running_loop()
    queue = asyncio.Queue()

    async def read():
        extra = first_extra
        while True:
            try:
                data = await reader.read(65536)
            except ConnectionError:
                data = b""
            queue.put_nowait((loop.time() + ONE_WAY + extra, data))
            extra = 0.0
            if not data:
                return

    async def write():
        while True:
            due, data = await queue.get()
            wait = due - loop.time()
            if wait > 0:
                await asyncio.sleep(wait)
            try:
                if not data:
                    writer.write_eof()
                    return
                writer.write(data)
                await writer.drain()
            except (ConnectionError, OSError):
                return

    await asyncio.gather(read(), write())


async def serve(client_reader, client_writer):
    try:
        shop_reader, shop_writer = await asyncio.open_connection("127.0.0.1", TARGET)
    except OSError:
        client_writer.close()
        return
    await asyncio.gather(carry(client_reader, shop_writer, 2 * ONE_WAY), carry(shop_reader, client_writer, 0.0))
    for w in (shop_writer, client_writer):
        w.close()


async def main():
    server = await asyncio.start_server(serve, HOST, PORT, backlog=512)
    async with server:
        await server.serve_forever()


asyncio.run(main())
