"""Builds small batch folders as the scene export lays them out, for the host import script tests.

Plain Python 3 (also Blender's): the recipe and MaterialX files come from tests/golden, the images
from a tiny PNG writer, the geometry from a few lines of OBJ text.
"""
import json
import os
import struct
import zlib

GOLDEN_DIR = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "golden")

# An open four-sided tube: 8 points, 4 quads, one UV per corner (16 UVs, indexed per face corner).
BODY_OBJ = """# source.obj  \u2014  geometry from original, UVs projected by Brelvik
# UVs match base.png / masks exactly; no UV correction needed.

v -1.000000 0.000000 -1.000000
v 1.000000 0.000000 -1.000000
v 1.000000 0.000000 1.000000
v -1.000000 0.000000 1.000000
v -1.000000 2.000000 -1.000000
v 1.000000 2.000000 -1.000000
v 1.000000 2.000000 1.000000
v -1.000000 2.000000 1.000000
""" + "".join("vt %.6f 0.000000\nvt %.6f 0.000000\nvt %.6f 1.000000\nvt %.6f 1.000000\n"
              % (i / 4, (i + 1) / 4, (i + 1) / 4, i / 4) for i in range(4)) + """g Brelvik_Mesh
f 1/1 2/2 6/3 5/4
f 2/5 3/6 7/7 6/8
f 3/9 4/10 8/11 7/12
f 4/13 1/14 5/15 8/16
"""
BODY_VERTICES = 8

CAP_OBJ = """# Cap of the sample bottle
v -0.500000 2.000000 -0.500000
v 0.500000 2.000000 -0.500000
v 0.500000 2.500000 0.500000
v -0.500000 2.500000 0.500000
g Cap
f 1 2 3 4
"""
CAP_VERTICES = 4

SCENE_USDA = """#usda 1.0
(
    defaultPrim = "World"
    upAxis = "Y"
    metersPerUnit = 0.01
)

def Xform "World"
{
    def Xform "Model"
    {
    }
}
"""


def png_bytes(width, height, channels, pixel):
    """PNG of 8-bit grey (1 channel) or RGB (3) pixels; pixel(x, y) gives a tuple of that size."""
    color_type = {1: 0, 3: 2}[channels]
    rows = b"".join(b"\x00" + bytes(c for x in range(width) for c in pixel(x, y)) for y in range(height))

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))

    header = struct.pack(">IIBBBBB", width, height, 8, color_type, 0, 0, 0)
    return b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(rows)) + chunk(b"IEND", b"")


def _write(path, data):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    mode = "wb" if isinstance(data, bytes) else "w"
    with open(path, mode, **({} if mode == "wb" else {"encoding": "utf-8", "newline": "\n"})) as handle:
        handle.write(data)


def _golden(name):
    with open(os.path.join(GOLDEN_DIR, name), encoding="utf-8") as handle:
        return handle.read()


def _base_png():
    return png_bytes(4, 4, 3, lambda x, y: (60 * x, 60 * y, 200))


def _mask_png(column):
    return png_bytes(4, 4, 1, lambda x, y: (255 if x == column else 0,))


def plain_recipe(name, color):
    """A recipe without layers whose base takes its colour instead of the label artwork."""
    recipe = json.loads(_golden("recipe_two_layers.json"))
    recipe["name"] = name
    recipe["selected_groups"] = []
    recipe["extra_groups"] = []
    recipe["base_material"].update({"color": list(color), "use_label_artwork": False, "metallic": 0.25})
    recipe["layers"] = []
    recipe["shader_layers_order"] = ["__base__"]
    return recipe


def write_bottle(scene_dir):
    """The golden two-layer recipe (product "Café Bottle", layers Foil and Gold) with body and cap."""
    _write(os.path.join(scene_dir, "Label_Recipe.json"), _golden("recipe_two_layers.json"))
    _write(os.path.join(scene_dir, "Label_Shader.mtlx"), _golden("materialx_two_layers.mtlx"))
    _write(os.path.join(scene_dir, "scene.usda"), SCENE_USDA)
    _write(os.path.join(scene_dir, "source.obj"), BODY_OBJ)
    _write(os.path.join(scene_dir, "extras.obj"), CAP_OBJ)
    _write(os.path.join(scene_dir, "textures", "base.png"), _base_png())
    _write(os.path.join(scene_dir, "textures", "mask_Foil.png"), _mask_png(1))
    _write(os.path.join(scene_dir, "textures", "mask_Gold.png"), _mask_png(2))


def write_plain(scene_dir, name, color=(0.5, 0.2, 0.1)):
    """A product with only a base layer, no extras."""
    recipe = plain_recipe(name, color)
    _write(os.path.join(scene_dir, "Label_Recipe.json"), json.dumps(recipe, indent=4))
    _write(os.path.join(scene_dir, "Label_Shader.mtlx"), _golden("materialx_no_layers.mtlx"))
    _write(os.path.join(scene_dir, "scene.usda"), SCENE_USDA)
    _write(os.path.join(scene_dir, "source.obj"), BODY_OBJ)
    _write(os.path.join(scene_dir, "textures", "base.png"), _base_png())


def write_manifest(batch_dir, names):
    manifest = {
        "brelvik_batch": True,
        "version": "1.0",
        "export_date": "2026-01-02T03:04:05",
        "asset_count": len(names),
        "assets": [
            {"name": n, "recipe_path": "./" + n + "/Label_Recipe.json", "obj_path": "./" + n + "/source.obj"}
            for n in names
        ],
    }
    path = os.path.join(batch_dir, "Brelvik_Batch.json")
    _write(path, json.dumps(manifest, indent=2, ensure_ascii=False))
    return path


def make_batch(root, with_broken=False):
    """A batch folder with "Caf__Bottle" (two layers, extras) and "Plain_Jar" (base only). With
    `with_broken`, a third product "Ghost" sits between them whose source.obj is missing."""
    batch = os.path.join(root, "Universal_20260102_030405")
    write_bottle(os.path.join(batch, "Caf__Bottle"))
    names = ["Caf__Bottle"]
    if with_broken:
        write_plain(os.path.join(batch, "Ghost"), "Ghost")
        os.remove(os.path.join(batch, "Ghost", "source.obj"))
        names.append("Ghost")
    write_plain(os.path.join(batch, "Plain_Jar"), "Plain Jar")
    names.append("Plain_Jar")
    return write_manifest(batch, names)


# How the recipe's layers stack for a reader: (layer names as written, shader_layers_order or None,
# expected names bottom to top). The same table checks every host's reader.
STACKING_CASES = [
    (["Foil", "Gold"], None, ["Foil", "Gold"]),
    (["Foil", "Gold"], [], ["Foil", "Gold"]),
    (["Foil", "Gold"], ["Gold", "Foil", "__base__"], ["Foil", "Gold"]),
    (["Foil", "Gold"], ["Foil", "Gold", "__base__"], ["Gold", "Foil"]),
    (["Foil", "Gold"], ["Gold", "__base__"], ["Gold", "Foil"]),
    (["Foil", "Gold", "Varnish"], ["Ghost", "Varnish", "__base__", "Foil"], ["Foil", "Varnish", "Gold"]),
    (["Foil", None], None, ["Foil", None]),
    (["Foil", None], ["Foil"], ["Foil"]),
    (["Foil", "Foil"], ["Foil", "Foil"], ["Foil"]),
    ([], ["Gold", "__base__"], []),
]


def stacking_recipe(names, order):
    recipe = {"layers": [({"name": n} if n is not None else {}) for n in names]}
    if order is not None:
        recipe["shader_layers_order"] = order
    return recipe
