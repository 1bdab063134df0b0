#!/usr/bin/env python3
"""Hostile connection loads against a vantorel binary: peak memory, threads and whether a plain
request is still answered.

Usage: bench/connection_load.py BINARY [load ...]
Loads: put2g (a 2 GB PUT to /api/status), headers500m (500 MB of header lines), slowloris
(3,000 connections sending one header line every 5 s for 30 s), flood20k (20,000 connections
holding an unfinished head). Prints one line per load.
"""
import resource
import socket
import subprocess
import sys
import threading
import time


def start(binary):
    p = subprocess.Popen([binary, "-no-browser", "-port", "0"], stdout=subprocess.PIPE,
                         stderr=subprocess.DEVNULL, text=True)
    line = p.stdout.readline()
    port = int(line.rsplit(":", 1)[1].strip().rstrip("/"))
    return p, port


def status(pid, key):
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            if line.startswith(key + ":"):
                return int(line.split()[1])
    return -1


def probe(port, timeout=30.0):
    """Seconds until GET /api/status answers, or None."""
    t0 = time.monotonic()
    try:
        s = socket.create_connection(("127.0.0.1", port), timeout=timeout)
        s.sendall(f"GET /api/status HTTP/1.1\r\nHost: 127.0.0.1:{port}\r\nConnection: close\r\n\r\n".encode())
        data = s.recv(100)
        s.close()
        return time.monotonic() - t0 if data.startswith(b"HTTP/1.1 200") else None
    except OSError:
        return None


def flood(port, head, chunk, total, limit=60.0):
    s = socket.create_connection(("127.0.0.1", port))
    s.sendall(head)
    s.setblocking(False)
    sent, got, t0 = 0, b"", time.monotonic()
    while sent < total and time.monotonic() - t0 < limit:
        try:
            got += s.recv(65536)
            break
        except BlockingIOError:
            pass
        except OSError:
            break
        try:
            sent += s.send(chunk)
        except BlockingIOError:
            time.sleep(0.001)
        except OSError:
            break
    s.close()
    return sent, got.split(b"\r\n", 1)[0].decode(errors="replace"), time.monotonic() - t0


def put2g(p, port):
    head = f"PUT /api/status HTTP/1.1\r\nHost: 127.0.0.1:{port}\r\nContent-Length: {2 << 30}\r\n\r\n".encode()
    sent, line, secs = flood(port, head, b"x" * (1 << 20), 2 << 30)
    return f"sent {sent >> 20} MiB in {secs:.1f} s, answer {line!r}"


def headers500m(p, port):
    head = f"GET /api/status HTTP/1.1\r\nHost: 127.0.0.1:{port}\r\n".encode()
    line = b"X-Filler: " + b"h" * 990 + b"\r\n"
    sent, answer, secs = flood(port, head, line * 256, 500 << 20)
    return f"sent {sent >> 20} MiB in {secs:.1f} s, answer {answer!r}"


def slowloris(p, port, count=3000, every=5.0, lasting=30.0):
    socks = []
    for _ in range(count):
        try:
            s = socket.create_connection(("127.0.0.1", port), timeout=5)
            s.sendall(f"GET /api/status HTTP/1.1\r\nHost: 127.0.0.1:{port}\r\n".encode())
            socks.append(s)
        except OSError:
            pass
    peak_threads, probes, t0, n = 0, [], time.monotonic(), 0
    while time.monotonic() - t0 < lasting:
        time.sleep(every)
        for s in socks:
            try:
                s.send(f"X-Slow-{n}: 1\r\n".encode())
            except OSError:
                pass
        n += 1
        peak_threads = max(peak_threads, status(p.pid, "Threads"))
        probes.append(probe(port, 10.0))
    for s in socks:
        s.close()
    answered = [round(x, 2) for x in probes if x is not None]
    return (f"{len(socks)} connections, peak threads {peak_threads}, status answered {len(answered)}/{len(probes)} "
            f"times {answered}")


def flood20k(p, port, count=20000):
    count = min(count, resource.getrlimit(resource.RLIMIT_NOFILE)[0] - 100)
    socks, refused = [], 0
    for _ in range(count):
        try:
            s = socket.socket()
            s.setblocking(False)
            s.connect_ex(("127.0.0.1", port))
            socks.append(s)
        except OSError:
            refused += 1
    time.sleep(1.0)
    for s in socks:
        try:
            s.send(f"GET /api/status HTTP/1.1\r\nHost: 127.0.0.1:{port}\r\n".encode())
        except OSError:
            pass
    peak_threads = status(p.pid, "Threads")
    during = probe(port, 30.0)
    peak_threads = max(peak_threads, status(p.pid, "Threads"))
    for s in socks:
        s.close()
    after = probe(port, 30.0)
    fmt = lambda x: "no answer" if x is None else f"{x:.2f} s"
    return (f"{len(socks)} connections ({refused} not made), peak threads {peak_threads}, "
            f"status while held: {fmt(during)}, after: {fmt(after)}")


LOADS = {"put2g": put2g, "headers500m": headers500m, "slowloris": slowloris, "flood20k": flood20k}


def main():
    soft, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
    resource.setrlimit(resource.RLIMIT_NOFILE, (min(hard, 65536), hard))
    binary = sys.argv[1]
    for name in sys.argv[2:] or list(LOADS):
        p, port = start(binary)
        base = status(p.pid, "VmHWM")
        result = LOADS[name](p, port)
        peak = status(p.pid, "VmHWM")
        alive = p.poll() is None
        p.kill()
        p.wait()
        print(f"{name}: peak memory {peak // 1024} MiB (from {base // 1024} MiB), {result}"
              f"{'' if alive else ', server died'}", flush=True)


if __name__ == "__main__":
    main()
