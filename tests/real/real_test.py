#!/usr/bin/env python3
"""real_test.py BIN [TEST...]: the programs in the folder BIN against nginx, Dovecot, Exim and Alertmanager of this
machine."""
import pathlib
import re
import shutil
import subprocess
import sys
import tempfile
import time
import unittest

import servers

BIN = pathlib.Path(sys.argv.pop(1)).resolve()
SHOP_PAGE = "<html>Add to basket</html>"


def wait_until(holds, what, seconds=30):
    deadline = time.monotonic() + seconds
    while not holds():
        if time.monotonic() > deadline:
            raise AssertionError(f"{what}: not within {seconds} seconds")
        time.sleep(0.02)


def accepts(port):
    try:
        servers.socket.create_connection(("127.0.0.1", port)).close()
        return True
    except OSError:
        return False


class RealServers(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.folder = pathlib.Path(tempfile.mkdtemp(prefix="norvane-real-"))
        cls.addClassCleanup(shutil.rmtree, cls.folder, ignore_errors=True)
        cls.folder.chmod(0o777)  # the servers write here too
        authority = servers.Authority(cls.folder, "authority")
        authority.issue("good")
        authority.issue("expired", days=-1)
        authority.issue("other", host="DNS:other.example.com")
        servers.Authority(cls.folder, "stranger").issue("strange")
        cls.web = servers.Nginx(cls.folder, ["good", "expired", "other", "strange"])
        cls.addClassCleanup(cls.web.stop)
        cls.relay = servers.Exim(cls.folder, "good", "strange")
        cls.addClassCleanup(cls.relay.stop)
        cls.post = servers.Dovecot(cls.folder, "good", cls.relay.port)
        cls.addClassCleanup(cls.post.stop)
        cls.alertmanagers = [servers.Alertmanager(cls.folder), servers.Alertmanager(cls.folder)]
        cls.addClassCleanup(lambda: [each.stop() for each in cls.alertmanagers])
        cls.webhook = servers.Webhook(failures=5)
        cls.addClassCleanup(cls.webhook.shutdown)
        for port in (*(each.port for each in cls.alertmanagers), cls.web.port, *cls.web.secure_ports.values(),
                     cls.post.port, cls.post.secure_port, cls.post.submission_port, cls.relay.port,
                     cls.relay.secure_port, cls.relay.logon_port, cls.relay.strange_port):
            wait_until(lambda port=port: accepts(port), f"a server at port {port}")
        (cls.web.pages / "shop.htm").write_text(SHOP_PAGE)

        cls.app = cls.folder / "app"
        cls.app.mkdir()
        shutil.copy(authority.certificate, cls.app / "ca.pem")
        (cls.app / "config.ini").write_text("[tls]\ncafile=ca.pem\n" + cls.mail_sections() + cls.exits())
        (cls.app / "token").write_text("X-Token: secret\n")
        (cls.app / "token").chmod(0o600)
        for name, password, mode in (("right", "secret", 0o600), ("wrong", "guess", 0o600), ("open", "secret", 0o644)):
            (cls.app / name).write_text(password + "\n")
            (cls.app / name).chmod(mode)
        cls.start_engine()
        cls.addClassCleanup(lambda: cls.engine.wait())
        cls.addClassCleanup(cls.ctl, "shutdown")

    @classmethod
    def start_engine(cls):
        cls.engine = subprocess.Popen([BIN / "norvane-engine", "--folder", cls.app])
        wait_until(lambda: cls.ctl("list").returncode == 0, "the engine")

    @classmethod
    def mail_sections(cls):
        """The same servers by several names, with settings for each."""
        relay, submission = cls.relay, cls.post.submission_port
        return "".join(f"[mail {server}]\nuser=watcher\npassword_file={password}\n{more}\n" for server, password, more in (
            (f"localhost:{relay.logon_port}", "right", "from=engine@example.com"),
            (f"localhost:{relay.secure_port}", "right", "security=tls"),
            (f"127.0.0.1:{relay.logon_port}", "wrong", ""),
            (f"localhost:{relay.strange_port}", "right", ""),
            (f"127.0.0.1:{relay.secure_port}", "open", "security=tls"),
            (f"127.0.0.1:{relay.port}", "right", "security=ssl"),
            (f"localhost:{submission}", "right", ""),
            (f"127.0.0.1:{submission}", "wrong", ""),
            (f"127.0.0.3:{submission}", "right", ""),
        ))

    @classmethod
    def exits(cls):
        urls = " ".join(f"http://127.0.0.1:{each.port}/" for each in cls.alertmanagers)
        return f"""[alertmanager]\nurls={urls}
            [webhook chat]\nurl=http://127.0.0.1:{cls.webhook.port}/hook\nheader_file=token\n"""

    @classmethod
    def ctl(cls, *words):
        return subprocess.run([BIN / "norvanectl", "--folder", cls.app, *words], capture_output=True, text=True)

    def add(self, name, **attributes):
        self.assertEqual(self.ctl("add", name).returncode, 0)
        self.addCleanup(self.ctl, "remove", name)
        for key, value in attributes.items():
            self.assertEqual(self.ctl("set", name, KEYS[key], str(value)).returncode, 0)

    def expect_check(self, name, fault):
        """Checks once; `fault` is a part of what is said of a failure, or nothing if the check is good."""
        check = self.ctl("check", name)
        self.assertEqual(check.returncode, 1 if fault else 0, check.stdout + check.stderr)
        self.assertIn(fault or "good in ", check.stdout)

    def test_web(self):
        web = self.web
        http, https = f"http://localhost:{web.port}", {name: f"https://localhost:{port}"
                                                       for name, port in web.secure_ports.items()}
        rows = [
            ("any content", http + "/shop.htm", "", None),
            ("size", http + "/shop.htm", f"SIZE:{len(SHOP_PAGE)}", None),
            ("another size", http + "/shop.htm", "SIZE:7", f"size {len(SHOP_PAGE)}, expected 7"),
            ("text", http + "/shop.htm", "STR:basket", None),
            ("another text", http + "/shop.htm", "STR:cart", "string not found"),
            ("no page", http + "/none.htm", "", "404"),
            ("https", https["good"] + "/shop.htm", "STR:basket", None),
            ("expired", https["expired"] + "/shop.htm", "", "expired"),
            ("other name", https["other"] + "/shop.htm", "", "certificate"),
            ("unknown authority", https["strange"] + "/shop.htm", "", "certificate"),
        ]
        for case, url, flag, fault in rows:
            with self.subTest(case):
                self.add(f"WebMonitor Of {case}", parameter=url, flag=flag)
                self.expect_check(f"WebMonitor Of {case}", fault)

    def test_mailboxes(self):
        post = self.post
        rows = [
            ("plain", f"127.0.0.2:{post.port}", "full", "secret", None),
            ("STLS", f"127.0.0.1:{post.port}", "full", "secret", None),
            ("pop3s", f"pop3s://localhost:{post.secure_port}", "full", "secret", None),
            ("empty", f"127.0.0.1:{post.port}", "empty", "secret", "POP3: mailbox empty"),
            ("password", f"127.0.0.1:{post.port}", "full", "wrong", "POP3: logon refused"),
            ("other name", f"pop3s://127.0.0.3:{post.secure_port}", "full", "secret", "certificate"),
        ]
        for case, server, account, password, fault in rows:
            with self.subTest(case):
                self.add(f"Pop3Monitor Of {case}", parameter=server, account=account, password=password)
                self.expect_check(f"Pop3Monitor Of {case}", fault)

    def test_mail_servers(self):
        relay = self.relay
        rows = [
            ("STARTTLS", f"localhost:{relay.port}"),
            ("smtps", f"smtps://localhost:{relay.secure_port}"),
        ]
        for case, server in rows:
            with self.subTest(case):
                self.add(f"SmtpMonitor Of {case}", parameter=server, sender="watcher@example.com",
                         receiver=f"{case}@example.com")
                self.expect_check(f"SmtpMonitor Of {case}", None)
                wait_until(lambda: any(f"To: <{case}@example.com>" in mail for mail in relay.mails()),
                           f"the test mail by {case}")

    def test_logons(self):
        relay, submission = self.relay, self.post.submission_port
        rows = [
            ("PLAIN", f"LOCALHOST:{relay.logon_port}", None),
            ("PLAIN within TLS", f"localhost:{relay.secure_port}", None),
            ("SCRAM", f"localhost:{submission}", None),
            ("wrong for PLAIN", f"127.0.0.1:{relay.logon_port}", "SMTP: AUTH refused: 535 Incorrect authentication data"),
            ("wrong for SCRAM", f"127.0.0.1:{submission}", "SMTP: AUTH refused: 535 5.7.8 Authentication failed"),
            ("stranger", f"localhost:{relay.strange_port}", "certificate of localhost not trusted"),
            ("other name", f"127.0.0.3:{submission}", "certificate of 127.0.0.3 is for another name"),
            ("open password", f"127.0.0.1:{relay.secure_port}", "others than its owner have access"),
            ("bad settings", f"127.0.0.1:{relay.port}", "security=ssl is not starttls, tls or opportunistic"),
        ]
        for case, server, fault in rows:
            with self.subTest(case):
                self.add(f"SmtpMonitor Of {case}", parameter=server, sender="watcher@example.com",
                         receiver="box@example.com")
                self.expect_check(f"SmtpMonitor Of {case}", fault)
        self.assertIn("method=SCRAM-SHA-256", self.post.log.read_text())
        self.assertIn("[mail 127.0.0.1:", (self.app / "log/engine.log").read_text())
        for log in self.app.glob("log/*"):
            self.assertNotIn("secret", log.read_text())

    def test_mails_share_a_connection(self):
        self.add("WebMonitor Of chatty", parameter="http://localhost/", pager="chatty@example.com",
                 mode=f"SMTP://LOCALHOST:{self.relay.logon_port};norvane@example.com")

        def connections():
            return self.relay.log.read_text().count("(TCP/IP connection count = ")

        before = connections()
        for _ in range(5):
            self.assertEqual(self.ctl("notify", "WebMonitor Of chatty").returncode, 0)
        self.assertEqual(connections(), before + 1)

        def mails():
            return [mail for mail in self.relay.mails() if "To: <chatty@example.com>" in mail]

        wait_until(lambda: len(mails()) == 5, "five mails")  # accepted comes before delivered
        for mail in mails():
            self.assertIn("From: <engine@example.com>", mail)

    def test_outage(self):
        for command in ("down", "up"):
            script = self.app / f"{command}.sh"
            script.write_text(f"#!/bin/sh\necho {command} $NORVANE_MONITOR: $NORVANE_RESULT\n")
            script.chmod(0o755)
        page = self.web.pages / "watched.htm"
        page.write_text("good")
        shop = "WebMonitor Of watched"
        self.add(shop, parameter=f"https://localhost:{self.web.secure_ports['good']}/watched.htm", interval=0.5,
                 fail_times=1, max_fail_times=1, command="down.sh", command_succ="up.sh",
                 mode=f"SMTP://localhost:{self.relay.port};norvane@example.com", pager="admin@example.com",
                 message="The watched page is down")
        self.assertEqual(self.ctl("start", shop).returncode, 0)

        def result():
            return self.ctl("get", shop, "Monitor_Result").stdout.strip()

        def ran(command):
            log = self.app / "log/commands.log"
            return len(re.findall(rf" {command} {shop}: ", log.read_text())) if log.exists() else 0

        def notifications():
            return [mail for mail in self.relay.mails() if "Subject: The watched page is down" in mail]

        wait_until(lambda: result() == "Ok", "the first good check")
        page.unlink()
        wait_until(lambda: "404" in result(), "the outage")
        wait_until(lambda: ran("down"), "the command")
        wait_until(notifications, "the notification")
        self.assertIn("To: <admin@example.com>", notifications()[0])
        self.assertIn(shop, notifications()[0])
        self.assertEqual(ran("up"), 0)
        page.write_text("good")
        wait_until(lambda: result() == "Ok", "the end of the outage")
        wait_until(lambda: ran("up"), "the command at the end")
        self.assertEqual((ran("down"), ran("up"), len(notifications())), (1, 1, 1))

    def test_exits(self):
        page = self.web.pages / "told.htm"
        monitor = "WebMonitor Of told"
        self.add(monitor, parameter=f"http://localhost:{self.web.port}/told.htm", interval=0.5, fail_times=1)
        self.assertEqual(self.ctl("start", monitor).returncode, 0)

        def fires(alertmanager):
            try:
                return monitor in alertmanager.alerts()
            except OSError:  # not up yet
                return False

        first, second = self.alertmanagers
        for each in self.alertmanagers:
            wait_until(lambda each=each: fires(each), "the alert")
        self.assertEqual(first.alerts()[monitor]["reason"], "HTTP status 404")
        wait_until(lambda: len(self.webhook.requests) >= 6, "the webhook", 60)
        second.stop()
        second = self.alertmanagers[1] = servers.Alertmanager(self.folder, second.port)
        wait_until(lambda: fires(second), "the alert again", 60)
        second.stop()
        self.engine.kill()
        self.engine.wait()
        self.start_engine()
        page.write_text("good")
        wait_until(lambda: not fires(first), "the end of the alert")
        wait_until(lambda: "alertmanager" in self.ctl("owed").stdout, "the end that the second instance lacks")
        self.alertmanagers[1] = servers.Alertmanager(self.folder, second.port)
        wait_until(lambda: not self.ctl("owed").stdout.strip(), "nothing owed", 60)
        self.assertFalse(fires(self.alertmanagers[1]))
        beginnings = [(headers["Idempotency-Key"], event) for headers, event in self.webhook.requests[:6]]
        self.assertEqual(beginnings, beginnings[:1] * 6)
        self.assertEqual(len(self.webhook.requests), 7)
        self.assertEqual([event["event"] for _, event in self.webhook.requests[5:]], ["outage_begins", "outage_ends"])
        self.assertEqual({headers["X-Token"] for headers, _ in self.webhook.requests}, {"secret"})


KEYS = {
    "parameter": "Monitor_Parameter",
    "flag": "MonitorExt_SuccessFlag",
    "account": "MonitorExt_PopAccount",
    "password": "MonitorExt_PopPass",
    "sender": "MonitorExt_From",
    "receiver": "MonitorExt_To",
    "interval": "Monitor_InterVal (s)",
    "fail_times": "Monitor_FailTimes",
    "max_fail_times": "Monitor_MaxFailTimes",
    "command": "Monitor_Command",
    "command_succ": "Monitor_Command_Succ",
    "mode": "Monitor_Notify Mode",
    "pager": "Monitor_Notify Pager",
    "message": "Monitor_Notify Msg",
}

unittest.main()
