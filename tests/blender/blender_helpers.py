# Shared by the checks that run inside Blender against the installed add-on.
import sys

import addon_utils
import bpy

ADDON = "brelvik_importer"


def operator_registered():
    return "brelvik" in dir(bpy.ops.import_scene)


def enable_addon():
    errors = []
    addon_utils.enable(ADDON, default_set=True, handle_error=errors.append)
    assert not errors and operator_registered(), errors


def addon_module():
    return sys.modules[ADDON + ".import_bk"]


def find_input(node, names):
    return addon_module().find_input(node, names)


def linked_from(socket):
    return socket.links[0].from_node.name if socket.is_linked else None
