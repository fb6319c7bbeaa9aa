"""qelview on a local AFP file, run by script: the harness of the journeys that need no
gateway (text_e2e, bcoca_e2e, goca_e2e, font_e2e).

A subclass names its screenshot folder under $QELVIEW_ARTIFACTS and its window size:

    class BarCodes(LocalViewerCase, artifacts="bcoca_e2e", size=(2450, 1500)):

With fresh_artifacts=True the folder is emptied before each test.

Environment:
  QELVIEW_PROGRAM    qelview (its install tree's lib/ holds the plug-in and the engine)
  QELVIEW_ARTIFACTS  the directory for the screenshots
"""
import json
import os
import shutil
import subprocess
import tempfile
import unittest

ZOOM, ROTATE = 32071, 32072  # the viewer's menu commands
ROTATE_RADIO = {0: 201, 90: 202, 180: 203, 270: 204}  # KNVWROTATE's buttons by page rotation


def required_env(name):
    value = os.environ.get(name)
    if not value:
        raise AssertionError(f"{name} is not set")
    return value


class LocalViewerCase(unittest.TestCase):
    """A work folder of the test's own with a home (the About box already seen) and a
    temporary directory for qelview; screenshots go to the artifacts folder."""

    def __init_subclass__(cls, artifacts=None, size=None, fresh_artifacts=False, **kwargs):
        super().__init_subclass__(**kwargs)
        if artifacts is not None:
            cls.artifacts_name, cls.window_size, cls.fresh_artifacts = artifacts, size, fresh_artifacts

    def setUp(self):
        self.work = tempfile.mkdtemp(prefix="afp-" + self.artifacts_name.replace("_", "-") + "-")
        self.addCleanup(shutil.rmtree, self.work, True)
        self.home = os.path.join(self.work, "home")
        os.makedirs(os.path.join(self.home, ".config", "qelview"))
        with open(os.path.join(self.home, ".config", "qelview", "VADEVIV2.INI"), "w") as f:
            f.write("[MISC]\nLOGO=TRUE\n")
        os.makedirs(os.path.join(self.work, "tmp"))
        self.artifacts = os.path.join(required_env("QELVIEW_ARTIFACTS"), self.artifacts_name)
        if self.fresh_artifacts:
            shutil.rmtree(self.artifacts, ignore_errors=True)
        os.makedirs(self.artifacts, exist_ok=True)

    def view(self, path, script):
        """Runs qelview on the file with the script, without a display; the events of its
        JSON log once it has exited with 0."""
        script_path = os.path.join(self.work, "script.txt")
        with open(script_path, "w") as f:
            f.write(script)
        log = os.path.join(self.work, "log.json")
        env = dict(os.environ, HOME=self.home, XDG_CONFIG_HOME=os.path.join(self.home, ".config"),
                   TMPDIR=os.path.join(self.work, "tmp"))
        env.pop("DISPLAY", None)
        width, height = self.window_size
        done = subprocess.run([required_env("QELVIEW_PROGRAM"), "--script", script_path, "--log", log,
                               "--size", f"{width}x{height}", "--type", "application/afp", "file://" + path],
                              capture_output=True, timeout=50, env=env)
        self.assertEqual(done.returncode, 0, done.stderr.decode("utf-8", "replace"))
        with open(log, encoding="utf-8") as f:
            return [json.loads(line) for line in f if line.strip()]

    def shot(self, name):
        return os.path.join(self.artifacts, name + ".png")

    def view_shot(self, zoom, rotation):
        return self.shot(f"zoom{zoom}-rot{rotation}")

    def view_lines(self, views):
        """Script lines that set each (zoom, rotation) through the viewer's dialogs and take
        its screenshot (view_shot)."""
        lines = []
        for zoom, rotation in views:
            lines += [f"answer-dialog KNVWZOOM set 101={zoom} click 1", f"command {ZOOM}",
                      f"answer-dialog KNVWROTATE click {ROTATE_RADIO[rotation]} click 1", f"command {ROTATE}",
                      f"screenshot {self.view_shot(zoom, rotation)}"]
        return lines
