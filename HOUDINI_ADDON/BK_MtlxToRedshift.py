"""Turns a product's Label_Shader.mtlx into a Redshift material network, for the native /obj import
when Redshift renders it: images become texture samplers, standard surfaces Redshift standard
materials, and each mix a material blender with the layer over the stack below it."""
import os
import xml.etree.ElementTree as ElementTree

import Import_BK
import bk_node_colors
import bk_pbr_advanced

REDSHIFT_MATERIAL = "redshift::StandardMaterial"

# Standard Surface input -> Redshift Standard Material parameter. The MaterialX document carries no
# reflection, coat or opacity values, so the converted material has none either.
SURFACE_TO_REDSHIFT = {
    "base_color": "base_color",
    "metalness": "metalness",
    "specular_roughness": "refl_roughness",
    "emission": "emission_weight",
    "emission_color": "emission_color",
    "sheen": "sheen_weight",
    "sheen_roughness": "sheen_roughness",
    "thin_film_thickness": "thinfilm_thickness",
    "thin_film_IOR": "thinfilm_ior",
}
# Mix input -> Material Blender input: the stack below, the layer, the layer's mask.
MIX_TO_BLENDER = (("bg", "baseColor"), ("fg", "layerColor1"), ("mix", "blendColor1"))


def redshift_available(hou):
    try:
        return hou.nodeType(hou.vopNodeTypeCategory(), REDSHIFT_MATERIAL) is not None
    except Exception:
        return False


def read_mtlx(path):
    """The document's elements in order: (tag, name, {input name: input attributes})."""
    try:
        root = ElementTree.parse(path).getroot()
    except (OSError, ElementTree.ParseError) as error:
        raise Import_BK.BrelvikError("cannot read %s: %s" % (path, error))
    if root.tag != "materialx":
        raise Import_BK.BrelvikError("%s is not a MaterialX document" % path)
    return [(e.tag, e.get("name"), {i.get("name"): i.attrib for i in e.findall("input")}) for e in root]


def _value(text):
    numbers = tuple(float(part) for part in text.split(","))
    return numbers[0] if len(numbers) == 1 else numbers


def _connect(node, target, source_input, made):
    source = made.get(source_input.get("nodename"))
    if source is not None:
        node.setNamedInput(target, source, 0)


def build_redshift_material(hou, parent, name, product, created):
    mtlx = product.require(product.mtlx_path)
    elements = read_mtlx(mtlx)
    vopnet = parent.createNode("redshift_vopnet", name)
    created.append(vopnet)
    bk_node_colors.paint(hou, vopnet, "material")
    output = None
    for child in vopnet.children():
        if output is None and child.type().name() == "redshift_material":
            output = child
        else:
            child.destroy()  # the network's default material
    if output is None:
        output = vopnet.createNode("redshift_material", "redshift_material1")

    made = {}
    for tag, node_name, inputs in elements:
        if tag == "image":
            node = vopnet.createNode("redshift::TextureSampler", node_name)
            file_input = inputs.get("file", {})
            path = os.path.normpath(os.path.join(os.path.dirname(mtlx), file_input.get("value", "")))
            values = {"tex0": Import_BK.houdini_path(path)}
            if file_input.get("colorspace") == "raw":
                values["tex0_colorSpace"] = "Raw"
            bk_pbr_advanced.apply_values(node, values)
        elif tag == "standard_surface":
            node = vopnet.createNode(REDSHIFT_MATERIAL, node_name)
            for input_name, attributes in inputs.items():
                target = SURFACE_TO_REDSHIFT.get(input_name)
                if target and "nodename" in attributes:
                    _connect(node, target, attributes, made)
                elif target:
                    bk_pbr_advanced.apply_values(node, {target: _value(attributes.get("value", "0"))})
        elif tag == "mix":
            node = vopnet.createNode("redshift::MaterialBlender", node_name)
            for source, target in MIX_TO_BLENDER:
                _connect(node, target, inputs.get(source, {}), made)
        elif tag == "surfacematerial":
            top = made.get(inputs.get("surfaceshader", {}).get("nodename"))
            if top is None:
                raise Import_BK.BrelvikError("%s names no surface for its material" % mtlx)
            output.setNamedInput("Surface", top, 0)
            break
        else:
            continue  # texture coordinates: the export's UV correction is always the identity
        bk_node_colors.paint(hou, node, "texture" if tag == "image" else "material")
        made[node_name] = node
    else:
        raise Import_BK.BrelvikError("%s holds no surface material" % mtlx)
    vopnet.layoutChildren()
    return vopnet
