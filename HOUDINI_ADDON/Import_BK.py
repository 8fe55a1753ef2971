"""Brelvik batch and recipe reader shared by the Houdini imports (Solaris and native /obj).

Knows the scene folder that Quorvane exports per product (source.obj, extras.obj, scene.usda,
Label_Shader.mtlx, Label_Recipe.json, textures/) and the batch manifest that lists them.
"""
import json
import os

BASE_LAYER_KEY = "__base__"
MANIFEST_NAME = "Brelvik_Batch.json"


class BrelvikError(Exception):
    pass


def read_json(path):
    try:
        with open(path, encoding="utf-8") as handle:
            return json.load(handle)
    except (OSError, ValueError) as error:
        raise BrelvikError("cannot read %s: %s" % (path, error))


def recipe_layers_bottom_to_top(recipe):
    """The recipe's layers in stacking order: the written order unless "shader_layers_order" (top row
    first) names them; layers the order lacks follow in their written order."""
    layers = [entry for entry in (recipe.get("layers") or []) if isinstance(entry, dict)]
    order = recipe.get("shader_layers_order")
    if not isinstance(order, list) or not order:
        return layers
    by_name = {}
    for entry in layers:
        if isinstance(entry.get("name"), str):
            by_name.setdefault(entry["name"], entry)
    stack, taken = [], set()
    for name in reversed(order):
        if isinstance(name, str) and name != BASE_LAYER_KEY and name in by_name and name not in taken:
            stack.append(by_name[name])
            taken.add(name)
    for entry in layers:
        name = entry.get("name")
        if isinstance(name, str) and name not in taken:
            stack.append(entry)
            taken.add(name)
    return stack


def lists_extra_groups(recipe):
    """Whether the recipe leaves room for extras.obj: an empty "extra_groups" says source.obj holds the
    whole model, so an extras.obj lying in the folder is not imported a second time."""
    groups = recipe.get("extra_groups")
    return not isinstance(groups, list) or len(groups) > 0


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
    path = os.path.abspath(path)
    data = read_json(path)
    if not isinstance(data, dict):
        raise BrelvikError("%s is not a Brelvik batch or recipe" % os.path.basename(path))
    if not data.get("brelvik_batch"):
        if "base_material" not in data and "layers" not in data:
            raise BrelvikError("%s is not a Brelvik batch or recipe" % os.path.basename(path))
        return [Product(data.get("name") or os.path.basename(os.path.dirname(path)), path)], []
    batch_dir = os.path.dirname(path)
    products, problems = [], []
    assets = data.get("assets")
    for index, asset in enumerate(assets if isinstance(assets, list) else []):
        if not isinstance(asset, dict) or not isinstance(asset.get("recipe_path"), str):
            problems.append("entry %d of the batch names no recipe" % index)
            continue
        obj = asset.get("obj_path")
        products.append(
            Product(
                asset.get("name") or "Asset_%d" % index,
                os.path.normpath(os.path.join(batch_dir, asset["recipe_path"])),
                os.path.normpath(os.path.join(batch_dir, obj)) if isinstance(obj, str) else None,
            )
        )
    if not products and not problems:
        problems.append("the batch lists no products")
    return products, problems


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
