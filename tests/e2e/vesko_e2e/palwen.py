"""The Palwen catalogue page's side of the install bridge: requests posted as window messages
marked veskoPalwen, replies (veskoPalwenReply) collected by the page from its first script on.

    url = w.palwen_catalogue()
    app = w.start_shell(url)
    cat = Catalogue(w.wait_page(w.app_host, CATALOGUE_PATH, top=True))
    cat.request(op="install", key="maps", url=f"https://dl.{w.domain}/Maps.AppImage")
    final = cat.wait_state("maps", FINAL_STATES)
"""

import json

from .world import wait_until

CATALOGUE_PATH = "/app/palwen-desktop"
FINAL_STATES = ("installed", "failed", "cancelled")

# In the page's head, so it listens before the page's own scripts; replies that the bridge
# posted at document start may still come before it.
COLLECTOR = """<script>
window.__palwenReplies = [];
window.addEventListener('message', function (ev) {
  var d = ev.data;
  if (ev.source === window && d && typeof d === 'object' && d.veskoPalwenReply === 1) {
    window.__palwenReplies.push(d);
  }
});
</script>"""


class Catalogue:
    def __init__(self, page):
        self.page = page

    def post(self, data):
        """Posts data, as it stands, to the page's own window."""
        self.page.eval(f"window.postMessage({json.dumps(data)}, location.origin); return null;")

    def request(self, **fields):
        self.post({"veskoPalwen": 1, **fields})

    def replies(self):
        """Every reply so far, in order, without its veskoPalwenReply mark (checked here)."""
        out = []
        for r in self.page.eval("return window.__palwenReplies;"):
            if next(iter(r)) != "veskoPalwenReply" or r.pop("veskoPalwenReply") != 1:
                raise AssertionError(f"a reply that does not begin with veskoPalwenReply 1: {r}")
            out.append(r)
        return out

    def of(self, key):
        """The state and progress replies of one key."""
        return [r for r in self.replies() if r.get("key") == key and r.get("op") in ("state", "progress")]

    def states(self, key):
        return [r for r in self.of(key) if r["op"] == "state"]

    def wait(self, match, timeout=30, what="reply"):
        """The first reply for which match(reply) is true."""
        return wait_until(lambda: next((r for r in self.replies() if match(r)), None), timeout, what)

    def wait_state(self, key, states, timeout=30):
        """The first state reply of key whose state is one of states."""
        return self.wait(lambda r: r.get("op") == "state" and r.get("key") == key and r.get("state") in states,
                         timeout, f"{key}: a state of {states}")
