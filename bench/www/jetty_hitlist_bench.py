"""Hit-list requests per second through the gateway servlet in its embedded Jetty, on the
10,000-statement demo archive, at concurrency 1 and 8 in the same run: the search of
hitlist_bench.py (Customer LIKE 'COASTAL TIMBER%', 100 hits), each client thread logged on as
a user of its own and sending only its cookies over one kept-alive connection.
  page   the hit list as an HTML page
  text   the same hit list in plain text (_nohtml=1)
Beside the figures: the servlet process's CPU time per request (user + system, from
/proc/<pid>/stat), and how many times concurrency 8 serves concurrency 1's rate.

Usage: jetty_hitlist_bench.py --qelwww PATH --library PATH --jar PATH --java PATH --builder PATH
                              [--statements N] [--seconds N] [--rounds N] [--json]
--json writes one line per reply kind and concurrency: {"what", "ours" (ms per request,
median of the rounds), "cpu" (ms of CPU per request), "rounds"}.
"""
import argparse
import json
import os
import select
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "cgi"))
sys.path.insert(0, os.path.join(HERE, "..", "..", "www", "tests", "e2e"))
os.environ.setdefault("PYTHONDONTWRITEBYTECODE", "1")
import cgi_bench  # noqa: E402
import demo_rows  # noqa: E402
import hitlist_bench  # noqa: E402
from gateway_site import GatewaySite  # noqa: E402

SERVLET_PATH = "/qelwww/servlet"


class JettyProcess:
    """The servlet's Jetty main on a free loopback port, serving the site's qelwww.ini."""

    def __init__(self, java, jar, library, site):
        env = dict(os.environ, QEL_REGISTRY_DIR=site.registry_dir)
        self.log = open(os.path.join(site.log_dir, "jetty.log"), "wb")
        self.process = subprocess.Popen([java, "-jar", jar, "0", site.cgi_dir, library], stdout=subprocess.PIPE,
                                        stderr=self.log, stdin=subprocess.DEVNULL, env=env)
        line = b""
        deadline = time.monotonic() + 60
        while not line.endswith(b"\n"):
            ready, _, _ = select.select([self.process.stdout], [], [], max(deadline - time.monotonic(), 0))
            chunk = os.read(self.process.stdout.fileno(), 1) if ready else b""
            if not chunk:
                self.stop()
                raise RuntimeError("Jetty did not start; see " + self.log.name)
            line += chunk
        self.port = int(line.rsplit(b" ", 1)[1])

    def cpu_seconds(self):
        with open(f"/proc/{self.process.pid}/stat") as f:
            fields = f.read().rsplit(")", 1)[1].split()
        return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")

    def stop(self):
        if self.process.poll() is None:
            self.process.terminate()
            try:
                self.process.wait(timeout=30)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()
        self.process.stdout.close()
        self.log.close()


def run(jetty, kinds, seconds, rounds, as_json):
    if not as_json:
        print(f"{'hit list':>8} {'concurrency':>11} {'req/s':>8} {'CPU ms/req':>11} {'c8/c1':>6}")
    for kind in kinds:
        requests = [hitlist_bench.HitListRequest(jetty.port, user, kind) for user in hitlist_bench.USERS]
        cgi_bench.measure(jetty.port, "qelwww", requests[:1], 1.0)  # the JIT and the page cache
        rates = {}
        for concurrency in cgi_bench.CONCURRENCY:
            times, cpu = [], []
            for _ in range(rounds):
                before = jetty.cpu_seconds()
                count, elapsed = cgi_bench.measure(jetty.port, "qelwww", requests[:concurrency], seconds / rounds)
                cpu.append(1000.0 * (jetty.cpu_seconds() - before) / max(count, 1))
                times.append(1000.0 * elapsed / max(count, 1))
            ours = statistics.median(times)
            rates[concurrency] = 1000 / ours
            if as_json:
                print(json.dumps({"what": f"jetty_hitlist_{kind}_c{concurrency}", "ours": ours,
                                  "cpu": statistics.median(cpu), "unit": "ms/request", "rounds": rounds}),
                      flush=True)
            else:
                scaling = rates[concurrency] / rates[cgi_bench.CONCURRENCY[0]]
                print(f"{kind:>8} {concurrency:>11} {1000 / ours:>8.0f} {statistics.median(cpu):>11.2f}"
                      f" {scaling:>5.2f}x", flush=True)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--qelwww", required=True, help="the CGI program (lays out the site)")
    parser.add_argument("--library", required=True, help="libqelwwwsl.so")
    parser.add_argument("--jar", required=True, help="qelwww-servlet.jar")
    parser.add_argument("--java", default="java")
    parser.add_argument("--builder", required=True, help="qelarcbuild")
    parser.add_argument("--statements", type=int, default=10000)
    parser.add_argument("--seconds", type=float, default=6.0, help="time of each concurrency")
    parser.add_argument("--rounds", type=int, default=3)
    parser.add_argument("--requests", default="text,page")
    parser.add_argument("--json", action="store_true")
    args = parser.parse_args()
    kinds = [k for k in args.requests.split(",") if k]
    for kind in kinds:
        if kind not in ("page", "text"):
            parser.error(f"unknown request {kind}")
    os.environ["QELWWW_PROGRAM"] = os.path.abspath(args.qelwww)
    # Every request, the logons included, goes to the servlet.
    cgi_bench.PATHS = {"qelwww": SERVLET_PATH}
    with tempfile.TemporaryDirectory(prefix="qelwww-jetty-bench-") as work:
        archive, _ = demo_rows.build_archive(args.builder, work, args.statements, hitlist_bench.add_bench_users)
        with GatewaySite(archive=archive) as site:
            jetty = JettyProcess(args.java, args.jar, os.path.abspath(args.library), site)
            try:
                run(jetty, kinds, args.seconds, max(1, args.rounds), args.json)
            finally:
                jetty.stop()


if __name__ == "__main__":
    main()
