"""End-to-end test library for the Vesko shell: a private world per test (display, window
manager, D-Bus session with a Secret Service, loopback HTTPS servers for the maker's hosts),
a page driver, program runners and X window readers. Python standard library only."""

from .apps import App, Memory, find_processes, gone, process_argv, process_environ, process_tree, tree_memory, zombies
from .driver import DriverError, Page, PageError
from . import signin
from .page_helpers import BASE64_JS
from .palwen import CATALOGUE_PATH, FINAL_STATES, Catalogue
from .servers import Request, Response, cors, page_html
from .world import MINIBROWSER, PANEL_PATH, World, WorldError, in_world, require_world, shell_binary, wait_until
from .x11 import Window

__all__ = [
    "signin", "App", "BASE64_JS", "CATALOGUE_PATH", "Catalogue", "FINAL_STATES", "DriverError", "find_processes", "gone",
    "process_argv", "MINIBROWSER", "Memory", "PANEL_PATH", "Page", "PageError", "Request", "Response",
    "Window", "World", "WorldError", "cors", "in_world", "page_html", "process_environ", "process_tree", "require_world",
    "shell_binary", "tree_memory", "wait_until", "zombies",
]
