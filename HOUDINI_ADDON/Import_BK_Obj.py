"""Brelvik import into Houdini's native /obj context (the shelf's "Native /obj" entry): per product a
geometry object reading source.obj, one more for extras.obj, and a material in /mat built from the
recipe: a MaterialX builder for Karma or, when Redshift is installed and chosen, a Redshift network."""
import importlib

import BK_MtlxToRedshift
import Import_BK
import bk_node_colors
import bk_pbr_advanced

# The shelf reloads this module on every click; its helpers follow, so the newest install always runs.
for _module in (Import_BK, bk_node_colors, BK_MtlxToRedshift):
    importlib.reload(_module)

RENDERER_CHOICES = ("Karma (MaterialX)", "Redshift", "Cancel")


def _prepare(hou, products):
    if not BK_MtlxToRedshift.redshift_available(hou):
        return {"renderer": "karma"}
    choice = hou.ui.displayMessage(
        "Build the materials of %d product(s) for:" % len(products),
        buttons=RENDERER_CHOICES, default_choice=0, close_choice=2, title="Brelvik")
    if choice not in (0, 1):
        return None
    return {"renderer": ("karma", "redshift")[choice]}


def _geometry(hou, name, path, created):
    geo = hou.node("/obj").createNode("geo", name)
    created.append(geo)
    bk_node_colors.paint(hou, geo, "geometry")
    reader = geo.createNode("file", "read_obj")
    reader.parm("file").set(path)
    reader.setDisplayFlag(True)
    reader.setRenderFlag(True)
    return geo


def _import_product(hou, product, created, state):
    recipe = product.recipe()
    name = Import_BK.node_name(product.name)
    geo = _geometry(hou, name, product.require(product.obj_path), created)
    if product.extras_path and Import_BK.lists_extra_groups(recipe):
        _geometry(hou, name + "_extras", Import_BK.houdini_path(product.extras_path), created)
    materials = hou.node("/mat")
    if state["renderer"] == "redshift":
        material = BK_MtlxToRedshift.build_redshift_material(hou, materials, name, product, created)
    else:
        material = bk_pbr_advanced.build_mtlx_material(hou, materials, name, recipe, product, created,
                                                       state["warn"])
    geo.parm("shop_materialpath").set(material.path())


def import_brelvik_obj():
    import hou

    imported = Import_BK.run_import(hou, "/obj", _import_product, _prepare)
    if imported:
        hou.node("/obj").layoutChildren()
    return imported
