"""Brelvik import for Cinema 4D (Extensions > Script Manager or User Scripts).

Asks for a batch manifest ("Brelvik_Batch.json") or one product's "Label_Recipe.json", merges each
product's source.obj (and extras.obj) under a null named after the product, and gives the label
geometry the recipe's base material and, tag by tag above it, one material per layer whose alpha is
the layer's mask. Cinema 4D's standard material has no mix weight, so layer opacity is not applied.
"""
import json
import os

import c4d

# ---------------------------------------------------------------------------------------------
# Recipe and manifest reader: Cinema 4D runs this script alone, so the shared reader of
# resources/dcc/bk_manifest.py stands here inlined, kept equal by the tests.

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


def number(entry, key, default):
    try:
        return float(entry.get(key, default))
    except (TypeError, ValueError):
        raise BrelvikError("recipe value %s is not a number: %r" % (key, entry.get(key)))


def display_colour(entry, key, default):
    """The recipe holds linear colours; Cinema 4D's colour values are display (sRGB) values."""
    value = entry.get(key, default)
    try:
        linear = [min(1.0, max(0.0, float(c))) for c in value[:3]]
    except (TypeError, ValueError):
        linear = []
    if len(linear) != 3:
        raise BrelvikError("recipe colour %s is not three numbers: %r" % (key, value))
    srgb = [12.92 * c if c <= 0.0031308 else 1.055 * c ** (1 / 2.4) - 0.055 for c in linear]
    return c4d.Vector(*srgb)


# ---------------------------------------------------------------------------------------------
# Materials


def _bitmap(material, path):
    shader = c4d.BaseShader(c4d.Xbitmap)
    shader[c4d.BITMAPSHADER_FILENAME] = path
    material.InsertShader(shader)
    return shader


def _set_reflectance(material, entry, roughness_default):
    layer = material.GetReflectionLayerIndex(0)
    if layer is None:
        return
    base = layer.GetDataID()
    material[base + c4d.REFLECTION_LAYER_MAIN_VALUE_ROUGHNESS] = number(entry, "roughness", roughness_default)
    material[base + c4d.REFLECTION_LAYER_MAIN_VALUE_REFLECTION] = number(entry, "reflection", 0.5)
    if number(entry, "metallic", 0.0) >= 0.5:
        material[base + c4d.REFLECTION_LAYER_FRESNEL_MODE] = c4d.REFLECTION_FRESNEL_CONDUCTOR


def _material(name, entry, roughness_default, label_path, mask_path=None):
    material = c4d.BaseMaterial(c4d.Mmaterial)
    material.SetName(name)
    if label_path:
        material[c4d.MATERIAL_COLOR_SHADER] = _bitmap(material, label_path)
    else:
        material[c4d.MATERIAL_COLOR_COLOR] = display_colour(entry, "color", (0.57758, 0.57758, 0.57758))
    _set_reflectance(material, entry, roughness_default)
    strength = number(entry, "emission_strength", 0.0)
    if strength > 0:
        material[c4d.MATERIAL_USE_LUMINANCE] = True
        material[c4d.MATERIAL_LUMINANCE_COLOR] = display_colour(entry, "emission_color", (0.0, 0.0, 0.0))
        material[c4d.MATERIAL_LUMINANCE_BRIGHTNESS] = strength
    if mask_path:
        material[c4d.MATERIAL_USE_ALPHA] = True
        material[c4d.MATERIAL_ALPHA_SHADER] = _bitmap(material, mask_path)
    return material


