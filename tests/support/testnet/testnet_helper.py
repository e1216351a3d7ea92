#!/usr/bin/env python3
"""Socket and file work for tests/support/testnet/start; loopback only, every wait bounded.

Two calls per start (Python's start-up time counts here):
  prepare RUN_DIR TEMPLATE_DIR
      checks IPv6 loopback, picks free ports and a link password, renders
      inspircd.conf and atheme.conf into RUN_DIR and prints the chosen values as
      shell assignments
  finish STATE_JSON --port P --tls-port P --pid P... --timeout S --account NAME:PASS...
      waits until services are linked (CAP LS offers sasl), registers the NickServ
      accounts in parallel, checks the TLS listeners against the test CA and writes
      testnet.json (other values come from TESTNET_* environment variables)
"""

import argparse
import json
import os
import re
import secrets
import socket
import sys
import threading
import time

HOST = "127.0.0.1"
MISMATCH_HOST = "127.0.0.2"


def fail(message):
    print(f"testnet: {message}", file=sys.stderr)
    sys.exit(1)


def pid_alive(pid):
    """True while the process exists and is not a zombie."""
    try:
        with open(f"/proc/{pid}/stat") as f:
            state = f.read().rsplit(")", 1)[1].split()[0]
    except (OSError, IndexError):
        return False
    return state not in ("Z", "X")


def check_pids(pids, what):
    for pid in pids:
        if not pid_alive(pid):
            fail(f"daemon pid {pid} exited while waiting for {what}")


# ---- prepare ------------------------------------------------------------


def has_ipv6():
    try:
        with socket.socket(socket.AF_INET6, socket.SOCK_STREAM) as srv:
            srv.bind(("::1", 0))
            srv.listen(1)
            with socket.create_connection(("::1", srv.getsockname()[1]), timeout=1):
                pass
    except OSError:
        return False
    return True


def try_bind(family, host, port):
    s = socket.socket(family, socket.SOCK_STREAM)
    try:
        s.bind((host, port))
    except OSError:
        s.close()
        return None
    return s


def free_ports(ipv6):
    """plain, tls, link, stock: plain and tls are free on every listener address."""
    client_addrs = [(socket.AF_INET, MISMATCH_HOST)]
    if ipv6:
        client_addrs.append((socket.AF_INET6, "::1"))
    for _attempt in range(50):
        held, ports = [], []
        try:
            for index in range(4):
                first = try_bind(socket.AF_INET, HOST, 0)
                if first is None:
                    break
                held.append(first)
                port = first.getsockname()[1]
                if index < 2:
                    extra = [try_bind(family, host, port) for family, host in client_addrs]
                    held.extend(s for s in extra if s is not None)
                    if None in extra:
                        break
                ports.append(port)
            if len(ports) == 4:
                return ports
        finally:
            for s in held:
                s.close()
    fail("could not find four free loopback ports")


def render(template, output, values):
    with open(template) as f:
        text = f.read()
    for key, value in values.items():
        text = text.replace(f"@{key}@", str(value))
    leftover = re.findall(r"@[A-Z0-9_]+@", text)
    if leftover:
        fail(f"{template}: no value for {' '.join(sorted(set(leftover)))}")
    with open(output, "w") as f:
        f.write(text)


def cmd_prepare(args):
    ipv6 = has_ipv6()
    plain, tls, link, stock = free_ports(ipv6)
    binds = ""
    if ipv6:
        binds = (f'<bind address="::1" port="{plain}" type="clients">\n'
                 f'<bind address="::1" port="{tls}" type="clients" sslprofile="Clients">')
    values = {"STATE": args.run_dir, "PLAIN_PORT": plain, "TLS_PORT": tls, "LINK_PORT": link,
              "STOCK_PORT": stock, "LINK_PASS": secrets.token_hex(16), "IPV6_BINDS": binds}
    for name in ("inspircd.conf", "atheme.conf"):
        render(os.path.join(args.template_dir, name + ".in"),
               os.path.join(args.run_dir, name), values)
    print(f"ipv6={int(ipv6)} plain_port={plain} tls_port={tls} link_port={link} "
          f"stock_port={stock}")
    return 0


