"""Brelvik importer for Blender: registers File > Import > Brelvik (import_scene.brelvik).

The scene reader arrives with the host import scripts; for now the operator checks its input only.
"""
import os

import bpy
from bpy.props import StringProperty
from bpy_extras.io_utils import ImportHelper


class BRELVIK_OT_import(bpy.types.Operator, ImportHelper):
    """Import a Brelvik batch (Brelvik_Batch.json) or scene folder"""

    bl_idname = "import_scene.brelvik"
    bl_label = "Import Brelvik"
    bl_options = {"REGISTER", "UNDO"}

    filename_ext = ".json"
    filter_glob: StringProperty(default="*.json", options={"HIDDEN"})

    def execute(self, context):
        if not os.path.exists(self.filepath):
            self.report({"ERROR"}, "Brelvik: file not found: %s" % self.filepath)
            return {"CANCELLED"}
        self.report({"WARNING"}, "Brelvik: the scene import is not available in this build yet.")
        return {"CANCELLED"}


def _menu_entry(self, context):
    self.layout.operator(BRELVIK_OT_import.bl_idname, text="Brelvik (.json)")


def register():
    bpy.utils.register_class(BRELVIK_OT_import)
    bpy.types.TOPBAR_MT_file_import.append(_menu_entry)


def unregister():
    bpy.types.TOPBAR_MT_file_import.remove(_menu_entry)
    bpy.utils.unregister_class(BRELVIK_OT_import)
