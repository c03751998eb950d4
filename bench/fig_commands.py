"""A networked machine's files over the control link, the whole way:
nodalisctl -> nodalis --headless -> a real FTP server (pyftpdlib,
tests/support/ftp_server.py) on loopback.
- `ls` of a folder of 10,000 files, from the start of nodalisctl to its
  exit (the listing ends with {flf}), against curl listing the same folder;
- PING round trips of a second client while an ELFTR fetches 100 MB: each
  from the PING written to the OK read, 99th percentile; the baseline is
  the same PINGs with nothing running;
- the small FTP client's fetch job (bench_network job) for 10 MB, process
  start to exit, against curl fetching the same file in ASCII type (the job
  sends no TYPE), on the same server."""
import os, socket, statistics, subprocess, threading, time

import benchlib



def pings(port, stop, out):
    s = socket.create_connection(("127.0.0.1", port))
    s.settimeout(10)
    buf = b""
    while not stop.is_set():
        t0 = time.monotonic()
        s.sendall(b"Info:PING|\r\n")
        while b"Info:OK|" not in buf:
            buf += s.recv(65536)
        buf = buf[buf.index(b"Info:OK|") + 8:]
        out.append((time.monotonic() - t0) * 1000)
        time.sleep(0.01)
    s.close()


def p99(values):
    values = sorted(values)
    return values[min(len(values) - 1, int(len(values) * 0.99))]


def figures():
    home = benchlib.base_folder("cmdftp")
    os.makedirs(os.path.join(home, "many"))
    with open(os.path.join(home, "big.nc"), "wb") as f:
        f.write(benchlib.program(100 << 20))
    server, ftp_port = benchlib.ftp_server(home, "--many", "10000")
    base = benchlib.base_folder("commands")
    benchlib.write_ini(base, {
        "NODALIS": {"PortListen": 0, "DncAppMode": 2, "IconTray": 0,
                    "ControlAllowFrom": "127.0.0.1"},
        "DNC": {"Methode": 4, "RefMO": "M1"},
        "RESEAU": {"RemoteHost": "127.0.0.1", "RemotePort": ftp_port, "UserName": "cnc",
                   "UserPassword": "cnc"},
    })
    nodalis = benchlib.server(base)
    ctl = [benchlib.binary("nodalisctl"), "--base", base, "--timeout", "120"]
    rows = []
    try:
        time.sleep(1)
        a, b = benchlib.interleaved(
            lambda: benchlib.timed(ctl + ["ls", "many"]),
            lambda: benchlib.timed(["curl", "-s", f"ftp://cnc:cnc@127.0.0.1:{ftp_port}/many/",
                           "-o", "/dev/null"]))
        rows.append(benchlib.Row("ls of 10,000 files through nodalisctl", a, b, "s", "< 2 s",
                                 lambda o, c, r: o < 2))
        with open(os.path.join(home, "ten.nc"), "wb") as f:
            f.write(benchlib.program(10 << 20))
        got = os.path.join(base, "got.nc")
        a, b = benchlib.interleaved(
            lambda: benchlib.timed([benchlib.binary("bench_network"), "job", str(ftp_port), "fetch",
                           "ten.nc", got]),
            lambda: benchlib.timed(["curl", "-s", "--use-ascii",
                           f"ftp://cnc:cnc@127.0.0.1:{ftp_port}/ten.nc", "-o", got]))
        rows.append(benchlib.Row("FTP client fetch job, 10 MB", a, b, "s", "<= 2 x curl",
                                 lambda o, c, r: r <= 2))
        from configparser import ConfigParser
        ini = ConfigParser(strict=False)
        ini.read(os.path.join(base, "Nodalis.ini"), encoding="latin-1")
        port = int(ini["NODALIS"]["Socket"])
        quiet, busy = [], []
        stop = threading.Event()
        t = threading.Thread(target=pings, args=(port, stop, quiet))
        t.start()
        time.sleep(2)
        stop.set()
        t.join()
        stop = threading.Event()
        t = threading.Thread(target=pings, args=(port, stop, busy))
        fetch = subprocess.Popen(ctl + ["receive", "big.nc"], stdout=subprocess.DEVNULL,
                                 stderr=subprocess.DEVNULL)
        t.start()
        fetch.wait()
        stop.set()
        t.join()
        rows.append(benchlib.Row(f"PING during a 100 MB ELFTR, 99th pct ({len(busy)} pings)",
                                 [p99(busy)], [p99(quiet)], "ms", "< 100 ms",
                                 lambda o, c, r: o < 100))
    finally:
        benchlib.stop(nodalis)
        server.kill()
        server.wait()
    return rows
