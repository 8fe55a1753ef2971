"""Brelvik importer for Blender: File > Import > Brelvik (.json), operator import_scene.brelvik.

Reads a batch manifest ("Brelvik_Batch.json") or a single "Label_Recipe.json". Per product it imports
"source.obj" (and "extras.obj" when present) into a collection named after the product and gives the
label geometry one material built from the recipe: a Principled BSDF for the base, then every layer,
bottom to top, as its own Principled BSDF mixed over the stack by its mask times its opacity.
"""
import os

import bpy
from bpy.props import StringProperty
from bpy_extras.io_utils import ImportHelper

# The recipe and manifest reader is shared with the other hosts: bk_manifest, installed beside this
# module in the add-on package.
if __package__:
    from . import bk_manifest
else:  # loaded by path, beside the reader, as the tests outside Blender do
    import bk_manifest

BrelvikError = bk_manifest.BrelvikError
read_json = bk_manifest.read_json
recipe_layers_bottom_to_top = bk_manifest.recipe_layers_bottom_to_top
lists_extra_groups = bk_manifest.lists_extra_groups
products_from_file = bk_manifest.load_products


def scene_file(scene_dir, relative):
    return os.path.normpath(os.path.join(scene_dir, relative))


def number(entry, key, default):
    value = entry.get(key, default)
    try:
        return float(value)
    except (TypeError, ValueError):
        raise BrelvikError("recipe value %s is not a number: %r" % (key, value))


def colour(entry, key, default):
    value = entry.get(key, default)
    try:
        r, g, b = (float(c) for c in value[:3])
    except (TypeError, ValueError):
        raise BrelvikError("recipe colour %s is not three numbers: %r" % (key, value))
    return (r, g, b)


def thin_film_thickness(entry):
    # The recipe's thickness as written, as the MaterialX document takes it: 0 switches the film off,
    # whatever the weight (the weight only shapes the studio's preview).
    return max(0.0, number(entry, "thin_film_thickness_nm", 0.0))


# ---------------------------------------------------------------------------------------------
# Material

# Recipe value -> Principled BSDF inputs, newest Blender name first; a version lacking all is skipped.
BSDF_INPUTS = {
    "metallic": ("Metallic",),
    "roughness": ("Roughness",),
    "reflection": ("Specular IOR Level", "Specular"),
    "coating": ("Coat Weight", "Clearcoat"),
    "coat_roughness": ("Coat Roughness", "Clearcoat Roughness"),
    "sheen": ("Sheen Weight", "Sheen"),
    "sheen_roughness": ("Sheen Roughness",),
    "emission_strength": ("Emission Strength",),
    "thin_film_ior": ("Thin Film IOR",),
}
BSDF_DEFAULTS = {
    "metallic": 0.0,
    "roughness": 0.2,
    "reflection": 0.5,
    "coating": 0.0,
    "coat_roughness": 0.03,
    "sheen": 0.0,
    "sheen_roughness": 0.5,
    "emission_strength": 0.0,
    "thin_film_ior": 1.33,
}
BASE_COLOR_INPUT = ("Base Color",)
EMISSION_COLOR_INPUT = ("Emission Color", "Emission")
THIN_FILM_THICKNESS_INPUT = ("Thin Film Thickness",)


def find_input(node, names):
    for name in names:
        socket = node.inputs.get(name)
        if socket is not None:
            return socket
    return None


def _set_input(node, names, value):
    socket = find_input(node, names)
    if socket is None:
        return
    if isinstance(value, tuple):
        value = value + (1.0,) * (len(socket.default_value) - len(value))
    socket.default_value = value