# ---- finish: readiness and accounts over IRC ------------------------------


class Irc:
    """A minimal line-based IRC connection whose every read is bounded by a deadline."""

    def __init__(self, port, deadline):
        self.deadline = deadline
        self.sock = socket.create_connection((HOST, port), timeout=2)
        self.buffer = b""

    def send(self, line):
        self.sock.sendall(line.encode() + b"\r\n")

    def read_line(self):
        while b"\n" not in self.buffer:
            left = self.deadline - time.monotonic()
            if left <= 0:
                raise TimeoutError("timed out")
            self.sock.settimeout(min(left, 0.5))
            try:
                chunk = self.sock.recv(4096)
            except socket.timeout:
                continue
            if not chunk:
                raise ConnectionError("connection closed by server")
            self.buffer += chunk
        line, self.buffer = self.buffer.split(b"\n", 1)
        line = line.rstrip(b"\r").decode("utf-8", "replace")
        if line.startswith("PING"):
            self.send("PONG" + line[4:])
        return line

    def close(self):
        try:
            self.sock.close()
        except OSError:
            pass


def parse(line):
    """(source nick, command, params) of a raw line; tags are dropped."""
    if line.startswith("@"):
        line = line.split(" ", 1)[1]
    source = ""
    if line.startswith(":"):
        prefix, _, line = line.partition(" ")
        source = prefix[1:].split("!", 1)[0]
    head, colon, trailing = line.partition(" :")
    params = head.split()
    if colon:
        params.append(trailing)
    return source, (params[0] if params else ""), params[1:]


def sasl_offered(port, deadline):
    """One probe: CAP LS 302, reading the whole (possibly multi-line) list."""
    irc = Irc(port, min(deadline, time.monotonic() + 2))
    try:
        irc.send("CAP LS 302")
        caps = []
        while True:
            _, command, params = parse(irc.read_line())
            if command == "CAP" and len(params) >= 3 and params[1] == "LS":
                caps += params[-1].split()
                if params[2] != "*":
                    break
        return any(c == "sasl" or c.startswith("sasl=") for c in caps)
    finally:
        irc.close()


def register_account(port, name, password, deadline, linked, result):
    irc = None
    notices = []
    try:
        irc = Irc(port, deadline)
        irc.send(f"NICK {name}")
        irc.send(f"USER {name} 0 * :testnet account setup")
        while True:
            _, command, params = parse(irc.read_line())
            if command == "001":
                break
            if command in ("432", "433", "ERROR"):
                raise RuntimeError(f"could not use nick {name}: {' '.join(params)}")
        while not linked.wait(0.05):
            if time.monotonic() > deadline:
                raise TimeoutError("services never linked")
        for _attempt in range(50):
            irc.send(f"PRIVMSG NickServ :REGISTER {password} {name}@parlo.test")
            while True:
                source, command, params = parse(irc.read_line())
                if command == "900":  # RPL_LOGGEDIN: the account exists and we are in it
                    result[name] = None
                    irc.send("QUIT :done")
                    return
                if command == "401" and len(params) > 1 and params[1].lower() == "nickserv":
                    break  # services linked, NickServ not introduced yet: ask again
                if command == "NOTICE" and source.lower() == "nickserv":
                    notices.append(params[-1])
                    if "already" in params[-1] or "nvalid" in params[-1]:
                        raise RuntimeError("refused")
            time.sleep(0.05)
        raise RuntimeError("NickServ never appeared")
    except Exception as e:  # reported by the caller
        said = f" (NickServ said: {notices[-3:]})" if notices else ""
        result[name] = f"{type(e).__name__}: {e}{said}"
    finally:
        if irc:
            irc.close()


