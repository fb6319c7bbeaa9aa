"""Hit-list requests per second through the gateway servlet in its embedded Jetty, on the
10,000-statement demo archive, at concurrency 1 and 8, beside a trivial servlet in the same
Jetty that serves the same reply bytes from memory (bench/www/jetty/PeerJetty.java). The
search is hitlist_bench.py's (Customer LIKE 'COASTAL TIMBER%', 100 hits); each client has
logged on as a user of its own and sends only its cookies over one kept-alive connection:
  page   the hit list as an HTML page
  text   the same hit list in plain text (_nohtml=1)
The load is http_load (bench/www/http_load.cpp), a C++ client that checks every reply
against the first one, which must have the 100 hits. Ours and the peer take turns in
rounds, the order swapped every round. Beside the times, per request: the Jetty process's
CPU time (user + system, from /proc/<pid>/stat), the load client's, and the time its
threads were ready to run but waited for a CPU (from their schedstat: a busy machine shows
there, a lock does not), and the rest of a connection's time (blocked on locks or I/O, and
the client's part); and how many times concurrency 8 serves concurrency 1's rate.

Usage: jetty_hitlist_bench.py --qelwww PATH --library PATH --jar PATH --peer-classes DIR
                              --load PATH --builder PATH [--java PATH] [--statements N]
                              [--seconds N] [--rounds N] [--requests page,text] [--json]
                              [--concurrency 1,8] [--jvm-option OPT ...] [--hold SECONDS]
--json writes one line per reply kind and concurrency: {"what", "ours", "peer" (ms per
request, medians of the rounds), "ratio" (median of the rounds' ours/peer), "cpu",
"peer_cpu", "load_cpu" (ms of CPU per request, medians), "run_queue", "peer_run_queue" (ms
per request of waiting for a CPU), "blocked", "peer_blocked" (ms per request and connection
of neither running nor waiting for a CPU), "rounds", "bytes"}, and one per reply kind for the
scaling: {"what": "jetty_hitlist_<kind>_scaling", "ours" (c8 ms/request), "peer" (c1
ms/request), "ratio" (c8/c1 time: 1/6 is six times the rate), "peer_scaling"}.
--concurrency takes other numbers of connections (up to 8; the scaling row is the last over
the first). --hold N, for profiling: after the set-up, load ours alone at the last
concurrency for N seconds and print the Jetty process id first.
"""
import argparse
import json
import os
import resource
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
PEER_PATH = "/qelwww/peer/"
SIDES = ("ours", "peer")


class JettyProcess:
    """The shipped Jetty set-up with the peer servlet beside ours, on a free loopback port."""

    def __init__(self, java, jar, peer_classes, library, site, reply_dir, jvm_options):
        env = dict(os.environ, QEL_REGISTRY_DIR=site.registry_dir)
        self.log = open(os.path.join(site.log_dir, "jetty.log"), "wb")
        command = [java] + jvm_options + ["-cp", f"{peer_classes}:{jar}", "PeerJetty", "0", site.cgi_dir, library,
                                          reply_dir]
        self.process = subprocess.Popen(command, stdout=subprocess.PIPE, stderr=self.log, stdin=subprocess.DEVNULL,
                                        env=env)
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

    def run_queue(self):
        """{thread id: nanoseconds it was ready to run but waited for a CPU} (the second
        figure of /proc/<pid>/task/<tid>/schedstat)."""
        waits = {}
        tasks = f"/proc/{self.process.pid}/task"
        for tid in os.listdir(tasks):
            try:
                with open(f"{tasks}/{tid}/schedstat") as f:
                    waits[tid] = int(f.read().split()[1])
            except (OSError, IndexError, ValueError):
                pass  # a thread that ended meanwhile
        return waits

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


def run_queue_seconds(before, after):
    """The waits between two run_queue() snapshots, of the threads in both."""
    return sum(after[tid] - wait for tid, wait in before.items() if tid in after) / 1e9


def children_cpu():
    usage = resource.getrusage(resource.RUSAGE_CHILDREN)
    return usage.ru_utime + usage.ru_stime


