"""Hit-list requests per second through lighttpd and qelwww on the 10,000-statement demo
archive, beside a C CGI program under the same lighttpd that only copies out the same reply
(headers and body of the same size), at concurrency 1 and 8 in the same run. The search
(Customer LIKE 'COASTAL TIMBER%') has 100 hits; every client thread has logged on as a user
of its own and sends only its cookies, as a browser does:
  page    the hit list as an HTML page
  text    the same hit list in plain text (_nohtml=1)
(The folder list from the cookies alone is cgi_bench.py's "folders": here it would measure
the demo users' SHA-512-crypt archive hash, which every logon checks.)

Usage: hitlist_bench.py --qelwww PATH --sized PATH --builder PATH (--lighttpd PATH
                        [--seconds N] [--rounds N] [--json] | --callgrind [--keep DIR])
                        [--statements N] [--requests page,text]
The programs take turns in rounds (see cgi_bench.py); --json writes one line per reply kind
and concurrency: {"what", "ours", "peer" (ms per request, medians), "ratio", "rounds"}.
With --callgrind (needs valgrind) the script instead counts the instructions of one run of
each program per request with the environment lighttpd gives, without the web server;
--keep DIR keeps the profiles there (callgrind.<program>.<kind>) for callgrind_annotate.
"""
import argparse
import http.client
import json
import os
import re
import shutil
import statistics
import subprocess
import sys
import tempfile
import urllib.parse

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(HERE, "..", "..", "www", "tests", "e2e"))
os.environ.setdefault("PYTHONDONTWRITEBYTECODE", "1")
import cgi_bench  # noqa: E402
import demo_rows  # noqa: E402
from gateway_site import GatewaySite, split_cgi_output  # noqa: E402

USERS = [f"H{n:02d}" for n in range(1, max(cgi_bench.CONCURRENCY) + 1)]
PASSWORD = "bench4"
PATTERN = "COASTAL TIMBER%"
HITS = 100
KINDS = ("page", "text")
QELWWW = "/cgi-bin/qelwww"


def add_bench_users(description):
    """Users of group STAFF (they see Invoices and Statements), one per client thread."""
    for number, name in enumerate(USERS, start=50):
        description["users"].append({"name": name, "uid": number, "password": PASSWORD, "groups": ["STAFF"]})


def query_of(kind):
    fields = {"_a": "d", "_f": "Statements", "Customer": PATTERN}
    if kind == "text":
        fields["_nohtml"] = "1"
    return urllib.parse.urlencode(fields)


def logon_body(user):
    return f"_function=logon&_server=DEMO&_user={user}&_password={PASSWORD}&_nohtml=1".encode()


def check_reply(kind, user, status, body):
    if kind == "page":
        hits = body.count(b"onClick=\"view_doc(")
    else:
        hits = len(re.findall(rb"^DOC=", body, re.M))
    if status != 200 or hits != HITS:
        raise RuntimeError(f"the {kind} hit list of {user} has {hits} hits: {body[:300]!r}")


def peer_reply(content_type, body):
    """The whole CGI output the peer copies out: the headers a reply of ours has, and the body."""
    return f"Content-type: {content_type}\nContent-length: {len(body)}\n\n".encode() + body


class HitListRequest:
    """What one client thread sends again and again (the shape cgi_bench.measure reads)."""

    def __init__(self, port, user, kind):
        self.kind = kind
        self.method, self.body = "GET", None
        self.query = query_of(kind)
        connection = http.client.HTTPConnection("127.0.0.1", port, timeout=60)
        try:
            connection.request("POST", QELWWW, body=logon_body(user), headers=cgi_bench.FORM)
            reply = connection.getresponse()
            if not reply.read().startswith(b"[BEGIN]\nACTION="):
                raise RuntimeError(f"logon of {user} failed")
            self.headers = {"Cookie": cgi_bench.cookies_of(reply)}
            # The first reply is the one every later request must give again.
            connection.request("GET", self.url(QELWWW), headers=self.headers)
            reply = connection.getresponse()
            self.expected = reply.read()
            self.content_type = reply.getheader("Content-type")
        finally:
            connection.close()
        check_reply(kind, user, reply.status, self.expected)
        self.peer_expected = self.expected

    def url(self, path):
        return f"{path}?{self.query}" if self.query else path