def _principled(tree, name, entry, defaults, label_image):
    node = tree.nodes.new("ShaderNodeBsdfPrincipled")
    node.name = node.label = name
    for key, names in BSDF_INPUTS.items():
        _set_input(node, names, number(entry, key, defaults[key]))
    _set_input(node, BASE_COLOR_INPUT, colour(entry, "color", (0.57758, 0.57758, 0.57758)))
    _set_input(node, EMISSION_COLOR_INPUT, colour(entry, "emission_color", (0.0, 0.0, 0.0)))
    _set_input(node, THIN_FILM_THICKNESS_INPUT, thin_film_thickness(entry))
    if label_image is not None:
        tree.links.new(label_image.outputs["Color"], find_input(node, BASE_COLOR_INPUT))
    return node


def _image_node(tree, name, path, non_color):
    if not os.path.isfile(path):
        return None
    image = bpy.data.images.load(path, check_existing=True)
    if non_color:
        image.colorspace_settings.name = "Non-Color"
    node = tree.nodes.new("ShaderNodeTexImage")
    node.name = node.label = name
    node.image = image
    node.extension = "EXTEND"  # the masks end at the label's edge
    return node


def build_material(product, recipe, warn, title):
    scene_dir = product["scene_dir"]
    base = recipe.get("base_material") if isinstance(recipe.get("base_material"), dict) else {}
    layers = recipe_layers_bottom_to_top(recipe)
    material = bpy.data.materials.new("Brelvik_" + title)
    material.use_nodes = True
    tree = material.node_tree
    tree.nodes.clear()
    output = tree.nodes.new("ShaderNodeOutputMaterial")
    output.location = (300 * (len(layers) + 2), 0)

    label_image = None
    wants_label = [bool(base.get("use_label_artwork", True))] + [bool(l.get("use_label_artwork")) for l in layers]
    if any(wants_label):
        texture = scene_file(scene_dir, base.get("texture") or "./textures/base.png")
        label_image = _image_node(tree, "Tex_BaseColor", texture, non_color=False)
        if label_image is None:
            warn("%s: %s is missing, colours used instead" % (product["name"], texture))
        else:
            label_image.location = (-600, 300)

    shader = _principled(tree, "Base_color", base, dict(BSDF_DEFAULTS, roughness=0.9),
                         label_image if wants_label[0] else None)
    shader.location = (-300, 0)
    for index, layer in enumerate(layers):
        name = layer.get("name") or "Layer%d" % index
        mask_path = scene_file(scene_dir, layer.get("mask") or "./textures/mask_%s.png" % name)
        mask = _image_node(tree, "Mask_" + name, mask_path, non_color=True)
        if mask is None:
            warn("%s: mask %s is missing, layer %s left out" % (product["name"], mask_path, name))
            continue
        column = 300 * index
        mask.location = (column, -400)
        surface = _principled(tree, "Shader_" + name, layer, BSDF_DEFAULTS,
                              label_image if layer.get("use_label_artwork") else None)
        surface.location = (column, -700)
        opacity = tree.nodes.new("ShaderNodeMath")
        opacity.name = opacity.label = "Opacity_" + name
        opacity.operation = "MULTIPLY"
        opacity.use_clamp = True
        opacity.inputs[1].default_value = number(layer, "opacity", 1.0)
        opacity.location = (column + 150, -300)
        tree.links.new(mask.outputs["Color"], opacity.inputs[0])
        mix = tree.nodes.new("ShaderNodeMixShader")
        mix.name = mix.label = "Mix_" + name
        mix.location = (column + 300, 0)
        tree.links.new(opacity.outputs[0], mix.inputs["Fac"])
        tree.links.new(shader.outputs[0], mix.inputs[1])  # below: shows where the mask is 0
        tree.links.new(surface.outputs[0], mix.inputs[2])
        shader = mix
    tree.links.new(shader.outputs[0], output.inputs["Surface"])
    return material


# ---------------------------------------------------------------------------------------------
# Import

_TRACKED_DATA = ("objects", "collections", "meshes", "materials", "images")


def _snapshot():
    return {kind: set(getattr(bpy.data, kind)) for kind in _TRACKED_DATA}