class Load:
    """The http_load command lines of one reply kind: per side, one request file and one
    expected-body file per client."""

    def __init__(self, program, work, port, kind, requests):
        self.program, self.port = program, port
        self.files = {side: [] for side in SIDES}
        peer_body = os.path.join(work, f"{kind}.body")
        with open(peer_body, "wb") as out:
            out.write(requests[0].expected)
        with open(os.path.join(work, f"{kind}.type"), "w") as out:
            out.write(requests[0].content_type)
        for number, request in enumerate(requests):
            cookie = request.headers["Cookie"]
            for side, path, body in (("ours", request.url(SERVLET_PATH), None), ("peer", PEER_PATH + kind, peer_body)):
                name = os.path.join(work, f"{kind}.{side}.{number}")
                with open(name + ".request", "wb") as out:
                    out.write(f"GET {path} HTTP/1.1\r\nHost: 127.0.0.1:{port}\r\nCookie: {cookie}\r\n\r\n".encode())
                if body is None:
                    body = name + ".expected"
                    with open(body, "wb") as out:
                        out.write(request.expected)
                self.files[side].append((name + ".request", body))

    def run(self, side, concurrency, seconds):
        """(requests, elapsed seconds, load client CPU seconds)."""
        arguments = [self.program, str(self.port), str(seconds)]
        for request, body in self.files[side][:concurrency]:
            arguments += [request, body]
        before = children_cpu()
        done = subprocess.run(arguments, capture_output=True, text=True, timeout=seconds + 120)
        if done.returncode != 0:
            raise RuntimeError(f"http_load on {side}: exit {done.returncode}: {done.stderr[-2000:]}")
        result = json.loads(done.stdout)
        return result["requests"], result["seconds"], children_cpu() - before


def measure(jetty, load, kind, levels, seconds, rounds, as_json):
    times = {}
    for concurrency in levels:
        ms = {side: [] for side in SIDES}
        cpu = {side: [] for side in SIDES}
        waited = {side: [] for side in SIDES}
        blocked = {side: [] for side in SIDES}
        client_cpu = []
        for number in range(rounds):
            for side in (SIDES if number % 2 == 0 else tuple(reversed(SIDES))):
                before, queued = jetty.cpu_seconds(), jetty.run_queue()
                count, elapsed, client = load.run(side, concurrency, seconds / rounds)
                count = max(count, 1)
                cpu[side].append(1000.0 * (jetty.cpu_seconds() - before) / count)
                waited[side].append(1000.0 * run_queue_seconds(queued, jetty.run_queue()) / count)
                # What a connection's request took beyond the CPU and the wait for one: the
                # time blocked on locks and I/O, and the client's own part.
                blocked[side].append(1000.0 * concurrency * elapsed / count - cpu[side][-1] - waited[side][-1])
                ms[side].append(1000.0 * elapsed / count)
                if side == "ours":
                    client_cpu.append(1000.0 * client / count)
        times[concurrency] = ms
        row = {"what": f"jetty_hitlist_{kind}_c{concurrency}", "ours": statistics.median(ms["ours"]),
               "peer": statistics.median(ms["peer"]),
               "ratio": statistics.median(o / p for o, p in zip(ms["ours"], ms["peer"])),
               "cpu": statistics.median(cpu["ours"]), "peer_cpu": statistics.median(cpu["peer"]),
               "load_cpu": statistics.median(client_cpu), "run_queue": statistics.median(waited["ours"]),
               "peer_run_queue": statistics.median(waited["peer"]), "blocked": statistics.median(blocked["ours"]),
               "peer_blocked": statistics.median(blocked["peer"]), "unit": "ms/request", "rounds": rounds,
               "bytes": len(load_body(load))}
        if as_json:
            print(json.dumps(row), flush=True)
        else:
            print(f"{kind:>5} {concurrency:>4} {1000 / row['ours']:>9.0f} {1000 / row['peer']:>9.0f} "
                  f"{row['ratio']:>6.2f}x {row['cpu']:>8.3f} {row['peer_cpu']:>9.3f} {row['load_cpu']:>9.3f} "
                  f"{row['run_queue']:>8.3f} {row['peer_run_queue']:>9.3f} {row['blocked']:>8.3f} "
                  f"{row['peer_blocked']:>9.3f}",
                  flush=True)
    low, high = levels[0], levels[-1]
    ours = statistics.median(times[high]["ours"]) / statistics.median(times[low]["ours"])
    peer = statistics.median(times[high]["peer"]) / statistics.median(times[low]["peer"])
    if as_json:
        print(json.dumps({"what": f"jetty_hitlist_{kind}_scaling", "ours": statistics.median(times[high]["ours"]),
                          "peer": statistics.median(times[low]["ours"]), "ratio": ours, "peer_scaling": 1 / peer,
                          "unit": "ms/request", "rounds": rounds}), flush=True)
    else:
        for level in levels[1:]:
            factor = {side: statistics.median(times[low][side]) / statistics.median(times[level][side])
                      for side in SIDES}
            print(f"{kind:>5} c{level}/c{low}: ours {factor['ours']:.2f}x the rate, the peer {factor['peer']:.2f}x",
                  flush=True)