def bring_up(args):
    start = time.monotonic()
    deadline = start + args.timeout
    linked = threading.Event()
    result = {}
    accounts = [a.split(":", 1) for a in args.account]
    # A client registration takes about a second (001 waits for the server's
    # tick), so the account clients register while services are linking.
    threads = [threading.Thread(target=register_account,
                                args=(args.port, n, p, deadline, linked, result), daemon=True)
               for n, p in accounts]
    for t in threads:
        t.start()
    for _attempt in range(10000):
        check_pids(args.pid, "services to link")
        try:
            if sasl_offered(args.port, deadline):
                break
        except (OSError, TimeoutError, ConnectionError):
            pass
        if time.monotonic() > deadline:
            fail("services did not link (no sasl in CAP LS) within %.0f s" % args.timeout)
        time.sleep(0.05)
    linked_at = time.monotonic() - start
    linked.set()
    for t in threads:
        t.join(max(0.0, deadline - time.monotonic()) + 1)
    errors = [f"{n}: {result.get(n, 'timed out')}" for n, _ in accounts if result.get(n, "x")]
    if errors:
        fail("account registration failed: " + "; ".join(errors))
    print("testnet: services linked after %.2f s, %d accounts registered after %.2f s"
          % (linked_at, len(accounts), time.monotonic() - start))


def check_tls(ca_file, port, ipv6):
    import ssl  # only here: the import is slow

    context = ssl.create_default_context(cafile=ca_file)
    hosts = [HOST] + (["::1"] if ipv6 else [])
    for host in hosts:
        try:
            with socket.create_connection((host, port), timeout=3) as raw:
                with context.wrap_socket(raw, server_hostname=host):
                    pass
        except (OSError, ssl.SSLError) as e:
            fail(f"TLS check of {host} port {port} against the test CA failed: {e}")


def write_json(path, args):
    env = os.environ
    ipv6 = env.get("TESTNET_IPV6") == "1"
    data = {
        "host": HOST,
        "plainPort": args.port,
        "tlsPort": args.tls_port,
        "mismatchHost": MISMATCH_HOST,
        "ipv6Host": "::1" if ipv6 else "",
        "tlsHostName": "localhost",
        "caFile": env["TESTNET_CA_FILE"],
        "runDir": env["TESTNET_RUN_DIR"],
        "serverName": "irc.test",
        "networkName": "TestNet",
        "servicesName": "services.test",
        "linkPort": int(env["TESTNET_LINK_PORT"]),
        "stockLimitsPort": int(env["TESTNET_STOCK_PORT"]),
        "inspircdPid": int(env["TESTNET_INSPIRCD_PID"]),
        "athemePid": int(env["TESTNET_ATHEME_PID"]),
        "operName": "admin",
        "operPassword": "adminpass",
        "accounts": [dict(zip(("name", "password"), a.split(":", 1))) for a in args.account],
    }
    tmp = path + ".tmp"
    with open(tmp, "w") as f:
        json.dump(data, f, indent=2)
        f.write("\n")
    os.replace(tmp, path)


def cmd_finish(args):
    bring_up(args)
    check_tls(os.environ["TESTNET_CA_FILE"], args.tls_port, os.environ.get("TESTNET_IPV6") == "1")
    write_json(args.state_json, args)
    return 0


def main():
    parser = argparse.ArgumentParser()
    sub = parser.add_subparsers(dest="command", required=True)
    p = sub.add_parser("prepare")
    p.add_argument("run_dir")
    p.add_argument("template_dir")
    p.set_defaults(func=cmd_prepare)
    p = sub.add_parser("finish")
    p.add_argument("state_json")
    p.add_argument("--port", type=int, required=True)
    p.add_argument("--tls-port", type=int, required=True)
    p.add_argument("--pid", type=int, action="append", default=[])
    p.add_argument("--timeout", type=float, default=20)
    p.add_argument("--account", action="append", default=[])
    p.set_defaults(func=cmd_finish)
    args = parser.parse_args()
    sys.exit(args.func(args))


if __name__ == "__main__":
    main()
