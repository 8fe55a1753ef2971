"""Recipe values on Houdini's MaterialX Standard Surface, and the layered MaterialX VOP material that
the native /obj import builds: the base surface, then every layer bottom to top mixed over the stack
by its mask times its opacity, as Label_Shader.mtlx does."""
import os

import Import_BK
import bk_node_colors

# (recipe key, default, Standard Surface parameter). Reflection has no Standard Surface counterpart.
SURFACE_VALUES = (
    ("metallic", 0.0, "metalness"),
    ("roughness", 0.2, "specular_roughness"),
    ("coating", 0.0, "coat"),
    ("coat_roughness", 0.03, "coat_roughness"),
    ("sheen", 0.0, "sheen"),
    ("sheen_roughness", 0.5, "sheen_roughness"),
    ("emission_strength", 0.0, "emission"),
    ("thin_film_ior", 1.33, "thin_film_IOR"),
)


def _number(entry, key, default):
    try:
        return float(entry.get(key, default))
    except (TypeError, ValueError):
        raise Import_BK.BrelvikError("recipe value %s is not a number: %r" % (key, entry.get(key)))


def _colour(entry, key, default):
    value = entry.get(key, default)
    try:
        r, g, b = (float(c) for c in value[:3])
    except (TypeError, ValueError):
        raise Import_BK.BrelvikError("recipe colour %s is not three numbers: %r" % (key, value))
    return (r, g, b)


def thin_film_thickness(entry):
    # The recipe's thickness as written, as the MaterialX document takes it: 0 switches the film off,
    # whatever the weight (the weight only shapes the studio's preview).
    return max(0.0, _number(entry, "thin_film_thickness_nm", 0.0))


def surface_values(entry, roughness_default=0.2):
    """Standard Surface parameter values of one recipe entry (base material or layer)."""
    values = {}
    for key, default, parm in SURFACE_VALUES:
        values[parm] = _number(entry, key, roughness_default if key == "roughness" else default)
    values["base_color"] = _colour(entry, "color", (0.57758, 0.57758, 0.57758))
    values["emission_color"] = _colour(entry, "emission_color", (0.0, 0.0, 0.0))
    values["thin_film_thickness"] = thin_film_thickness(entry)
    return values


def apply_values(node, values):
    """Sets the parameters the node has; one that this Houdini version lacks is skipped."""
    for name, value in values.items():
        if isinstance(value, tuple):
            parm = node.parmTuple(name)
        else:
            parm = node.parm(name)
        if parm is not None:
            parm.set(value)


def _node(hou, parent, kind, name, role, created=None):
    node = parent.createNode(kind, name)
    bk_node_colors.paint(hou, node, role)
    if created is not None:
        created.append(node)
    return node


def _image(hou, parent, name, path, signature, colorspace):
    node = _node(hou, parent, "mtlximage", name, "texture")
    apply_values(node, {"signature": signature, "file": path, "filecolorspace": colorspace,
                        "uaddressmode": "clamp", "vaddressmode": "clamp"})
    return node


def _surface_output(hou, builder):
    """The builder's surface output: Houdini's own Karma material builder set-up when it is there."""
    try:
        import voptoolutils

        voptoolutils._setupMtlXBuilderSubnet(
            subnet=builder, name=builder.name(), mask=voptoolutils.KARMAMTLX_TAB_MASK,
            folder_label="Karma Material Builder", render_context="kma")
    except Exception:
        pass
    for child in builder.children():
        if child.type().name() != "subnetconnector":
            child.destroy()  # the set-up's default surface; the recipe brings its own
    output = builder.node("surface_output")
    if output is None:
        output = builder.createNode("subnetconnector", "surface_output")
        apply_values(output, {"connectorkind": "output", "parmname": "surface", "parmlabel": "Surface",
                              "parmtype": "surface"})
    return output


def existing_texture(product, relative, warn, consequence):
    """The texture's Houdini path, or None after a warning when the export left it out."""
    path = product.file(relative)
    if os.path.isfile(path):
        return Import_BK.houdini_path(path)
    warn("%s: %s is missing, %s" % (product.name, path, consequence))
    return None


def build_mtlx_material(hou, parent, name, recipe, product, created, warn):
    """A MaterialX material builder under `parent` (usually /mat) holding the recipe's stack."""
    builder = _node(hou, parent, "subnet", name, "material", created)
    output = _surface_output(hou, builder)
    base = recipe.get("base_material") if isinstance(recipe.get("base_material"), dict) else {}
    layers = Import_BK.recipe_layers_bottom_to_top(recipe)

    label = None
    if base.get("use_label_artwork", True) or any(layer.get("use_label_artwork") for layer in layers):
        texture = existing_texture(product, base.get("texture") or "./textures/base.png", warn,
                                   "colours used instead")
        if texture:
            label = _image(hou, builder, "Tex_BaseColor", texture, "color3", "srgb_texture")

    def surface(node_name, entry, roughness_default, uses_label):
        node = _node(hou, builder, "mtlxstandard_surface", node_name, "material")
        apply_values(node, surface_values(entry, roughness_default))
        if uses_label and label is not None:
            node.setNamedInput("base_color", label, 0)
        return node

    top = surface("Base_color", base, 0.9, base.get("use_label_artwork", True))
    for index, layer in enumerate(layers):
        layer_name = layer.get("name") or "Layer%d" % index
        safe = Import_BK.node_name(layer_name)[3:]
        mask_path = existing_texture(product, layer.get("mask") or "./textures/mask_%s.png" % layer_name, warn,
                                     "layer %s left out" % layer_name)
        if not mask_path:
            continue
        mask = _image(hou, builder, "Mask_" + safe, mask_path, "float", "raw")
        shader = surface("Shader_" + safe, layer, 0.2, layer.get("use_label_artwork"))
        opacity = _node(hou, builder, "mtlxmultiply", "Opacity_" + safe, "mix")
        apply_values(opacity, {"signature": "float", "in2": _number(layer, "opacity", 1.0)})
        opacity.setNamedInput("in1", mask, 0)
        mix = _node(hou, builder, "mtlxmix", "Mix_" + safe, "mix")
        apply_values(mix, {"signature": "surfaceshader"})
        mix.setNamedInput("fg", shader, 0)
        mix.setNamedInput("bg", top, 0)
        mix.setNamedInput("mix", opacity, 0)
        top = mix
    output.setInput(0, top, 0)
    builder.layoutChildren()
    return builder