def load_body(load):
    with open(load.files["peer"][0][1], "rb") as f:
        return f.read()


def run(jetty, load_program, work, kinds, levels, seconds, rounds, as_json, hold):
    if not as_json and not hold:
        print(f"{'kind':>5} {'conn':>4} {'ours/s':>9} {'peer/s':>9} {'ratio':>7} {'CPU ms':>8} {'peer CPU':>9} "
              f"{'load CPU':>9} {'queued':>8} {'peer qd':>9} {'blocked':>8} {'peer bl':>9}")
    for kind in kinds:
        requests = [hitlist_bench.HitListRequest(jetty.port, user, kind) for user in hitlist_bench.USERS]
        load = Load(load_program, work, jetty.port, kind, requests)
        # The JIT and the page cache: a quarter of a side's time (from half a second up to
        # two) at the most connections, where the compiled code comes soonest.
        for side in SIDES:
            load.run(side, levels[-1], min(2.0, max(0.5, seconds / 4)))
        if hold:
            print(f"jetty pid {jetty.process.pid}: loading ours ({kind}) for {hold} s", file=sys.stderr, flush=True)
            count, elapsed, _ = load.run("ours", levels[-1], hold)
            print(f"{kind}: {count / elapsed:.0f} requests/s", file=sys.stderr, flush=True)
            continue
        measure(jetty, load, kind, levels, seconds, rounds, as_json)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--qelwww", required=True, help="the CGI program (lays out the site)")
    parser.add_argument("--library", required=True, help="libqelwwwsl.so")
    parser.add_argument("--jar", required=True, help="qelwww-servlet.jar")
    parser.add_argument("--peer-classes", required=True, help="the directory of PeerJetty.class")
    parser.add_argument("--load", required=True, help="http_load")
    parser.add_argument("--java", default="java")
    parser.add_argument("--builder", required=True, help="qelarcbuild")
    parser.add_argument("--statements", type=int, default=10000)
    parser.add_argument("--seconds", type=float, default=6.0, help="time of each side and concurrency")
    parser.add_argument("--rounds", type=int, default=6)
    parser.add_argument("--requests", default="text,page")
    parser.add_argument("--json", action="store_true")
    parser.add_argument("--jvm-option", action="append", default=[], help="passed to java (repeatable)")
    parser.add_argument("--hold", type=float, default=0)
    parser.add_argument("--concurrency", default=",".join(map(str, cgi_bench.CONCURRENCY)),
                        help="the numbers of connections, each timed in turn (the scaling is last over first)")
    args = parser.parse_args()
    kinds = [k for k in args.requests.split(",") if k]
    for kind in kinds:
        if kind not in hitlist_bench.KINDS:
            parser.error(f"unknown request {kind}")
    try:
        levels = [int(n) for n in args.concurrency.split(",")]
    except ValueError:
        levels = []
    if not levels or min(levels) < 1 or max(levels) > len(hitlist_bench.USERS):
        parser.error(f"--concurrency: numbers from 1 to {len(hitlist_bench.USERS)}")
    os.environ["QELWWW_PROGRAM"] = os.path.abspath(args.qelwww)
    # Every request, the logons included, goes to the servlet.
    hitlist_bench.QELWWW = SERVLET_PATH
    with tempfile.TemporaryDirectory(prefix="qelwww-jetty-bench-") as work:
        archive, _ = demo_rows.build_archive(args.builder, work, args.statements, hitlist_bench.add_bench_users)
        replies = os.path.join(work, "replies")
        os.mkdir(replies)
        with GatewaySite(archive=archive) as site:
            jetty = JettyProcess(args.java, os.path.abspath(args.jar), os.path.abspath(args.peer_classes),
                                 os.path.abspath(args.library), site, replies, args.jvm_option)
            try:
                run(jetty, os.path.abspath(args.load), replies, kinds, levels, args.seconds, max(1, args.rounds),
                    args.json, args.hold)
            finally:
                jetty.stop()


if __name__ == "__main__":
    main()
