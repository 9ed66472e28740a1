"""Everything fails at once: how long until everybody is told, by how many mails and connections."""
import pathlib
import re
import sys
import time

from engine import Engine, fill, wait_until, web_monitor
from peers import DeadMailServers, MailSink, Services

SINGLE = 20  # mails to one address a minute; the others come together
DEAD = 48  # monitors whose mail server is dead


class Exim:
    """The real one of tests/real, with the figures of a sink."""

    def __init__(self, folder):
        sys.path.insert(0, str(pathlib.Path(__file__).resolve().parents[2] / "tests/real"))
        import servers
        folder.mkdir(parents=True)
        folder.chmod(0o777)  # it writes as somebody else
        servers.Authority(folder, "good")
        self.folder, self.server = folder, servers.Exim(folder, "good")
        self.mode = f"SMTP://127.0.0.1:{self.server.port};norvane@example.com"
        wait_until(self.is_there, "Exim")

    def is_there(self):
        import servers
        try:
            servers.socket.create_connection(("127.0.0.1", self.server.port)).close()
            return True
        except OSError:
            return False

    def text(self):
        mailbox = self.server.mailbox
        return mailbox.read_text(errors="replace") if mailbox.exists() else ""

    def told(self):
        return set(re.findall(r"WebMonitor Of ([\w-]+)", self.text()))

    @property
    def sent(self):
        return self.text().count("\nMessage-ID: ")

    @property
    def connections(self):
        return (self.folder / "spool/mainlog").read_text().count("(TCP/IP connection count")

    def stop(self):
        self.server.stop()


class Sink(MailSink):
    def told(self):
        return {name for mail in list(self.mails) for name in mail.names}

    @property
    def sent(self):
        return len(self.mails)

    def stop(self):
        self.shutdown()


def storm(folder, server, count, interval, one_address, dead_modes=()):
    """Gives the seconds from the moment at which all fail, and from the last service's first failed check, until all
    with a healthy mail server are told."""
    services = Services()
    names = [f"m{number:04}" for number in range(count)]
    dead = [f"d{number:02}" for number in range(DEAD if dead_modes else 0)]
    def one(name, mode):
        return web_monitor(services.url(name), interval=interval, message=f"{name} is down", mode=mode,
                           to=("all" if one_address else name) + "@example.com")
    engine = fill(Engine(folder), {f"WebMonitor Of {name}": one(name, dead_modes[i % len(dead_modes)])
                                   for i, name in enumerate(dead)} |
                  {f"WebMonitor Of {name}": one(name, server.mode) for name in names}).start()
    services.wait_answers(names + dead, True, 1, wait_until, 120)
    begin = time.time()
    services.down |= set(names + dead)
    wait_until(lambda: set(names) <= server.told(), "all messages", 600)
    told = time.time()
    last = max(next(at for at, good in services.answers[name] if not good) for name in names)
    services.wait_answers(names, False, 1, wait_until, 120)
    engine.end()
    return told - begin, told - last


def run(folder, rng, short, report):
    count, interval = (150, 3) if short else (1500, 10)
    cases = [("each its address", Sink, False, False), ("one address", Sink, True, False),
             ("beside dead servers", Sink, False, True)]
    if pathlib.Path("/usr/sbin/exim4").exists():
        cases += [("Exim", Exim, False, False), ("Exim, one address", Exim, True, False)]
    else:
        report.note("no Exim here")
    seconds = {}
    for case, make, one_address, beside_dead in cases:
        place = folder / re.sub(r"\W+", "-", case)
        server = make(place / "exim") if make is Exim else make()
        try:
            dead_modes = DeadMailServers().modes if beside_dead else ()
            total, after = storm(place / "app", server, count, interval, one_address, dead_modes)
            seconds[case] = after
            report.add(case, outages=count, **{"s until all are told": f"{total:.1f}",
                                               "s after the last failure": f"{after:.1f}"},
                       mails=server.sent, connections=server.connections)
            if one_address:
                report.require(server.sent <= SINGLE + 10, f"{case}: {server.sent} mails")
            else:
                report.require(server.sent == count, f"{case}: {server.sent} mails")
            report.require(server.connections < server.sent / 2 or one_address, f"{case}: a connection for each mail")
        except TimeoutError as error:
            report.require(False, f"{case}: {error}")
        finally:
            server.stop()
    slower = seconds.get("beside dead servers", 0) - seconds.get("each its address", 0)
    report.require(slower < 10, f"dead mail servers delay others by {slower:.0f} s")
