"""What the engine meets: services that fail by script, mail servers that are slow, refuse, are away or never answer."""
import asyncio
import collections
import email
import email.policy
import random
import re
import socket
import socketserver
import threading
import time
import typing


class Services:
    """A web server. The path /NAME is a service: 200, or 500 while NAME is in `down`."""

    def __init__(self):
        self.down = set()
        self.answers = collections.defaultdict(list)  # (when, whether good), by name
        self.loop = asyncio.new_event_loop()
        server = self.loop.run_until_complete(
            self.loop.create_server(lambda: Request(self), "127.0.0.1", 0, backlog=4096))
        self.port = server.sockets[0].getsockname()[1]
        threading.Thread(target=self.loop.run_forever, daemon=True).start()

    def url(self, name):
        return f"http://127.0.0.1:{self.port}/{name}"

    def answer(self, name):
        is_good = name not in self.down
        self.answers[name].append((time.time(), is_good))
        return f"HTTP/1.1 {'200 OK' if is_good else '500 Broken'}\r\nContent-Length: 2\r\nConnection: close\r\n\r\nhi"

    def answered(self, name, is_good, since=0.0):
        """How often since then."""
        return sum(good == is_good and at >= since for at, good in self.answers[name])

    def wait_answers(self, names, is_good, count, wait_until, seconds=60):
        """Until each of them was asked that often from now on."""
        begin = time.time()
        wait_until(lambda: all(self.answered(name, is_good, begin) >= count for name in names),
                   f"{count} more checks of each", seconds)


class Request(asyncio.Protocol):
    def __init__(self, services):
        self.services, self.text, self.transport = services, b"", None

    def connection_made(self, transport):
        self.transport = transport

    def data_received(self, data):
        self.text += data
        if b"\r\n\r\n" in self.text:
            name = self.text.split(b" ", 2)[1].decode().lstrip("/")
            self.transport.write(self.services.answer(name).encode())
            self.transport.close()


class Mail(typing.NamedTuple):
    at: float
    identity: str
    to: str
    subject: str
    body: str
    names: frozenset  # of the monitors that it speaks of


def parse_mail(data):
    message = email.message_from_bytes(data, policy=email.policy.SMTP)
    body = message.get_content()
    names = frozenset(re.findall(r"WebMonitor Of ([\w-]+)", body))
    return Mail(time.time(), message["Message-ID"], re.sub("[<>]", "", message["To"]), message["Subject"], body, names)


class MailSink(socketserver.ThreadingTCPServer):
    """A mail server that keeps in `mails` what it has accepted: what it answers 250 for, whether or not anybody lives
    to read that. Its port is its own from the start; it is away until `come`."""
    daemon_threads = True
    allow_reuse_address = True
    request_queue_size = 1024

    def __init__(self, here=True):
        super().__init__(("127.0.0.1", 0), MailSession, bind_and_activate=False)
        self.server_bind()
        self.mode = f"SMTP://127.0.0.1:{self.server_address[1]};norvane@example.com"
        self.lock = threading.Lock()
        self.mails, self.connections = [], 0
        self.delay = 0.0  # of the answer to the final dot
        self.refusing = 0.0  # the share of recipients that are to come later
        self.is_closed = False  # to all who connect
        self.trap = None
        if here:
            self.come()

    def come(self):
        self.server_activate()
        threading.Thread(target=self.serve_forever, daemon=True).start()

    def set_trap(self, stage, act):
        """`act` is called once, when a session is at that stage. Gives the event that it was."""
        sprung = threading.Event()
        with self.lock:
            self.trap = (stage, act, sprung)
        return sprung

    def take_trap(self, stage=None):
        with self.lock:
            if self.trap is None or stage not in (None, self.trap[0]):
                return None
            trap, self.trap = self.trap, None
            return trap

    def reach(self, stage):
        """True if somebody waited for that."""
        if trap := self.take_trap(stage):
            trap[1]()
            trap[2].set()
        return trap is not None

    def to(self, name):
        """All mails that speak of the monitor."""
        return [mail for mail in list(self.mails) if name in mail.names]


class MailSession(socketserver.StreamRequestHandler):
    # From before a sending to after it. "received": all is here, and nobody has accepted it; "accepted": nobody has
    # been answered.
    STAGES = ("connected", "sender", "data", "body", "received", "accepted", "answered")

    def answer(self, text):
        self.wfile.write(text.encode() + b"\r\n")

    def handle(self):
        sink = self.server
        with sink.lock:
            sink.connections += 1
        try:
            sink.reach("connected")
            if sink.is_closed:
                return self.answer("421 4.3.2 closed for today")
            self.answer("220 sink ESMTP")
            for line in iter(self.rfile.readline, b""):
                verb = line.strip().split(b" ")[0].split(b":")[0].upper().decode(errors="replace")
                if verb == "QUIT":
                    return self.answer("221 bye")
                if verb == "RCPT" and random.random() < sink.refusing:
                    self.answer("451 4.3.0 come again later")
                elif verb != "DATA":
                    if verb == "MAIL":
                        sink.reach("sender")
                    self.answer("250 so be it")
                elif not self.receive(sink):
                    return None
        except OSError:
            pass  # its peer was killed
        return None

    def receive(self, sink):
        """False if its sender is no more and it was not accepted."""
        sink.reach("data")
        self.answer("354 go on")
        text = b""
        for line in iter(self.rfile.readline, b""):
            if not text:
                sink.reach("body")
            if line == b".\r\n":
                break
            text += line[1:] if line.startswith(b".") else line
        else:
            return False
        if sink.reach("received"):
            return False
        mail = parse_mail(text)
        with sink.lock:
            sink.mails.append(mail)
        sink.reach("accepted")
        time.sleep(sink.delay)
        self.answer("250 accepted")
        sink.reach("answered")
        return True


class DeadMailServers:
    """One that nobody can connect to, its backlog being full, and one that never says anything."""

    def __init__(self):
        self.full, self.silent = socket.socket(), socket.create_server(("127.0.0.1", 0), backlog=1024)
        self.full.bind(("127.0.0.1", 0))
        self.full.listen(0)
        self.held = []
        for _ in range(4):
            held = socket.socket()
            held.setblocking(False)
            held.connect_ex(self.full.getsockname())
            self.held.append(held)
        self.modes = [f"SMTP://127.0.0.1:{each.getsockname()[1]};norvane@example.com" for each in (self.full, self.silent)]