def run(site, kinds, seconds, rounds, as_json):
    if not as_json:
        print(f"{'request':>8} {'concurrency':>11} {'qelwww req/s':>13} {'same-bytes req/s':>17} {'ratio':>7}")
    for kind in kinds:
        requests = [HitListRequest(site.port, user, kind) for user in USERS]
        peer = os.path.join(site.cgi_dir, f"sized_{kind}")
        with open(peer + ".reply", "wb") as out:
            out.write(peer_reply(requests[0].content_type, requests[0].expected))
        paths = {"qelwww": QELWWW, "sized": f"/cgi-bin/sized_{kind}"}
        for name in paths:  # warm the page cache
            cgi_bench.measure(site.port, name, requests[:1], 0.3, paths)
        for concurrency in cgi_bench.CONCURRENCY:
            times = {name: [] for name in paths}
            for number in range(rounds):
                order = list(paths) if number % 2 == 0 else list(reversed(paths))
                for name in order:
                    count, elapsed = cgi_bench.measure(site.port, name, requests[:concurrency], seconds / rounds,
                                                       paths)
                    times[name].append(1000.0 * elapsed / max(count, 1))
            ours, same = statistics.median(times["qelwww"]), statistics.median(times["sized"])
            ratio = statistics.median(o / p for o, p in zip(times["qelwww"], times["sized"]))
            if as_json:
                print(json.dumps({"what": f"hitlist_{kind}_c{concurrency}", "ours": ours, "peer": same,
                                  "ratio": ratio, "unit": "ms/request", "rounds": rounds,
                                  "bytes": len(requests[0].expected)}), flush=True)
            else:
                print(f"{kind:>8} {concurrency:>11} {1000 / ours:>13.0f} {1000 / same:>17.0f} {ratio:>6.2f}x",
                      flush=True)


# -- instructions of one run, without the web server ------------------------------------------


def cgi_env(site, program, method, query, cookie="", body=b""):
    """The environment lighttpd gives a CGI program (the variables of the generated config too)."""
    env = site.base_env()
    env.update({"GATEWAY_INTERFACE": "CGI/1.1", "REQUEST_METHOD": method, "QUERY_STRING": query,
                "SCRIPT_NAME": f"/cgi-bin/{program}", "SCRIPT_FILENAME": os.path.join(site.cgi_dir, program),
                "SERVER_PROTOCOL": "HTTP/1.1", "SERVER_NAME": "127.0.0.1", "SERVER_PORT": "8080",
                "SERVER_ADDR": "127.0.0.1", "SERVER_SOFTWARE": "lighttpd", "REMOTE_ADDR": "127.0.0.1",
                "REMOTE_PORT": "40000", "HTTP_HOST": "127.0.0.1:8080", "REQUEST_URI": f"/cgi-bin/{program}",
                "DOCUMENT_ROOT": site.root, "REDIRECT_STATUS": "200"})
    if cookie:
        env["HTTP_COOKIE"] = cookie
    if method == "POST":
        env.update({"CONTENT_TYPE": cgi_bench.FORM["Content-Type"], "CONTENT_LENGTH": str(len(body))})
    return env


def run_program(site, program, env, body=b"", callgrind_out=None):
    command = [os.path.join(site.cgi_dir, program)]
    if callgrind_out:
        command = ["valgrind", "--tool=callgrind", f"--callgrind-out-file={callgrind_out}"] + command
    done = subprocess.run(command, input=body, env=env, capture_output=True, timeout=300)
    if done.returncode != 0:
        raise RuntimeError(f"{program}: exit {done.returncode}: {done.stderr[-2000:]!r}")
    return done.stdout


