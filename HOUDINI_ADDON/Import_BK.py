"""Brelvik products for the Houdini imports (Solaris and native /obj), read through the shared
reader bk_manifest, and the import loop both run.
"""
import importlib
import os

import bk_manifest

# The shelf reloads this module on every click; the shared reader follows, so the newest install runs.
importlib.reload(bk_manifest)
from bk_manifest import (  # noqa: E402,F401  (after the reload: the names of the newest reader)
    BASE_LAYER_KEY, MANIFEST_NAME, BrelvikError, lists_extra_groups, read_json, recipe_layers_bottom_to_top)


def houdini_path(path):
    return path.replace("\\", "/")


class Product(object):
    """One exported product: its scene folder and the files the imports read from it."""

    def __init__(self, name, recipe_path, obj_path=None):
        self.name = name
        self.scene_dir = os.path.dirname(recipe_path)
        self.recipe_path = recipe_path
        self.obj_path = obj_path or self.file("source.obj")
        extras = self.file("extras.obj")
        self.extras_path = extras if os.path.isfile(extras) else None
        self.usd_path = self.file("scene.usda")
        self.mtlx_path = self.file("Label_Shader.mtlx")

    def file(self, relative):
        return os.path.normpath(os.path.join(self.scene_dir, relative))

    def recipe(self):
        recipe = read_json(self.recipe_path)
        if not isinstance(recipe, dict):
            raise BrelvikError("%s is not a recipe" % self.recipe_path)
        return recipe

    def require(self, path):
        if not os.path.isfile(path):
            raise BrelvikError("%s is missing" % path)
        return houdini_path(path)


def load_products(path):
    """(products, problems) of a batch manifest or a single recipe; a file that is neither raises."""
    return bk_manifest.load_products(path, Product)


def node_name(text):
    """A Houdini node name for a product name."""
    cleaned = "".join(c if c.isascii() and (c.isalnum() or c == "_") else "_" for c in text)
    return "BK_" + (cleaned or "product")


def ask_for_manifest(hou):
    path = hou.ui.selectFile(
        title="Brelvik: choose the batch manifest (%s) or a Label_Recipe.json" % MANIFEST_NAME,
        pattern="*.json",
        chooser_mode=hou.fileChooserMode.Read,
    )
    if not path:
        return None
    text = getattr(hou, "text", None)  # Houdini 20 moved expandString there
    expand = text.expandString if text is not None and hasattr(text, "expandString") else hou.expandString
    return expand(path)


def run_import(hou, target, import_one, prepare=None):
    """Asks for a manifest and runs import_one(hou, product, created, state) per product. The nodes a
    failing product put into `created` are destroyed again, and the other products still import;
    state["warn"] collects problems that do not stop a product."""
    path = ask_for_manifest(hou)
    if not path:
        return None
    try:
        products, problems = load_products(path)
    except BrelvikError as error:
        hou.ui.displayMessage("Brelvik: %s" % error, title="Brelvik", severity=hou.severityType.Error)
        return None
    state = prepare(hou, products) if prepare else {}
    if state is None:
        return None
    state["warn"] = problems.append
    imported = []
    for product in products:
        created = []
        try:
            import_one(hou, product, created, state)
            imported.append(product.name)
        except Exception as error:
            for node in reversed(created):
                try:
                    node.destroy()
                except Exception:
                    pass
            problems.append("%s not imported: %s" % (product.name, error))
    lines = ["Brelvik %s import: %d of %d product(s) imported." % (target, len(imported), len(products))]
    severity = hou.severityType.Error if not imported else (
        hou.severityType.Warning if problems else hou.severityType.Message)
    hou.ui.displayMessage("\n".join(lines + problems), title="Brelvik", severity=severity)
    return imported