def build_materials(product, recipe, title, warn):
    """The base material and the masked layer materials, bottom first."""
    scene_dir = product["scene_dir"]
    base = recipe.get("base_material") if isinstance(recipe.get("base_material"), dict) else {}
    layers = recipe_layers_bottom_to_top(recipe)
    label = os.path.normpath(os.path.join(scene_dir, base.get("texture") or "./textures/base.png"))
    if not os.path.isfile(label):
        warn("%s: %s is missing, colours used instead" % (product["name"], label))
        label = None
    use_label = base.get("use_label_artwork", True)
    materials = [_material(title + " Base", base, 0.9, label if use_label else None)]
    for index, layer in enumerate(layers):
        name = layer.get("name") or "Layer%d" % index
        mask = os.path.normpath(os.path.join(scene_dir, layer.get("mask") or "./textures/mask_%s.png" % name))
        if not os.path.isfile(mask):
            warn("%s: mask %s is missing, layer %s left out" % (product["name"], mask, name))
            continue
        use_label = layer.get("use_label_artwork", False)
        materials.append(_material(title + " " + name, layer, 0.2, label if use_label else None, mask))
    return materials


# ---------------------------------------------------------------------------------------------
# Import


def _new_items(items, before):
    return [item for item in items if not any(item == old for old in before)]


def _merge(doc, path):
    before = doc.GetObjects()
    if not c4d.documents.MergeDocument(doc, path, c4d.SCENEFILTER_OBJECTS | c4d.SCENEFILTER_MATERIALS, None):
        raise BrelvikError("Cinema 4D could not read %s" % path)
    return _new_items(doc.GetObjects(), before)


def import_product(doc, product, warn):
    recipe = read_json(product["recipe_path"])
    if not isinstance(recipe, dict):
        raise BrelvikError("%s is not a recipe" % product["recipe_path"])
    if not os.path.isfile(product["obj_path"]):
        raise BrelvikError("%s is missing" % product["obj_path"])
    title = recipe.get("name") if isinstance(recipe.get("name"), str) and recipe.get("name") else product["name"]

    label_objects = _merge(doc, product["obj_path"])
    if not label_objects:
        raise BrelvikError("%s holds no geometry" % product["obj_path"])
    extras = []
    if product["extras_path"] and lists_extra_groups(recipe):
        extras = _merge(doc, product["extras_path"])
    group = c4d.BaseObject(c4d.Onull)
    group.SetName(title)
    doc.InsertObject(group)
    for obj in label_objects + extras:
        obj.Remove()
        obj.InsertUnderLast(group)

    materials = build_materials(product, recipe, title, warn)
    for obj in label_objects:
        previous = None
        for material in materials:  # a tag further right lies over the ones before it
            tag = obj.MakeTag(c4d.Ttexture, previous)
            tag[c4d.TEXTURETAG_MATERIAL] = material
            tag[c4d.TEXTURETAG_PROJECTION] = c4d.TEXTURETAG_PROJECTION_UVW
            previous = tag
    for material in materials:
        doc.InsertMaterial(material)
    return [group] + materials


def main():
    doc = c4d.documents.GetActiveDocument()
    path = c4d.storage.LoadDialog(
        type=c4d.FILESELECTTYPE_ANYTHING,
        title="Brelvik: choose the batch manifest (Brelvik_Batch.json) or a Label_Recipe.json",
        flags=c4d.FILESELECT_LOAD,
    )
    if not path:
        return
    try:
        products, problems = load_products(path)
    except BrelvikError as error:
        c4d.gui.MessageDialog("Brelvik: %s" % error)
        return
    imported = 0
    doc.StartUndo()
    for product in products:
        objects_before, materials_before = doc.GetObjects(), doc.GetMaterials()
        try:
            added = import_product(doc, product, problems.append)
        except Exception as error:  # one broken product must not stop the others
            added = _new_items(doc.GetObjects(), objects_before) + _new_items(doc.GetMaterials(), materials_before)
            for item in added:
                item.Remove()
            problems.append("%s not imported: %s" % (product["name"], error))
            continue
        for item in added:
            doc.AddUndo(c4d.UNDOTYPE_NEWOBJ, item)
        imported += 1
    doc.EndUndo()
    c4d.EventAdd()
    summary = "Brelvik: %d of %d product(s) imported." % (imported, len(products))
    c4d.gui.MessageDialog("\n".join([summary] + problems))


if __name__ == "__main__":
    main()
