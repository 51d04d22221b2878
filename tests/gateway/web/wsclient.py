"""A WebSocket client written out by hand, for the web panel's server tests:
it sends what a browser sends, and also what no browser would (oversized,
unmasked, or far too many frames), and answers pings only when told to."""

import base64
import json
import os
import socket
import ssl
import struct
import time

OP_TEXT, OP_BINARY, OP_CLOSE, OP_PING, OP_PONG = 1, 2, 8, 9, 10


class Closed(Exception):
    """The server closed the socket: code (None without a close frame) and reason."""

    def __init__(self, code=None, reason=""):
        super().__init__(f"closed {code} {reason}")
        self.code = code
        self.reason = reason


def connect_tcp(port, tls=False, timeout=10.0):
    sock = socket.create_connection(("127.0.0.1", port), timeout=timeout)
    if tls:
        context = ssl.create_default_context()
        context.check_hostname = False
        context.verify_mode = ssl.CERT_NONE
        sock = context.wrap_socket(sock, server_hostname="localhost")
    return sock


def read_response_head(sock):
    """The status and headers (lower-case names) of an HTTP response."""
    data = b""
    while b"\r\n\r\n" not in data:
        chunk = sock.recv(1)
        if not chunk:
            raise Closed()
        data += chunk
    lines = data.decode("latin-1").split("\r\n")
    status = int(lines[0].split()[1])
    headers = {}
    for line in lines[1:]:
        if ":" in line:
            name, value = line.split(":", 1)
            headers[name.strip().lower()] = value.strip()
    return status, headers


class WebSocket:
    def __init__(self, port, origin=True, cookie=None, tls=False, host=None, answer_pings=True,
                 timeout=10.0):
        self.sock = connect_tcp(port, tls, timeout)
        self.answer_pings = answer_pings
        self.host = host or f"127.0.0.1:{port}"
        scheme = "https" if tls else "http"
        key = base64.b64encode(os.urandom(16)).decode()
        lines = [
            "GET /ws HTTP/1.1",
            f"Host: {self.host}",
            "Upgrade: websocket",
            "Connection: Upgrade",
            f"Sec-WebSocket-Key: {key}",
            "Sec-WebSocket-Version: 13",
        ]
        if origin is True:
            lines.append(f"Origin: {scheme}://{self.host}")
        elif origin:
            lines.append(f"Origin: {origin}")
        if cookie:
            lines.append(f"Cookie: {cookie}")
        self.sock.sendall(("\r\n".join(lines) + "\r\n\r\n").encode())
        self.status, self.headers = read_response_head(self.sock)
        self.buffer = b""

    @property
    def open(self):
        return self.status == 101

    def frame(self, opcode, payload, fin=True, mask=True):
        head = bytes([(0x80 if fin else 0) | opcode])
        n = len(payload)
        bit = 0x80 if mask else 0
        if n < 126:
            head += bytes([bit | n])
        elif n < 65536:
            head += bytes([bit | 126]) + struct.pack("!H", n)
        else:
            head += bytes([bit | 127]) + struct.pack("!Q", n)
        if not mask:
            return head + payload
        key = os.urandom(4)
        return head + key + bytes(b ^ key[i % 4] for i, b in enumerate(payload))

    def send_raw(self, data):
        self.sock.sendall(data)

    def send(self, message):
        text = message if isinstance(message, str) else json.dumps(message)
        self.sock.sendall(self.frame(OP_TEXT, text.encode()))

    def _read(self, n):
        while len(self.buffer) < n:
            chunk = self.sock.recv(65536)
            if not chunk:
                raise Closed()
            self.buffer += chunk
        data, self.buffer = self.buffer[:n], self.buffer[n:]
        return data

    def read_frame(self):
        """One message's opcode and payload, its fragments joined; a control
        frame between fragments is returned on its own."""
        opcode, parts = None, []
        while True:
            b0, b1 = self._read(2)
            n = b1 & 0x7F
            if n == 126:
                n = struct.unpack("!H", self._read(2))[0]
            elif n == 127:
                n = struct.unpack("!Q", self._read(8))[0]
            payload = self._read(n)
            op = b0 & 0x0F
            if op >= OP_CLOSE:
                if opcode is None:
                    return op, payload
                if op == OP_PING and self.answer_pings:
                    self.sock.sendall(self.frame(OP_PONG, payload))
                continue
            opcode = op if op != 0 else opcode
            parts.append(payload)
            if b0 & 0x80:
                return opcode, b"".join(parts)

    def receive(self, timeout=10.0):
        """The next text message as JSON; pings answered on the way."""
        deadline = time.monotonic() + timeout
        while True:
            left = deadline - time.monotonic()
            if left <= 0:
                raise TimeoutError("no message")
            self.sock.settimeout(left)
            try:
                opcode, payload = self.read_frame()
            except (ConnectionResetError, BrokenPipeError) as e:
                raise Closed() from e
            if opcode == OP_PING:
                if self.answer_pings:
                    self.sock.sendall(self.frame(OP_PONG, payload))
                continue
            if opcode == OP_CLOSE:
                code = struct.unpack("!H", payload[:2])[0] if len(payload) >= 2 else None
                raise Closed(code, payload[2:].decode(errors="replace"))
            if opcode == OP_TEXT:
                return json.loads(payload)

    def receive_type(self, kind, timeout=10.0):
        """The next message of this type, the others skipped."""
        deadline = time.monotonic() + timeout
        while True:
            message = self.receive(max(0.01, deadline - time.monotonic()))
            if message.get("type") == kind:
                return message

    def closed_with(self, timeout=10.0):
        """The close code the server sent (None for a bare end) within timeout."""
        try:
            while True:
                self.receive(timeout)
        except Closed as e:
            return e.code
        except OSError:
            return None

    def close(self):
        try:
            self.sock.close()
        except OSError:
            pass
