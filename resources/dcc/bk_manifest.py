"""Brelvik batch and recipe reader shared by the host imports (no host calls).

Knows the scene folder that Quorvane exports per product (source.obj, extras.obj, scene.usda,
Label_Shader.mtlx, Label_Recipe.json, textures/) and the batch manifest that lists them. The
installer puts this file beside the Houdini scripts and into the Blender add-on package; the
Cinema 4D script runs alone from the Script Manager and carries the text between the two marker
lines inlined, kept equal by the tests.
"""
import json
import os

# --- Brelvik manifest reader ---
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
        name = entry.get("name")
        if isinstance(name, str):
            by_name.setdefault(name, entry)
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


def product_record(name, recipe_path, obj_path=None):
    """One exported product: its scene folder and the model files the imports read from it."""
    scene_dir = os.path.dirname(recipe_path)
    extras = os.path.join(scene_dir, "extras.obj")
    return {
        "name": name,
        "scene_dir": scene_dir,
        "recipe_path": recipe_path,
        "obj_path": obj_path or os.path.join(scene_dir, "source.obj"),
        "extras_path": extras if os.path.isfile(extras) else None,
    }


def load_products(path, make_product=product_record):
    """(products, problems) of a batch manifest or a single recipe; a file that is neither raises.
    Each product is make_product(name, recipe_path, obj_path or None)."""
    path = os.path.abspath(path)
    data = read_json(path)
    if not isinstance(data, dict):
        raise BrelvikError("%s is not a Brelvik batch or recipe" % os.path.basename(path))
    if not data.get("brelvik_batch"):
        if "base_material" not in data and "layers" not in data:
            raise BrelvikError("%s is not a Brelvik batch or recipe" % os.path.basename(path))
        return [make_product(data.get("name") or os.path.basename(os.path.dirname(path)), path)], []
    batch_dir = os.path.dirname(path)
    products, problems = [], []
    assets = data.get("assets")
    for index, asset in enumerate(assets if isinstance(assets, list) else []):
        if not isinstance(asset, dict) or not isinstance(asset.get("recipe_path"), str):
            problems.append("entry %d of the batch names no recipe" % index)
            continue
        obj = asset.get("obj_path")
        products.append(
            make_product(
                asset.get("name") or "Asset_%d" % index,
                os.path.normpath(os.path.join(batch_dir, asset["recipe_path"])),
                os.path.normpath(os.path.join(batch_dir, obj)) if isinstance(obj, str) else None,
            )
        )
    if not products and not problems:
        problems.append("the batch lists no products")
    return products, problems
# --- End Brelvik manifest reader ---
