"""browser.py -- loads pages in headless Chromium and reports their errors.

    /usr/bin/python3 browser.py CHROMIUM OUTDIR FILE...

Starts CHROMIUM once, headless, with a new empty profile in OUTDIR, and
drives it through the DevTools protocol over a pipe (no port is opened).
Each FILE is loaded as a file: URL; once its load event has fired and the
page has had a moment to run, a screenshot of the whole page goes to
OUTDIR as the file's name with .png.  Prints one line per file,

    FILE: loaded, screenshot PNG

followed by one line for every error the page met while loading:

    FILE: error: TEXT

for an uncaught exception, a console.error() or console.assert(), and
every entry the browser logs at level error (a resource that failed to
load, a blocked script, a parser or security message).  Warnings are
printed as "FILE: warning: TEXT" and do not count.  Exits 0 when no page
had an error, 1 when one had, 2 when the browser could not be driven.
"""

import base64
import json
import os
import pathlib
import select
import shutil
import subprocess
import sys
import tempfile
import time

TIMEOUT = 60.0  # seconds for the whole run, browser start included


class Browser:
    def __init__(self, chromium, profile):
        to_browser = os.pipe()
        from_browser = os.pipe()
        args = [chromium, "--headless", "--disable-gpu", "--disable-quic",
                "--no-first-run", "--disable-background-networking",
                "--disable-component-update", "--disable-sync",
                "--user-data-dir=" + profile, "--remote-debugging-pipe",
                "--window-size=1024,768", "about:blank"]
        if hasattr(os, "geteuid") and os.geteuid() == 0:
            # Chromium will not start as root with its sandbox on.
            args.insert(1, "--no-sandbox")

        def pipes():
            # The browser reads commands from its descriptor 3 and writes
            # answers to 4; either end may sit at 3 or 4 already.
            reading = os.dup(to_browser[0])
            writing = os.dup(from_browser[1])
            os.dup2(reading, 3)
            os.dup2(writing, 4)

        self.process = subprocess.Popen(
            args, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
            stderr=subprocess.DEVNULL, pass_fds=(3, 4), preexec_fn=pipes)
        os.close(to_browser[0])
        os.close(from_browser[1])
        self.out = to_browser[1]
        self.inp = from_browser[0]
        self.buffer = b""
        self.next_id = 0
        self.events = []
        self.deadline = time.monotonic() + TIMEOUT

    def receive(self, until):
        """Reads messages until one satisfies until(message); events read
        on the way are kept."""
        while True:
            while b"\0" in self.buffer:
                raw, self.buffer = self.buffer.split(b"\0", 1)
                message = json.loads(raw)
                if until(message):
                    return message
                if "method" in message:
                    self.events.append(message)
            left = self.deadline - time.monotonic()
            if left <= 0:
                raise TimeoutError("no answer from the browser")
            ready, _, _ = select.select([self.inp], [], [], left)
            if ready:
                chunk = os.read(self.inp, 1 << 20)
                if not chunk:
                    raise EOFError("the browser closed its pipe")
                self.buffer += chunk

    def call(self, method, session=None, **params):
        self.next_id += 1
        message = {"id": self.next_id, "method": method, "params": params}
        if session:
            message["sessionId"] = session
        os.write(self.out, json.dumps(message).encode() + b"\0")
        answer = self.receive(lambda m: m.get("id") == self.next_id)
        if "error" in answer:
            raise RuntimeError("%s: %s" % (method, answer["error"]))
        return answer.get("result", {})

    def wait_event(self, method, session):
        for i, event in enumerate(self.events):
            if event["method"] == method and event.get("sessionId") == session:
                return self.events.pop(i)
        return self.receive(lambda m: m.get("method") == method and
                            m.get("sessionId") == session)

    def close(self):
        try:
            self.call("Browser.close")
        except Exception:
            pass
        try:
            self.process.wait(timeout=10)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait()


def problems(events, session):
    """The errors and warnings among the events of one page."""
    found = []
    for event in events:
        if event.get("sessionId") != session:
            continue
        method, params = event["method"], event.get("params", {})
        if method == "Runtime.exceptionThrown":
            details = params["exceptionDetails"]
            text = details.get("exception", {}).get("description") or \
                details.get("text", "")
            found.append(("error", text))
        elif method == "Runtime.consoleAPICalled":
            kind = params.get("type")
            text = " ".join(str(a.get("value", a.get("description", "")))
                            for a in params.get("args", []))
            if kind in ("error", "assert"):
                found.append(("error", text))
            elif kind == "warning":
                found.append(("warning", text))
        elif method == "Log.entryAdded":
            entry = params["entry"]
            text = "%s (%s)" % (entry.get("text", ""), entry.get("url", ""))
            if entry.get("level") == "error":
                found.append(("error", text))
            elif entry.get("level") == "warning":
                found.append(("warning", text))
    return found


def main(argv):
    if len(argv) < 3:
        print("usage: browser.py CHROMIUM OUTDIR FILE...", file=sys.stderr)
        return 2
    chromium, outdir, files = argv[0], argv[1], argv[2:]
    os.makedirs(outdir, exist_ok=True)
    profile = tempfile.mkdtemp(prefix="profile-", dir=outdir)
    failed = False
    browser = None
    try:
        browser = Browser(chromium, profile)
        for path in files:
            target = browser.call("Target.createTarget", url="about:blank")
            session = browser.call("Target.attachToTarget", flatten=True,
                                   targetId=target["targetId"])["sessionId"]
            for domain in ("Runtime", "Log", "Page"):
                browser.call(domain + ".enable", session)
            url = pathlib.Path(path).resolve().as_uri()
            browser.call("Page.navigate", session, url=url)
            browser.wait_event("Page.loadEventFired", session)
            # Late errors: a script run on load, a resource still coming.
            time.sleep(0.5)
            browser.call("Runtime.evaluate", session, expression="1")
            metrics = browser.call("Page.getLayoutMetrics", session)
            size = metrics.get("cssContentSize") or metrics["contentSize"]
            shot = browser.call(
                "Page.captureScreenshot", session, format="png",
                captureBeyondViewport=True,
                clip={"x": 0, "y": 0, "scale": 1,
                      "width": max(1, size["width"]),
                      "height": max(1, size["height"])})
            png = os.path.join(outdir, os.path.basename(path) + ".png")
            with open(png, "wb") as f:
                f.write(base64.b64decode(shot["data"]))
            print("%s: loaded, screenshot %s" % (path, png))
            for level, text in problems(browser.events, session):
                failed = failed or level == "error"
                print("%s: %s: %s" % (path, level, " ".join(text.split())))
            browser.events = [e for e in browser.events
                              if e.get("sessionId") != session]
            browser.call("Target.closeTarget", targetId=target["targetId"])
    except Exception as e:  # the browser, not a page, failed
        print("browser: %s: %s" % (type(e).__name__, e))
        return 2
    finally:
        if browser:
            browser.close()
        shutil.rmtree(profile, ignore_errors=True)
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