def _remove_new_data(before):
    """Takes out everything a failed product added, so that no half-built product stays behind."""
    added = {kind: [item for item in getattr(bpy.data, kind) if item not in before[kind]]
             for kind in _TRACKED_DATA}
    for kind in _TRACKED_DATA:
        for item in added[kind]:
            getattr(bpy.data, kind).remove(item)


def _import_obj(path):
    before = set(bpy.data.objects)
    if hasattr(bpy.ops.wm, "obj_import"):
        bpy.ops.wm.obj_import(filepath=path, forward_axis="NEGATIVE_Z", up_axis="Y")
    else:
        bpy.ops.import_scene.obj(filepath=path, axis_forward="-Z", axis_up="Y")
    return [obj for obj in bpy.data.objects if obj not in before]


def _find_layer_collection(layer_collection, collection):
    if layer_collection.collection == collection:
        return layer_collection
    for child in layer_collection.children:
        found = _find_layer_collection(child, collection)
        if found is not None:
            return found
    return None


def import_product(context, product, warn):
    recipe = read_json(product["recipe_path"])
    if not isinstance(recipe, dict):
        raise BrelvikError("%s is not a recipe" % product["recipe_path"])
    if not os.path.isfile(product["obj_path"]):
        raise BrelvikError("%s is missing" % product["obj_path"])

    # The manifest holds the folder-safe name; the recipe keeps the product's own.
    title = recipe.get("name") if isinstance(recipe.get("name"), str) and recipe.get("name") else product["name"]
    collection = bpy.data.collections.new(title)
    context.scene.collection.children.link(collection)
    view_layer = context.view_layer
    previous = view_layer.active_layer_collection
    view_layer.active_layer_collection = _find_layer_collection(view_layer.layer_collection, collection)
    try:
        label_objects = [o for o in _import_obj(product["obj_path"]) if o.type == "MESH"]
        if not label_objects:
            raise BrelvikError("%s holds no geometry" % product["obj_path"])
        if product["extras_path"] and lists_extra_groups(recipe):
            _import_obj(product["extras_path"])
    finally:
        view_layer.active_layer_collection = previous

    material = build_material(product, recipe, warn, title)
    for obj in label_objects:
        obj.data.materials.clear()
        obj.data.materials.append(material)
    return collection


class BRELVIK_OT_import(bpy.types.Operator, ImportHelper):
    """Import a Brelvik batch (Brelvik_Batch.json) or one product's Label_Recipe.json"""

    bl_idname = "import_scene.brelvik"
    bl_label = "Import Brelvik"
    bl_options = {"REGISTER", "UNDO"}

    filename_ext = ".json"
    filter_glob: StringProperty(default="*.json", options={"HIDDEN"})

    def execute(self, context):
        def warn(message):
            self.report({"WARNING"}, "Brelvik: " + message)

        try:
            products, problems = products_from_file(self.filepath)
        except BrelvikError as error:
            self.report({"ERROR"}, "Brelvik: %s" % error)
            return {"CANCELLED"}
        for problem in problems:
            warn(problem)
        imported = 0
        for product in products:
            before = _snapshot()
            try:
                import_product(context, product, warn)
                imported += 1
            except Exception as error:  # one broken product must not stop the others
                _remove_new_data(before)
                warn("%s not imported: %s" % (product["name"], error))
        if not imported:
            self.report({"ERROR"}, "Brelvik: nothing imported from %s" % self.filepath)
            return {"CANCELLED"}
        self.report({"INFO"}, "Brelvik: imported %d of %d product(s)" % (imported, len(products)))
        return {"FINISHED"}


def _menu_entry(self, context):
    self.layout.operator(BRELVIK_OT_import.bl_idname, text="Brelvik (.json)")


def register():
    bpy.utils.register_class(BRELVIK_OT_import)
    bpy.types.TOPBAR_MT_file_import.append(_menu_entry)


def unregister():
    bpy.types.TOPBAR_MT_file_import.remove(_menu_entry)
    bpy.utils.unregister_class(BRELVIK_OT_import)
