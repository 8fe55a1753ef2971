"""Brelvik import into Solaris (the shelf's "Solaris" entry): per product a reference of its
scene.usda under /BK_<name>, a reference of its Label_Shader.mtlx beside it, and the product's model
bound to that MaterialX material, which Karma and Redshift both render."""
import importlib

import Import_BK
import bk_node_colors

# The shelf reloads this module on every click; its helpers follow, so the newest install always runs.
for _module in (Import_BK, bk_node_colors):
    importlib.reload(_module)

REFERENCE_TYPES = ("reference::2.0", "reference")
# Where the MaterialX document's material lands once the document is read as a USD layer.
MTLX_MATERIAL = "/Materials/Brelvik_Material"


def _lop(hou, stage, kinds, name, source, created):
    kind = next((k for k in kinds if hou.nodeType(hou.lopNodeTypeCategory(), k) is not None), kinds[-1])
    node = stage.createNode(kind, name)
    created.append(node)
    if source is not None:
        node.setInput(0, source)
    return node


def _set(node, values):
    for name, value in values.items():
        parm = node.parm(name)
        if parm is not None:
            parm.set(value)


def _import_product(hou, product, created, state):
    usd = product.require(product.usd_path)
    mtlx = product.require(product.mtlx_path)
    stage = hou.node("/stage")
    name = Import_BK.node_name(product.name)
    root = "/" + name
    scene = _lop(hou, stage, REFERENCE_TYPES, name, state["last"], created)
    _set(scene, {"primpath1": root, "filepath1": usd})
    bk_node_colors.paint(hou, scene, "import")
    material = _lop(hou, stage, REFERENCE_TYPES, name + "_mtlx", scene, created)
    _set(material, {"primpath1": root + "/MaterialX", "filepath1": mtlx})
    bk_node_colors.paint(hou, material, "material")
    bind = _lop(hou, stage, ("assignmaterial",), name + "_bind", material, created)
    _set(bind, {"primpattern1": root + "/Model", "matspecpath1": root + "/MaterialX" + MTLX_MATERIAL})
    bk_node_colors.paint(hou, bind, "material")
    state["last"] = bind


def import_brelvik_solaris():
    import hou

    state = {"last": None}
    imported = Import_BK.run_import(hou, "Solaris", _import_product, lambda hou, products: state)
    if state["last"] is not None:
        stage = hou.node("/stage")
        out = stage.createNode("null", "BK_OUT")
        out.setInput(0, state["last"])
        out.setDisplayFlag(True)
        stage.layoutChildren()
    return imported