def instructions(path):
    with open(path, encoding="latin-1") as profile:
        found = re.search(r"^summary:\s+(\d+)", profile.read(), re.MULTILINE)
    if not found:
        raise RuntimeError(f"no instruction count in {path}")
    return int(found.group(1))


def count_instructions(site, kinds, keep):
    user = USERS[0]
    output = run_program(site, "qelwww", cgi_env(site, "qelwww", "POST", "", body=logon_body(user)),
                         logon_body(user))
    headers, reply = split_cgi_output(output)
    if not reply.startswith(b"[BEGIN]\nACTION="):
        raise RuntimeError(f"logon of {user} failed: {output[:300]!r}")
    cookie = "; ".join(value.split(";", 1)[0] for name, value in headers if name.lower() == "set-cookie")
    print(f"{'request':>8} {'bytes':>7} {'qelwww instr':>13} {'same-bytes instr':>17} {'ratio':>7}")
    for kind in kinds:
        query = query_of(kind)
        # Once without valgrind: the reply the profiled run must give again.
        headers, expected = split_cgi_output(run_program(site, "qelwww", cgi_env(site, "qelwww", "GET", query,
                                                                                cookie)))
        check_reply(kind, user, 200, expected)
        content_type = dict((n.lower(), v) for n, v in headers).get("content-type", "text/html")
        peer = f"sized_{kind}"
        with open(os.path.join(site.cgi_dir, peer + ".reply"), "wb") as out:
            out.write(peer_reply(content_type, expected))
        counts = {}
        for program in ("qelwww", peer):
            out = os.path.join(keep, f"callgrind.{program.split('_')[0]}.{kind}")
            env = cgi_env(site, program, "GET", query, cookie)
            _, body = split_cgi_output(run_program(site, program, env, callgrind_out=out))
            if body != expected:
                raise RuntimeError(f"{program} under valgrind gave another {kind} reply: {body[:300]!r}")
            counts[program] = instructions(out)
        print(f"{kind:>8} {len(expected):>7} {counts['qelwww']:>13} {counts[peer]:>17} "
              f"{counts['qelwww'] / counts[peer]:>6.2f}x", flush=True)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--qelwww", required=True)
    parser.add_argument("--sized", required=True, help="cgi_bench_sized")
    parser.add_argument("--builder", required=True, help="qelarcbuild")
    parser.add_argument("--lighttpd")
    parser.add_argument("--statements", type=int, default=10000)
    parser.add_argument("--seconds", type=float, default=6.0, help="time of each program and concurrency")
    parser.add_argument("--rounds", type=int, default=6)
    parser.add_argument("--requests", default=",".join(KINDS))
    parser.add_argument("--json", action="store_true")
    parser.add_argument("--callgrind", action="store_true")
    parser.add_argument("--keep", help="with --callgrind: the directory for the profiles")
    args = parser.parse_args()
    kinds = [k for k in args.requests.split(",") if k]
    for kind in kinds:
        if kind not in KINDS:
            parser.error(f"unknown request {kind}")
    if not args.callgrind and not args.lighttpd:
        parser.error("--lighttpd is needed to measure requests per second")
    os.environ["QELWWW_PROGRAM"] = os.path.abspath(args.qelwww)
    os.environ["LIGHTTPD"] = args.lighttpd or ""
    with tempfile.TemporaryDirectory(prefix="qelwww-hitlist-") as work:
        archive, _ = demo_rows.build_archive(args.builder, work, args.statements, add_bench_users)
        with GatewaySite(archive=archive) as site:
            for kind in KINDS:
                os.symlink(os.path.abspath(args.sized), os.path.join(site.cgi_dir, f"sized_{kind}"))
            if args.callgrind:
                keep = args.keep or os.path.join(work, "profiles")
                os.makedirs(keep, exist_ok=True)
                count_instructions(site, kinds, keep)
                return
            site.start()
            run(site, kinds, args.seconds, max(1, args.rounds), args.json)


if __name__ == "__main__":
    main()
