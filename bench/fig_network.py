"""A networked machine: the server's FTP transport against a real FTP server
on loopback (pyftpdlib, tests/support/ftp_server.py), and its shared-folder
transport against a local folder. Each figure is one process doing one job,
timed from its start to its exit, paired with an outside program doing the
same job on the same server or folder in the same run:
- listing a folder of 10,000 files, against `curl` listing it;
- a 10 MB get and a 10 MB put, against `curl -o` and `curl -T`;
- a 10 MB put into a shared folder, against `cp` then `sync` of the copy:
  the server's copy is on the disk before it counts as sent, so the
  outside program does the same."""
import os

import benchlib

SIZE = 10 << 20


def figures():
    home = benchlib.base_folder("ftp")
    os.makedirs(os.path.join(home, "many"))
    work = benchlib.base_folder("ftpwork")
    local = os.path.join(work, "big.nc")
    with open(local, "wb") as f:
        f.write(benchlib.program(SIZE))
    with open(os.path.join(home, "big.nc"), "wb") as f:
        f.write(benchlib.program(SIZE))
    server, port = benchlib.ftp_server(home, "--many", "10000")
    ours = [benchlib.binary("bench_network"), "ftp", str(port)]
    url = f"ftp://cnc:cnc@127.0.0.1:{port}/"
    rows = []
    try:
        a, b = benchlib.interleaved(lambda: benchlib.timed(ours + ["list", "many"]),
                                    lambda: benchlib.timed(["curl", "-s", url + "many/", "-o", "/dev/null"]))
        rows.append(benchlib.Row("FTP listing of 10,000 files", a, b, "s", "< 1 s",
                                 lambda o, c, r: o < 1))
        got = os.path.join(work, "got.nc")
        a, b = benchlib.interleaved(lambda: benchlib.timed(ours + ["get", "big.nc", got]),
                                    lambda: benchlib.timed(["curl", "-s", url + "big.nc", "-o", got]))
        rows.append(benchlib.Row("FTP get 10 MB", a, b, "s", "<= 1.5 x curl",
                                 lambda o, c, r: r <= 1.5))
        a, b = benchlib.interleaved(lambda: benchlib.timed(ours + ["put", local, "up.nc"]),
                                    lambda: benchlib.timed(["curl", "-s", "-T", local, url + "up.nc"]))
        rows.append(benchlib.Row("FTP put 10 MB", a, b, "s", "<= 1.5 x curl",
                                 lambda o, c, r: r <= 1.5))
        share = os.path.join(work, "share")
        os.makedirs(share)
        a, b = benchlib.interleaved(
            lambda: benchlib.timed([benchlib.binary("bench_network"), "share", share, "put", local, "a.nc"]),
            lambda: benchlib.timed(["sh", "-c", 'cp "$0" "$1" && sync "$1"', local,
                           os.path.join(share, "b.nc")]))
        rows.append(benchlib.Row("shared-folder put 10 MB", a, b, "s", "<= 1.5 x cp + sync",
                                 lambda o, c, r: r <= 1.5))
    finally:
        server.kill()
        server.wait()
    return rows
