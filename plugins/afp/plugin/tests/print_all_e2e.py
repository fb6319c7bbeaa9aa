"""The AFP viewer prints all pages of the demo's three-segment ledger through the gateway:
every segment is collected, whichever one is on show, and the PDF printer's file holds
all eight pages. A script that leaves the download question unanswered fails.

Environment: as viewer_e2e.py.
"""
import os
import re
import subprocess
import unittest

from viewer_e2e import GOTO, LEDGER, NEXT, PRINT, Shot, ViewerCase, read_container


class PrintAllPages(ViewerCase):
    def test_ledger_printed_whole(self):
        """All pages print every page of the document, whichever segment is on show: the
        other segments are collected first (those kept as files without asking), and the
        view stays on its page."""
        link = self.link(LEDGER)
        segment_url = self.base + read_container(self.curl(link.split("?", 1)[1]))["info"]["segment_url"]
        print_all = ["answer-dialog P16Print click 30000 click 1"]
        cases = [
            # On page 1: segment 0 comes again from the file kept of it; 1 and 2 are asked for.
            ("from page 1", [], print_all + ["answer-dialog ConfirmSeg click 1"] * 2, 1,
             ["file:", segment_url + "1", segment_url + "2"]),
            # On page 5 (segment 1): only segment 2 was never fetched.
            ("from page 5", ["answer-dialog KNVWGOTO set 301=5 click 1", f"command {GOTO}", "wait-url _seg=1",
                             "expect-status Page 5 of 8"],
             print_all + ["answer-dialog ConfirmSeg click 1"], 5, ["file:", "file:", segment_url + "2"]),
        ]
        pdf = os.path.join(self.home, "Annual_ledger.pdf")
        for name, before, answers, page, collected in cases:
            with self.subTest(name):
                shots = [self.shot(f"{name.replace(' ', '-')}-{when}") for when in ("before", "during", "after")]
                last = collected[-1].rsplit("?", 1)[-1]
                script = "\n".join(before + answers + [
                    f"screenshot {shots[0]}", f"hold-url {last}", f"command {PRINT}",
                    # The segments before the last one are in, the last one's transfer has
                    # ended but the plug-in does not have it yet: Stop is shown.
                    "wait-idle", f"screenshot {shots[1]}",
                    f"release-url {last}", "wait-idle", f"screenshot {shots[2]}",
                    # The page on show before the print is still the current one, and
                    # the next page needs no fetch when it is in the same segment.
                    f"expect-status Page {page} of 8", f"command {NEXT}", f"expect-status Page {page + 1} of 8",
                    "quit", ""])
                # Whatever this case's outcome, the next one starts without its PDF.
                try:
                    self.print_whole(link, script, page, collected, shots, pdf)
                finally:
                    if os.path.exists(pdf):
                        os.remove(pdf)

    def print_whole(self, link, script, page, collected, shots, pdf):
        """One case of test_ledger_printed_whole: the run and what it shows and prints."""
        events = self.assert_ran(self.view(self.base + link, script, title=LEDGER))
        urls = [f["url"] for f in self.fetches(events)]
        shown = 2 if page == 5 else 1  # the document, and segment 1 for page 5
        self.assertEqual(len(urls), shown + len(collected), urls)
        for url, expected in zip(urls[shown:], collected):
            self.assertTrue(url.startswith(expected), (url, expected))
        # The collection, opened apart from the document on show, printed whole.
        starts = self.engine(events, "VSDocStart")
        self.assertTrue(starts[-1]["path"].endswith(".PRN"), starts[-1])
        self.assertEqual(starts[-1]["pages"], 8)
        prints = self.engine(events, "VSPrint")
        self.assertEqual([(p["what"], p["result"]) for p in prints], [(104, 8)])
        # The "during" screenshot came while the last segment was held back, so still open.
        held = [e["held"] for e in events if e.get("source") == "script" and "held" in e]
        self.assertEqual(len(held), 1, held)
        self.assertTrue(held[0].startswith(collected[-1]), held)
        # The toolbar shows Stop while the segments come, and is as before at the end.
        toolbars = []
        for path in shots:
            shot = Shot(path)
            toolbars.append(shot.rgb[:shot.size[0] * 3 * (shot.page[1] - 8)])
        # (Compared by hand: the pixel bytes would fill the failure message.)
        self.assertTrue(toolbars[1] != toolbars[0], f"{shots[1]}: the toolbar is as before, no Stop")
        self.assertTrue(toolbars[2] == toolbars[0], f"{shots[2]}: the toolbar is not as before")

        info = subprocess.run(["pdfinfo", pdf], check=True, capture_output=True, text=True).stdout
        self.assertRegex(info, r"(?m)^Pages:\s+8$")
        text = self.printed_text("Annual_ledger.pdf")
        printed = [t for t in text if t.strip()]
        self.assertEqual(len(printed), 8, printed)
        for n, page_text in enumerate(printed, start=1):
            lines = page_text.splitlines()
            self.assertRegex(lines[0], rf"ANNUAL LEDGER\s+PAGE\s+{n}$")
            items = [ln.split()[0] for ln in lines if re.match(rf"\s*{n}\.\d\d\s", ln)]
            self.assertEqual(items, [f"{n}.{i:02d}" for i in range(3, 61)])

    def test_unanswered_download_question_fails_the_script(self):
        """A script that does not answer the question before a segment is fetched fails
        there; nothing is printed and no later command runs as if the user had cancelled."""
        link = self.link(LEDGER)
        script = "\n".join(["answer-dialog P16Print click 30000 click 1", f"command {PRINT}", "wait-idle",
                            "expect-status Page 1 of 8", "quit", ""])
        status, stderr, events = self.view(self.base + link, script, title=LEDGER)
        self.assertEqual(status, 1, stderr)
        self.assertIn('dialog "ConfirmSeg" came and no answer-dialog was queued for it', stderr)
        self.assertEqual(self.engine(events, "VSPrint"), [])
        self.assertFalse([f for f in os.listdir(self.home) if f.endswith(".pdf")])
        self.assertFalse([e for e in events if e.get("source") == "script" and
                          e.get("command", "").startswith("expect-status")])


if __name__ == "__main__":
    unittest.main()
