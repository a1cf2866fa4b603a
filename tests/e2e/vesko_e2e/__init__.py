"""End-to-end test library for the Vesko shell: a private world per test (display, window
manager, D-Bus session with a Secret Service, loopback HTTPS servers for the maker's hosts),
a page driver, program runners and X window readers. Python standard library only."""

from .apps import App, Memory, process_environ, process_tree, tree_memory
from .driver import DriverError, Page, PageError
from .servers import Request, Response, cors, page_html
from .palwen import CATALOGUE_PATH, FINAL_STATES, Catalogue
from .world import MINIBROWSER, PANEL_PATH, World, WorldError, in_world, require_world, shell_binary, wait_until
from .x11 import Window

__all__ = [
    "App", "CATALOGUE_PATH", "Catalogue", "FINAL_STATES", "DriverError", "MINIBROWSER", "Memory", "PANEL_PATH", "Page", "PageError", "Request", "Response",
    "Window", "World", "WorldError", "cors", "in_world", "page_html", "process_environ", "process_tree", "require_world", "shell_binary",
    "tree_memory", "wait_until",
]
